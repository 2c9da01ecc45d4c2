// The device seam bound to the auxuart module's own file operations on the
// simulated unit (glowsim/simulated_unit.h), in virtual time: the binding the
// display command's link tests run against.
//
//   SimulatedUnitDevice device     a unit with the module loaded; throws when
//                                  the module does not load
//   device.attachBoard(point, board[, bitRate])
//                                  an indicator board on output point 1 or 2,
//                                  on the line at its rate (57,600 bit/s)
//   device.deliverAt(point, t, bytes)
//                                  the far end of the point's line starts
//                                  sending bytes at t (virtual us) at the
//                                  board's rate, one after another
//   device.advanceTo(t)            runs the unit to t (never backwards)
//   device.lineBytes(point)        every byte that left the point's UART
//   device.lineBitRate(point)      the rate the point's UART runs at
//   device.unit()                  the simulated unit, for inspection
//
// The file operations behave as system calls on the unit: "/dev/auxuart1" and
// "/dev/auxuart2" are minors 0 and 1 (any other path: ENOENT); a handle that
// is not open fails with EBADF before the driver sees it, as in the kernel's
// file table; the driver's negative results become -1 with errno in this
// machine's numbering (its EALREADY is 149 on the target). Every call takes
// 10 us of virtual time, and a sleep runs the unit (UARTs, lines, interrupts)
// forward by its length.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "glowsim/simulated_unit.h"
#include "sim/board_line.h"
#include "sim/indicator_board.h"
#include "sim/timed_device.h"
#include "testing/device_binding.h"

namespace devicetest {

class SimulatedUnitDevice final : public DeviceBinding {
  public:
    static constexpr std::int64_t kCallMicros = 10;

    SimulatedUnitDevice();
    ~SimulatedUnitDevice() override;
    SimulatedUnitDevice(const SimulatedUnitDevice&) = delete;
    SimulatedUnitDevice& operator=(const SimulatedUnitDevice&) = delete;

    void attachBoard(int point, sim::IndicatorBoard& board,
                     std::uint64_t bitRate = sim::BoardLine::kBoardBitRate);
    void deliverAt(int point, std::int64_t atMicros, const std::vector<std::uint8_t>& bytes);
    void advanceTo(std::int64_t atMicros);
    const std::vector<std::uint8_t>& lineBytes(int point) const;
    std::uint64_t lineBitRate(int point);
    glowsim::SimulatedUnit& unit() { return unit_; }

    int open(const char* path, int flags) override;
    int close(int handle) override;
    ssize_t read(int handle, void* buffer, std::size_t count) override;
    ssize_t write(int handle, const void* buffer, std::size_t count) override;
    int ioctl(int handle, unsigned long request, void* argument) override;
    void sleepMicros(unsigned int micros) override;
    std::int64_t nowMicros() const override;

  private:
    // The far end of one point's line as the test sees it: it records what the
    // UART sends (and hands it on to the board, if any) and sends the scripted
    // bytes when their time comes.
    class PointLine final : public sim::TimedDevice {
      public:
        explicit PointLine(sim::Uart16550& uart);
        ~PointLine() override;
        void carryTo(sim::BoardLine* board);
        void schedule(std::int64_t atMicros, std::uint8_t byte);
        const std::vector<std::uint8_t>& sent() const { return sent_; }
        std::uint64_t nextEventTime() const override;
        void advanceTo(std::uint64_t nowNs) override;

      private:
        struct Scripted {
            std::uint64_t atNs;
            std::uint8_t byte;
        };
        sim::Uart16550& uart_;
        sim::BoardLine* board_ = nullptr;
        std::vector<std::uint8_t> sent_;
        std::deque<Scripted> scripted_;
    };

    PointLine& lineOf(int point);
    const PointLine& lineOf(int point) const;
    glowsim::SimulatedUnit& unitAfterCall();

    glowsim::SimulatedUnit unit_;
    std::unique_ptr<PointLine> lines_[2];
    std::unique_ptr<sim::BoardLine> boards_[2];
};

}  // namespace devicetest
