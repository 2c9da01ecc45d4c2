/*
 * Register reads and writes arrive through read16/write16 and are dispatched by
 * readRegister/writeRegister, with LCR DLAB switching offsets 0 and 2 to the divisor latch. A byte
 * written to THR moves to the shift register when that is idle and the rate is nonzero. advanceTo
 * then finishes it at shiftEnd_, hands it to the transmit sink and starts any next THR byte. Bytes
 * from receiveFromLine queue back to back by end time and are sampled at the UART's rate when each
 * completes. now_, set only by advanceTo, timestamps every shift and every sink call.
 */
#include "sim/uart16550.h"

#include <algorithm>

#include "sim/serial_frame.h"

namespace sim {

namespace {

constexpr std::uint8_t kLcrDlab = 0x80;
constexpr std::uint8_t kMcrOut2 = 0x08;
constexpr std::uint8_t kIerReceived = 0x01;
constexpr std::uint8_t kIerTransmitEmpty = 0x02;
constexpr std::uint8_t kIerLineStatus = 0x04;
constexpr std::uint8_t kIerModemStatus = 0x08;
constexpr std::uint8_t kLsrDataReady = 0x01;
constexpr std::uint8_t kLsrOverrun = 0x02;
constexpr std::uint8_t kLsrFraming = 0x08;
constexpr std::uint8_t kLsrThrEmpty = 0x20;
constexpr std::uint8_t kLsrTransmitterEmpty = 0x40;
constexpr std::uint8_t kIirNone = 0x01;
constexpr std::uint8_t kIirModemStatus = 0x00;
constexpr std::uint8_t kIirThrEmpty = 0x02;
constexpr std::uint8_t kIirReceived = 0x04;
constexpr std::uint8_t kIirLineStatus = 0x06;

}  // namespace

// The byte offset halves to a register number, for example 10 to 5 (LSR); the 8-bit result leaves
// the high byte 0.
std::uint16_t Uart16550::read16(std::uint32_t offset) { return readRegister(offset / 2); }

void Uart16550::write16(std::uint32_t offset, std::uint16_t value) {
    // The high byte is dropped, so writing 0xFF0B to MCR stores 0x0B.
    writeRegister(offset / 2, static_cast<std::uint8_t>(value & 0xFF));
}

std::uint64_t Uart16550::bitRate() const { return uartBitRate(divisor()); }

std::uint8_t Uart16550::lsr() const {
    std::uint8_t value = lineErrors_;
    if (dataReady_) value |= kLsrDataReady;
    if (!thrFull_) value |= kLsrThrEmpty;
    // TEMT needs both THR and the shift register empty; THRE alone needs only THR empty.
    if (!thrFull_ && !shifting_) value |= kLsrTransmitterEmpty;
    return value;
}

// Highest-priority source first: line status, received data, THR empty, modem status.
std::uint8_t Uart16550::iir() const {
    if ((ier_ & kIerLineStatus) && lineErrors_ != 0) return kIirLineStatus;
    if ((ier_ & kIerReceived) && dataReady_) return kIirReceived;
    if ((ier_ & kIerTransmitEmpty) && threPending_) return kIirThrEmpty;
    if ((ier_ & kIerModemStatus) && msrDeltas_ != 0) return kIirModemStatus;
    return kIirNone;
}

bool Uart16550::interruptAsserted() const { return iir() != kIirNone && (mcr_ & kMcrOut2) != 0; }

std::uint8_t Uart16550::readRegister(std::uint32_t reg) {
    const bool dlab = (lcr_ & kLcrDlab) != 0;
    switch (reg) {
        case kData:
            if (dlab) return dll_;
            // Taking the byte clears only DR; any overrun bit stays until LSR is read.
            dataReady_ = false;
            return rbr_;
        case kIer:
            return dlab ? dlm_ : ier_;
        case kIir: {
            const std::uint8_t value = iir();
            // Reading IIR while it reports THR empty is what clears that source.
            if (value == kIirThrEmpty) threPending_ = false;
            return value;
        }
        case kLcr:
            return lcr_;
        case kMcr:
            return mcr_;
        case kLsr: {
            const std::uint8_t value = lsr();
            // Every error bit clears here, while DR remains until RBR is read.
            lineErrors_ = 0;
            return value;
        }
        case kMsr: {
            // The current input levels go out together with the accumulated deltas; only the
            // deltas clear.
            const std::uint8_t value = static_cast<std::uint8_t>(msrInputs_ | msrDeltas_);
            msrDeltas_ = 0;
            return value;
        }
        default:
            // Register 7 reads SCR, and so does any higher number.
            return scr_;
    }
}

void Uart16550::writeRegister(std::uint32_t reg, std::uint8_t value) {
    const bool dlab = (lcr_ & kLcrDlab) != 0;
    // With the rate taken before the write, a divisor change makes one sink call, for example
    // divisor 16 to 96: 14,745,600 / (16 * 96) = 9,600. Rewriting the same divisor makes no call.
    const std::uint64_t rateBefore = bitRate();
    switch (reg) {
        case kData:
            if (dlab) {
                dll_ = value;
                break;
            }
            thr_ = value;
            thrFull_ = true;
            threPending_ = false;
            break;
        case kIer:
            if (dlab) {
                dlm_ = value;
                break;
            }
            // Setting the THR-empty enable while THR is empty re-arms the latch, even when that
            // bit was already set.
            ier_ = value & 0x0F;
            if ((ier_ & kIerTransmitEmpty) && !thrFull_) threPending_ = true;
            break;
        case kIir:
            break;  // FCR: FIFOs stay off in this model
        case kLcr:
            lcr_ = value;
            break;
        case kMcr: {
            const std::uint8_t before = mcr_;
            mcr_ = value & 0x1F;
            // Only RTS/DTR (bits 1..0) changes notify; OUT2 and loop changes do not.
            if (((before ^ mcr_) & 0x03) != 0 && modemControlSink_)
                modemControlSink_(mcr_ & 0x03, now_);
            break;
        }
        case kScr:
            scr_ = value;
            break;
        default:
            break;  // LSR and MSR are not writable
    }
    if (bitRate() != rateBefore && bitRateSink_) bitRateSink_(bitRate(), now_);
    // A byte waiting in THR goes to the shift register as soon as it is free
    // and the baud generator runs.
    if (thrFull_ && !shifting_ && bitRate() != 0) {
        // Since this check runs after each register write, a byte written while the divisor is 0
        // waits in THR until a later write makes the rate nonzero.
        startShift(thr_);
        thrFull_ = false;
        threPending_ = true;
    }
}

void Uart16550::startShift(std::uint8_t value) {
    tsr_ = value;
    shifting_ = true;
    // The rate is fixed at the start, for example 57,600 bit/s: (10e9 + 28,800) / 57,600 = 173,611
    // ns.
    shiftRate_ = bitRate();
    shiftEnd_ = now_ + characterTimeNs(shiftRate_);
}

void Uart16550::completeShift() {
    shifting_ = false;
    if (sink_) sink_(LineByte{tsr_, shiftRate_, shiftEnd_});
    // now_ equals shiftEnd_ here under advanceTo, so the next byte follows with no gap.
    if (thrFull_ && bitRate() != 0) {
        startShift(thr_);
        thrFull_ = false;
        threPending_ = true;
    }
}

void Uart16550::completeReceive() {
    const LineByte byte = incoming_.front();
    incoming_.pop_front();
    const std::uint64_t rate = bitRate();
    // The byte is popped first, so it is gone even without a receive clock.
    if (rate == 0) return;  // no receive clock: the byte is not seen at all
    const SampledByte sampled = sampleFrame(byte.value, byte.bitRate, rate);
    if (dataReady_) {
        lineErrors_ |= kLsrOverrun;
        return;
    }
    rbr_ = sampled.value;
    dataReady_ = true;
    if (sampled.framingError) lineErrors_ |= kLsrFraming;
}

std::uint64_t Uart16550::nextEventTime() const {
    std::uint64_t next = kNoEvent;
    if (shifting_) next = shiftEnd_;
    // incoming_ stays ordered by end time because receiveFromLine appends each byte after the
    // last.
    if (!incoming_.empty()) next = std::min(next, incoming_.front().endTimeNs);
    return next;
}

void Uart16550::advanceTo(std::uint64_t nowNs) {
    // Re-querying after each event picks up a shift started by completeShift when it also ends by
    // nowNs; a shift and a receive due at the same time are both handled in one pass.
    for (std::uint64_t next = nextEventTime(); next <= nowNs; next = nextEventTime()) {
        now_ = std::max(now_, next);
        if (shifting_ && shiftEnd_ == next) completeShift();
        if (!incoming_.empty() && incoming_.front().endTimeNs == next) completeReceive();
    }
    now_ = std::max(now_, nowNs);
}

void Uart16550::receiveFromLine(std::uint8_t value, std::uint64_t senderBitRate) {
    std::uint64_t start = now_;
    // Two bytes queued at 1000 ns at 57,600 bit/s end at 174,611 and 348,222 ns.
    if (!incoming_.empty()) start = std::max(start, incoming_.back().endTimeNs);
    incoming_.push_back(LineByte{value, senderBitRate, start + characterTimeNs(senderBitRate)});
}

void Uart16550::setModemInputs(std::uint8_t msrHighBits) {
    const std::uint8_t inputs = msrHighBits & 0xF0;
    // Shifting by 4 aligns each input bit with its delta bit; RI (delta bit 2) counts only when
    // its previous level, bit 6, was high.
    const std::uint8_t changed = static_cast<std::uint8_t>((inputs ^ msrInputs_) >> 4);
    std::uint8_t deltas = changed & 0x0B;                         // CTS, DSR, DCD: any change
    if ((changed & 0x04) && (msrInputs_ & 0x40)) deltas |= 0x04;  // RI: trailing edge only
    msrDeltas_ |= deltas;
    msrInputs_ = inputs;
}

}  // namespace sim
