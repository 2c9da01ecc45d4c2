// The serial line between one simulated UART and the indicator board hanging
// on it. The board runs at a fixed 57,600 bit/s, the speed the display command
// sets. The UART's transmitted bytes reach the board at the time their stop
// bit left, sampled at the board's speed (a byte sent at another speed arrives
// garbled or not at all); each board reply is handed to the UART's receiver
// when the board starts sending it (the UART model takes the character time,
// queues bytes behind each other and garbles them if it runs at another
// speed).
//
// The board's line is up while DTR and RTS are both raised and the UART runs
// at the board's speed: the driver's open raises both, the set-speed request
// then brings the line to the board's speed, and the board announces itself
// with its ready byte, so that the first poll finds it. Release drops RTS.
//
//   UartLineSide   what the line needs of a UART model
//   BoardLine(board, uart)
//   boardSent(atNs, value, bitRate)  a byte the UART finished sending at atNs
//   nextHandOverNs()        when the board next starts a reply, if it has one
//   exchange(nowNs)         call once the UART has run up to nowNs: follows its
//                           modem control lines and speed and hands it the
//                           replies due
#pragma once

#include "indicator_board.h"

#include <cstdint>
#include <optional>

class UartLineSide {
public:
    virtual ~UartLineSide() = default;

    // The board starts sending a byte now, at bitRate.
    virtual void startReceiving(std::uint8_t value, std::uint64_t bitRate) = 0;
    // The modem control register as last written.
    virtual std::uint8_t modemControl() const = 0;
    // The bit rate of the programmed divisor; 0 while none is programmed.
    virtual std::uint64_t bitRate() const = 0;
};

class BoardLine {
public:
    static constexpr std::uint64_t kBoardBitRate = 57600;

    BoardLine(sim::IndicatorBoard& board, UartLineSide& uart) : board_(board), uart_(uart) {}

    void boardSent(std::uint64_t atNs, std::uint8_t value, std::uint64_t bitRate);
    std::optional<std::uint64_t> nextHandOverNs() const;
    void exchange(std::uint64_t nowNs);

private:
    sim::IndicatorBoard& board_;
    UartLineSide& uart_;
    bool lineUp_ = false;
};
