// The serial line between one simulated UART and the indicator board hanging
// on it.
//
//   BoardLine(uart, board, bitRate)  wires them; the board's receiver and
//       transmitter run at bitRate (the display command's 57,600 bit/s unless
//       a test chooses another)
//   carryFromUnit(byte)   a byte that has left the UART's shift register: the
//       board samples it at its own rate when its stop bit has left (a byte
//       sent at another rate arrives garbled; one whose stop bit reads 0 is
//       dropped and counted as a framing error). The UART's transmit sink
//       calls it; a test may put a byte of its own on the line with it.
//   lineUp()              whether the board sees its line up
//   framingErrors()       bytes from the unit the board's receiver rejected
//   As a TimedDevice it is attached to the unit's clock (UnitHardware::attach):
//   each board reply is handed to the UART's receiver when the board starts
//   sending it, at the board's rate (the UART takes the character time, queues
//   bytes behind each other and garbles them if it runs at another rate).
//
// The board's line is up while DTR and RTS are both raised and the UART runs
// at the board's rate: the driver's open raises both at 9,600 bit/s, the
// set-speed request then brings the UART to the board's rate, and only then
// does the board announce itself with its ready byte, so that the display
// command's first poll finds it. Release drops RTS, and the line goes down.
//
// Neither the UART nor the board is owned; both must outlive the line, and a
// line attached to a clock must be detached before it goes.
#pragma once

#include <cstdint>

#include "sim/indicator_board.h"
#include "sim/timed_device.h"
#include "sim/uart16550.h"

namespace sim {

class BoardLine final : public TimedDevice {
  public:
    static constexpr std::uint64_t kBoardBitRate = 57600;

    BoardLine(Uart16550& uart, IndicatorBoard& board, std::uint64_t bitRate = kBoardBitRate);
    ~BoardLine() override;
    BoardLine(const BoardLine&) = delete;
    BoardLine& operator=(const BoardLine&) = delete;

    void carryFromUnit(const LineByte& sent);
    bool lineUp() const { return lineUp_; }
    int framingErrors() const { return framingErrors_; }

    std::uint64_t nextEventTime() const override;
    void advanceTo(std::uint64_t nowNs) override;

  private:
    // Brings the board's line up or down to match the UART's modem control
    // lines and rate.
    void followUart(std::uint64_t nowNs);

    Uart16550& uart_;
    IndicatorBoard& board_;
    std::uint64_t bitRate_;
    bool lineUp_ = false;
    int framingErrors_ = 0;
};

}  // namespace sim
