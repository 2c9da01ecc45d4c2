/*
 * Keeps lines in a deque under one mutex, with first_ as the sequence number of the oldest line.
 * append evicts lines from the front until the new line fits, and text() copies the log out
 * through repeated readFrom calls.
 */
#include "glowsim/bounded_log.h"

#include <utility>

namespace glowsim {

namespace {

// How much one piece of text() copies under the lock.
constexpr std::size_t kPieceBytes = 16 * 1024;

}  // namespace

void BoundedLog::append(std::string line) {
    // With capacity 4, "abcdefgh\n" becomes "abc\n"; with capacity 0 the line becomes empty.
    if (line.size() > capacity_) {
        line.resize(capacity_);
        if (capacity_ > 0) line.back() = '\n';
    }
    std::lock_guard<std::mutex> lock(mutex_);
    while (!lines_.empty() && bytes_ + line.size() > capacity_) {
        bytes_ -= lines_.front().size();
        lines_.pop_front();
        // Sequence numbers never shift, so a reader's old number now falls below first_ and is
        // counted as dropped.
        ++first_;
    }
    bytes_ += line.size();
    lines_.push_back(std::move(line));
}

LogPiece BoundedLog::readFrom(std::uint64_t sequence, std::size_t most) const {
    std::lock_guard<std::mutex> lock(mutex_);
    LogPiece piece;
    piece.end = first_ + lines_.size();
    if (sequence < first_) {
        piece.dropped = first_ - sequence;
        sequence = first_;
    }
    while (sequence < piece.end) {
        const std::string& line = lines_[static_cast<std::size_t>(sequence - first_)];
        // The first available line always goes in, however large, so each call advances.
        if (!piece.text.empty() && piece.text.size() + line.size() > most) break;
        piece.text += line;
        ++sequence;
    }
    piece.next = sequence;
    return piece;
}

std::string BoundedLog::text() const {
    std::string text;
    std::uint64_t sequence = 0;
    // end is fixed by the first piece, so lines appended while copying are not chased.
    std::uint64_t end = ~std::uint64_t{0};  // the log's end when reading began
    while (sequence < end) {
        LogPiece piece = readFrom(sequence, kPieceBytes);
        if (end == ~std::uint64_t{0}) end = piece.end;
        if (piece.dropped > 0) text += "[" + std::to_string(piece.dropped) + " lines dropped]\n";
        text += piece.text;
        if (piece.next == sequence + piece.dropped && piece.text.empty()) break;
        sequence = piece.next;
    }
    return text;
}

}  // namespace glowsim
