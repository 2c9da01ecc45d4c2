// A log of lines kept to a fixed size, as the kernel's log buffer is: when a
// new line does not fit, the oldest lines go first, and a reader is told how
// many went. Every line has a sequence number, so a reader can copy the log
// out piece by piece, holding the lock only for each piece, and still know
// what it missed.
//
//   BoundedLog(capacity)      keeps at most capacity bytes of lines
//   append(line)              adds one line (ending in '\n'); one longer than
//                             the capacity is cut to it. Thread-safe.
//   readFrom(sequence, most)  the lines from that sequence number on, at least
//                             one and then up to `most` bytes; `dropped` counts
//                             the lines before them that went before they could
//                             be read; `next` is where the next read starts,
//                             and `end` the sequence the log had then
//   text()                    the whole log up to now, read piece by piece; a
//                             line "[N lines dropped]" stands where lines went
//                             (before the first line kept, or while reading)
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace glowsim {

struct LogPiece {
    std::string text;
    std::uint64_t dropped = 0;
    std::uint64_t next = 0;
    std::uint64_t end = 0;
};

class BoundedLog {
  public:
    explicit BoundedLog(std::size_t capacity) : capacity_(capacity) {}

    void append(std::string line);
    LogPiece readFrom(std::uint64_t sequence, std::size_t most) const;
    std::string text() const;

  private:
    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::deque<std::string> lines_;
    std::size_t bytes_ = 0;
    std::uint64_t first_ = 0;  // sequence number of lines_.front()
};

}  // namespace glowsim
