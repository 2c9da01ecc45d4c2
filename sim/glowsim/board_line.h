// The serial line between one simulated UART and the indicator board hanging
// on it. The UART's transmitted bytes reach the board at the time they left;
// the board's replies travel one after another at the byte time of the
// divisor the driver programmed, and reach the UART's receiver when their
// last bit is in. Raising DTR and RTS together brings the board's line up
// (the driver's open ends with both raised); dropping RTS brings it down
// (release leaves only DTR).
//
//   UartLineSide   what the line needs of a UART model
//   BoardLine(board, uart)
//   nextArrivalNs()        when the next board byte reaches the UART, if any
//   exchange(nowNs)        call after the UART has run up to nowNs: takes the
//                          bytes it sent, follows its modem control lines and
//                          hands it the board bytes due by nowNs
#pragma once

#include "indicator_board.h"

#include <cstdint>
#include <deque>
#include <optional>

class UartLineSide {
public:
    virtual ~UartLineSide() = default;

    struct SentByte {
        std::uint64_t atNs;  // when its last bit left
        std::uint8_t value;
    };
    // The oldest byte the UART has put on the line and not yet handed over.
    virtual std::optional<SentByte> takeSent() = 0;
    // A byte whose last bit has just arrived at the UART's receiver.
    virtual void receiveFromLine(std::uint8_t value) = 0;
    // The modem control register as last written.
    virtual std::uint8_t modemControl() const = 0;
    // Time of one 10-bit character at the programmed divisor; 0 while no
    // divisor is programmed.
    virtual std::uint64_t byteTimeNs() const = 0;
};

class BoardLine {
public:
    BoardLine(sim::IndicatorBoard& board, UartLineSide& uart) : board_(board), uart_(uart) {}

    std::optional<std::uint64_t> nextArrivalNs() const;
    void exchange(std::uint64_t nowNs);

private:
    void followModemLines(std::uint64_t nowNs);
    void startNextReply(std::uint64_t nowNs);

    sim::IndicatorBoard& board_;
    UartLineSide& uart_;
    bool lineUp_ = false;
    struct InFlight {
        std::uint64_t arrivesNs;
        std::uint8_t value;
    };
    std::optional<InFlight> inFlight_;
    std::uint64_t lineFreeNs_ = 0;
};
