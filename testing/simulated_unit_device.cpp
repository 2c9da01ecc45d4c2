/*
 * Binds the device seam's file operations to a simulated unit with the auxuart module loaded; the
 * unit runs in virtual nanoseconds while the seam speaks microseconds. Each point has a PointLine,
 * a timed device on the unit's hardware that records every byte its UART transmits, forwards it to
 * any attached board line, and feeds scripted bytes into the UART once the clock reaches them.
 * Every file operation first advances the clock by kCallMicros, then checks the handle and turns
 * negative driver results into -1 with errno.
 */
#include "testing/simulated_unit_device.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>
#include <stdexcept>

#include "driver/auxuart_abi.h"
#include "glowsim/target_errno.h"

namespace devicetest {
namespace {

// The unit's clock counts nanoseconds; every microsecond argument is scaled by this.
constexpr std::uint64_t kNsPerMicro = 1000;

// Point 1 maps to channel 0 and any other value, not only 2, to channel 1.
unsigned channelOf(int point) { return point == 1 ? 0 : 1; }

// A driver result as a system call returns it: -1 with errno for errors.
long asSystemCall(long result) {
    if (result >= 0) return result;
    // Driver errors are negated target errno values; hostErrno maps them into this machine's
    // numbering.
    errno = glowsim::hostErrno(-result);
    return -1;
}

}  // namespace

// Installing the sink at construction records transmitted bytes even before a board is attached.
SimulatedUnitDevice::PointLine::PointLine(sim::Uart16550& uart) : uart_(uart) { carryTo(nullptr); }

// Clears the sink so the UART no longer calls a lambda that captures this destroyed object.
SimulatedUnitDevice::PointLine::~PointLine() { uart_.setTransmitSink(nullptr); }

void SimulatedUnitDevice::PointLine::carryTo(sim::BoardLine* board) {
    board_ = board;
    // A board's line takes the UART's transmit sink when made: take it back,
    // record each byte and hand it on.
    uart_.setTransmitSink([this](const sim::LineByte& sent) {
        sent_.push_back(sent.value);
        if (board_ != nullptr) board_->carryFromUnit(sent);
    });
}

void SimulatedUnitDevice::PointLine::schedule(std::int64_t atMicros, std::uint8_t byte) {
    // Negative times clamp to 0: -5 us becomes 0 ns, 3 us becomes 3000 ns.
    const std::uint64_t atNs =
        static_cast<std::uint64_t>(std::max<std::int64_t>(atMicros, 0)) * kNsPerMicro;
    // Bytes are only appended and advanceTo checks only the front, so a byte scheduled earlier
    // than one already queued waits behind it.
    scripted_.push_back({atNs, byte});
}

std::uint64_t SimulatedUnitDevice::PointLine::nextEventTime() const {
    return scripted_.empty() ? sim::kNoEvent : scripted_.front().atNs;
}

void SimulatedUnitDevice::PointLine::advanceTo(std::uint64_t nowNs) {
    // The UART queues bytes that start while it still receives one behind it.
    while (!scripted_.empty() && scripted_.front().atNs <= nowNs) {
        // Scripted bytes travel at the board's bit rate, not at the rate the UART is programmed
        // to.
        uart_.receiveFromLine(scripted_.front().byte, sim::BoardLine::kBoardBitRate);
        scripted_.pop_front();
    }
}

SimulatedUnitDevice::SimulatedUnitDevice() {
    if (unit_.loadModule() != 0) throw std::runtime_error("the auxuart module did not load");
    for (int point = 1; point <= 2; ++point) {
        auto& line = lines_[channelOf(point)];
        // Heap-held so the address captured by the sink lambda and registered with the hardware
        // stays fixed.
        line = std::make_unique<PointLine>(unit_.hardware().uart(channelOf(point)));
        unit_.hardware().attach(*line);
    }
}

SimulatedUnitDevice::~SimulatedUnitDevice() {
    for (unsigned channel = 0; channel < 2; ++channel) {
        // Everything is detached before the unique_ptr members destroy the lines the hardware
        // still refers to.
        if (boards_[channel]) unit_.hardware().detach(*boards_[channel]);
        unit_.hardware().detach(*lines_[channel]);
    }
}

SimulatedUnitDevice::PointLine& SimulatedUnitDevice::lineOf(int point) {
    return *lines_[channelOf(point)];
}

const SimulatedUnitDevice::PointLine& SimulatedUnitDevice::lineOf(int point) const {
    return *lines_[channelOf(point)];
}

void SimulatedUnitDevice::attachBoard(int point, sim::IndicatorBoard& board,
                                      std::uint64_t bitRate) {
    const unsigned channel = channelOf(point);
    // A second board on the same point replaces the first, which is detached before the new line
    // is made.
    if (boards_[channel]) unit_.hardware().detach(*boards_[channel]);
    boards_[channel] =
        std::make_unique<sim::BoardLine>(unit_.hardware().uart(channel), board, bitRate);
    unit_.hardware().attach(*boards_[channel]);
    // Must come after the board line is made; board_ then points at the new line, never at the
    // replaced one.
    lineOf(point).carryTo(boards_[channel].get());
}

void SimulatedUnitDevice::deliverAt(int point, std::int64_t atMicros,
                                    const std::vector<std::uint8_t>& bytes) {
    // All bytes get the same start time; the UART queues them so they arrive one after another.
    for (std::uint8_t byte : bytes) lineOf(point).schedule(atMicros, byte);
}

void SimulatedUnitDevice::advanceTo(std::int64_t atMicros) {
    const std::uint64_t target =
        static_cast<std::uint64_t>(std::max<std::int64_t>(atMicros, 0)) * kNsPerMicro;
    // A target at or before the present time does nothing, so the clock never runs backwards.
    if (target > unit_.now()) unit_.advanceTo(target);
}

const std::vector<std::uint8_t>& SimulatedUnitDevice::lineBytes(int point) const {
    return lineOf(point).sent();
}

std::uint64_t SimulatedUnitDevice::lineBitRate(int point) {
    return unit_.hardware().uart(channelOf(point)).bitRate();
}

std::int64_t SimulatedUnitDevice::nowMicros() const {
    // Truncates: 1999 ns reads as 1 us.
    return static_cast<std::int64_t>(unit_.now() / kNsPerMicro);
}

glowsim::SimulatedUnit& SimulatedUnitDevice::unitAfterCall() {
    // Time is charged before the driver runs, as a system call's entry takes time.
    unit_.advanceBy(kCallMicros * kNsPerMicro);
    return unit_;
}

int SimulatedUnitDevice::open(const char* path, int) {
    glowsim::SimulatedUnit& unit = unitAfterCall();
    for (unsigned minor = 0; minor < XUART_CHANNELS; ++minor) {
        const char* node = minor == 0 ? XUART_NODE_POINT1 : XUART_NODE_POINT2;
        // A null path matches no node and falls through to ENOENT.
        if (path != nullptr && std::strcmp(path, node) == 0) {
            return static_cast<int>(asSystemCall(unit.open(minor)));
        }
    }
    errno = ENOENT;
    return -1;
}

int SimulatedUnitDevice::close(int handle) {
    glowsim::SimulatedUnit& unit = unitAfterCall();
    if (!unit.isOpen(handle)) {
        errno = EBADF;
        return -1;
    }
    return static_cast<int>(asSystemCall(unit.close(handle)));
}

ssize_t SimulatedUnitDevice::read(int handle, void* buffer, std::size_t count) {
    glowsim::SimulatedUnit& unit = unitAfterCall();
    if (!unit.isOpen(handle)) {
        errno = EBADF;
        return -1;
    }
    return asSystemCall(
        unit.readInto(handle, std::span(static_cast<std::uint8_t*>(buffer), count)));
}

ssize_t SimulatedUnitDevice::write(int handle, const void* buffer, std::size_t count) {
    glowsim::SimulatedUnit& unit = unitAfterCall();
    if (!unit.isOpen(handle)) {
        errno = EBADF;
        return -1;
    }
    return asSystemCall(
        unit.writeFrom(handle, std::span(static_cast<const std::uint8_t*>(buffer), count)));
}

int SimulatedUnitDevice::ioctl(int handle, unsigned long request, void* argument) {
    glowsim::SimulatedUnit& unit = unitAfterCall();
    if (!unit.isOpen(handle)) {
        errno = EBADF;
        return -1;
    }
    // Every request of the driver points at one int; a null pointer is not
    // user memory, so the driver's copy faults on it.
    if (argument != nullptr) unit.userMemory().add(argument, sizeof(int));
    const long result = unit.ioctl(handle, static_cast<unsigned>(request),
                                   reinterpret_cast<unsigned long>(argument));
    // Removed after the call so a later request does not see this pointer as user memory.
    if (argument != nullptr) unit.userMemory().remove(argument);
    return static_cast<int>(asSystemCall(result));
}

void SimulatedUnitDevice::sleepMicros(unsigned int micros) {
    // Widened to 64 bits before scaling so a large sleep cannot overflow 32 bits.
    unit_.advanceBy(std::uint64_t{micros} * kNsPerMicro);
}

}  // namespace devicetest
