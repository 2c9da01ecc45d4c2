// An indicator board on the far end of a simulated UART's serial line.
//
//   BoardLine(uart, board, bitRate)  wires them: bytes the UART sends reach
//       the board as the board's receiver, running at bitRate, samples them
//       (a byte sent at another rate arrives garbled; one whose stop bit
//       reads 0 is dropped as a framing error); the board's replies go onto
//       the line at bitRate when their time comes; RTS and DTR both up is
//       line-up for the board, either dropping is line-down.
//   As a TimedDevice it is attached to the unit's clock (UnitHardware::attach),
//   which lets the board's replies start on time in virtual or real time.
//
// Neither the UART nor the board is owned; both must outlive the line.
#pragma once

#include <cstdint>

#include "sim/indicator_board.h"
#include "sim/timed_device.h"
#include "sim/uart16550.h"

namespace sim {

class BoardLine final : public TimedDevice {
  public:
    BoardLine(Uart16550& uart, IndicatorBoard& board, std::uint64_t bitRate = 57600);
    ~BoardLine() override;
    BoardLine(const BoardLine&) = delete;
    BoardLine& operator=(const BoardLine&) = delete;

    std::uint64_t nextEventTime() const override;
    void advanceTo(std::uint64_t nowNs) override;

    // Bytes from the unit the board's receiver rejected (framing error).
    int framingErrors() const { return framingErrors_; }

  private:
    Uart16550& uart_;
    IndicatorBoard& board_;
    std::uint64_t bitRate_;
    bool lineUp_ = false;
    int framingErrors_ = 0;
};

}  // namespace sim
