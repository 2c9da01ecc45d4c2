// The serial line between one simulated UART and the indicator board hanging
// on it. The UART's transmitted bytes reach the board at the time their stop
// bit left; each board reply is handed to the UART's receiver at the time the
// board starts sending it (the UART model takes the character time and queues
// bytes behind each other). Raising DTR and RTS together brings the board's
// line up (the driver's open ends with both raised); dropping either brings it
// down (release leaves only DTR).
//
//   UartLineSide   what the line needs of a UART model
//   BoardLine(board, uart)
//   boardSent(atNs, value)  a byte the UART finished sending at atNs
//   nextHandOverNs()        when the board next starts a reply, if it has one
//   exchange(nowNs)         call once the UART has run up to nowNs: follows its
//                           modem control lines and hands it the replies due
#pragma once

#include "indicator_board.h"

#include <cstdint>
#include <optional>

class UartLineSide {
public:
    virtual ~UartLineSide() = default;

    // The board starts sending a byte now, at the UART's programmed speed.
    virtual void startReceiving(std::uint8_t value) = 0;
    // The modem control register as last written.
    virtual std::uint8_t modemControl() const = 0;
};

class BoardLine {
public:
    BoardLine(sim::IndicatorBoard& board, UartLineSide& uart) : board_(board), uart_(uart) {}

    void boardSent(std::uint64_t atNs, std::uint8_t value);
    std::optional<std::uint64_t> nextHandOverNs() const;
    void exchange(std::uint64_t nowNs);

private:
    sim::IndicatorBoard& board_;
    UartLineSide& uart_;
    bool lineUp_ = false;
};
