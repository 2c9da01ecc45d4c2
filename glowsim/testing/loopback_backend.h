// A stand-in device for testing the unit's server and the interposer without
// the driver: two minors whose written bytes come back to the reader, with the
// driver's visible rules (one opener per minor, -1 when nothing is waiting,
// EFAULT for a caller buffer that cannot be accessed, 256 bytes of room, the
// bytes-waiting and set-speed requests). Used only by tests.
#pragma once

#include <array>
#include <deque>
#include <mutex>
#include <string>

#include "driver/auxuart_abi.h"
#include "glowsim/device_backend.h"
#include "glowsim/unit_observation.h"

namespace glowsim {

class LoopbackBackend : public DeviceBackend, public UnitObservation {
  public:
    static constexpr std::size_t kRoom = 256;

    int openMinor(int minor) override;
    void release(int file) override;
    long read(int file, unsigned char* buffer, std::size_t count) override;
    long write(int file, const unsigned char* bytes, std::size_t count) override;
    long ioctl(int file, unsigned long request, UserWord& word) override;
    void advanceTo(std::uint64_t nanoseconds) override { timeNs_ = nanoseconds; }

    std::string log() override;
    BoardSnapshot board(int point) override;

    int speedCode(int minor) const { return speedCode_[minor]; }
    bool isOpen(int minor) const { return open_[minor]; }
    std::uint64_t timeNs() const { return timeNs_; }

  private:
    std::array<bool, 2> open_{};
    std::array<int, 2> speedCode_{XUART_OPEN_SPEED_CODE, XUART_OPEN_SPEED_CODE};
    std::array<std::deque<unsigned char>, 2> pending_;
    void note(const std::string& line);

    std::mutex logMutex_;  // the log is read without the unit's mutex
    std::string log_;
    std::uint64_t timeNs_ = 0;
};

}  // namespace glowsim
