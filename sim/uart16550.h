// A 16550 UART in 16450 mode (FIFOs off), register-accurate for what the
// auxuart driver and a test of it can observe.
//
//   Register side (RegisterDevice16): register n at byte offset 2n, read in the
//   low 8 bits of a 16-bit word (high byte 0), written from the low 8 bits.
//   RBR/THR/DLL at 0, IER/DLM at 2, IIR (read) / FCR (write, ignored) at 4,
//   LCR 6, MCR 8, LSR 10, MSR 12, SCR 14.
//
//   Line side:
//     receiveFromLine(byte, bitRate)  the far end starts sending a byte at its
//                                     own rate; bytes queue one after another
//     setTransmitSink(fn)             called with each byte that has left the
//                                     shift register, at the UART's own rate
//     setModemInputs(bits)            CTS/DSR/RI/DCD as MSR bits 7..4
//     setModemControlSink(fn)         called with MCR bits 1..0 (RTS, DTR)
//                                     whenever they change, with the time
//     setBitRateSink(fn)              called with the new bit rate whenever a
//                                     divisor latch write changes it, with the
//                                     time
//
//   Time: advanceTo(ns) moves the model to an absolute virtual time; it never
//   goes back. nextEventTime() tells when the line side next changes state
//   (kNoEvent when idle), so a driver of the model can step event by event.
//
//   interruptAsserted(): the INTR output gated by MCR OUT2 (bit 3), as wired
//   on the board: asserted while IIR reports a source and OUT2 is set.
//
// 16450 mode: one received byte is held; a byte completed while one is still
// held sets LSR overrun (bit 1) and is lost. The transmitter moves a byte from
// THR to the shift register as soon as the shift register is free, and sends
// it in one character time.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>

#include "sim/register_device.h"
#include "sim/timed_device.h"

namespace sim {

struct LineByte {
    std::uint8_t value = 0;
    std::uint64_t bitRate = 0;    // rate the sender ran at
    std::uint64_t endTimeNs = 0;  // when the stop bit finished
};

class Uart16550 final : public RegisterDevice16, public TimedDevice {
  public:
    // Register numbers (byte offset = 2 * number).
    enum Register : std::uint32_t {
        kData = 0,
        kIer = 1,
        kIir = 2,
        kLcr = 3,
        kMcr = 4,
        kLsr = 5,
        kMsr = 6,
        kScr = 7
    };
    static constexpr std::uint32_t kWindowBytes = 16;

    std::uint16_t read16(std::uint32_t offset) override;
    void write16(std::uint32_t offset, std::uint16_t value) override;

    void advanceTo(std::uint64_t nowNs) override;
    std::uint64_t nextEventTime() const override;
    std::uint64_t now() const { return now_; }

    void receiveFromLine(std::uint8_t value, std::uint64_t senderBitRate);
    void setTransmitSink(std::function<void(const LineByte&)> sink) { sink_ = std::move(sink); }
    void setModemInputs(std::uint8_t msrHighBits);
    void setModemControlSink(std::function<void(std::uint8_t rtsDtr, std::uint64_t nowNs)> sink) {
        modemControlSink_ = std::move(sink);
    }
    void setBitRateSink(std::function<void(std::uint64_t bitRate, std::uint64_t nowNs)> sink) {
        bitRateSink_ = std::move(sink);
    }

    bool interruptAsserted() const;

    // Observers for wiring and diagnostics (no side effects).
    std::uint16_t divisor() const { return static_cast<std::uint16_t>(dlm_ << 8 | dll_); }
    std::uint64_t bitRate() const;
    std::uint8_t ier() const { return ier_; }
    std::uint8_t lcr() const { return lcr_; }
    std::uint8_t mcr() const { return mcr_; }
    std::uint8_t lineStatus() const { return lsr(); }
    bool transmitterIdle() const { return !thrFull_ && !shifting_; }

  private:
    std::uint8_t lsr() const;
    std::uint8_t iir() const;
    std::uint8_t readRegister(std::uint32_t reg);
    void writeRegister(std::uint32_t reg, std::uint8_t value);
    void startShift(std::uint8_t value);
    void completeShift();
    void completeReceive();

    std::uint64_t now_ = 0;

    std::uint8_t rbr_ = 0;
    bool dataReady_ = false;
    std::uint8_t lineErrors_ = 0;  // LSR bits 1..4: overrun, parity, framing, break

    std::uint8_t thr_ = 0;
    bool thrFull_ = false;
    bool threPending_ = false;  // the THR-empty interrupt latch
    std::uint8_t tsr_ = 0;
    bool shifting_ = false;
    std::uint64_t shiftEnd_ = 0;
    std::uint64_t shiftRate_ = 0;

    std::uint8_t ier_ = 0;
    std::uint8_t lcr_ = 0;
    std::uint8_t mcr_ = 0;
    std::uint8_t msrInputs_ = 0;  // bits 7..4
    std::uint8_t msrDeltas_ = 0;  // bits 3..0
    std::uint8_t scr_ = 0;
    std::uint8_t dll_ = 0;
    std::uint8_t dlm_ = 0;

    std::deque<LineByte> incoming_;  // from the far end, by the time each completes
    std::function<void(const LineByte&)> sink_;
    std::function<void(std::uint8_t, std::uint64_t)> modemControlSink_;
    std::function<void(std::uint64_t, std::uint64_t)> bitRateSink_;
};

}  // namespace sim
