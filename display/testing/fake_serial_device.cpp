/*
 * Simulates the driver's two serial channels on a virtual clock for the display command's tests.
 * Each device operation first calls tick, which costs kCallMicros and runs advanceTo. advanceTo
 * plays out, in time order across both channels, the bytes leaving the transmit queues and the
 * bytes the far end (a board model or scripted deliveries) sends back. The operations change
 * per-channel state that advanceTo then drains or fills, while fault windows and call records sit
 * beside that state.
 */
#include "display/testing/fake_serial_device.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "display/serial_port.h"

namespace fake {
namespace {

// Each constructor points this at its own device; the destructor clears it only while it still
// points at that device.
FakeSerialDevice* currentDevice = nullptr;

// Bit rates of the driver's speed codes 0-11.
constexpr std::int64_t kBitRates[12] = {75,   150,  300,   600,   1200,  2400,
                                        4800, 9600, 19200, 38400, 57600, 115200};
constexpr int kBitsPerByte = 10;  // start bit, 8 data bits, stop bit

constexpr const char* kDeviceNodes[2] = {XUART_NODE_POINT1, XUART_NODE_POINT2};

}  // namespace

FakeSerialDevice::FakeSerialDevice() { currentDevice = this; }

FakeSerialDevice::~FakeSerialDevice() {
    if (currentDevice == this) currentDevice = nullptr;
}

FakeSerialDevice* FakeSerialDevice::current() { return currentDevice; }

FakeSerialDevice::Channel& FakeSerialDevice::channelAt(int point) {
    // Point 1 selects channels_[0]; any other value selects channels_[1].
    return channels_[point == 1 ? 0 : 1];
}

void FakeSerialDevice::attachBoard(int point, sim::IndicatorBoard* board) {
    channelAt(point).board = board;
}

void FakeSerialDevice::deliverAt(int point, std::int64_t atMicros,
                                 const std::vector<std::uint8_t>& bytes) {
    // All the bytes share one send time. On an open channel each arrival waits for the previous
    // one, so three bytes at t on code 10 land about 174, 348 and 522 us after t.
    for (std::uint8_t byte : bytes) channelAt(point).scripted.push_back({atMicros, byte});
}

void FakeSerialDevice::setTransmitBufferSize(std::size_t size) { transmitBufferSize_ = size; }

int FakeSerialDevice::openHandles() const {
    int count = 0;
    for (const Channel& channel : channels_) count += channel.handle >= 0 ? 1 : 0;
    return count;
}

const std::vector<std::uint8_t>& FakeSerialDevice::lineBytes(int point) const {
    return channels_[point == 1 ? 0 : 1].lineBytes;
}

int FakeSerialDevice::speedCode(int point) const { return channels_[point == 1 ? 0 : 1].speedCode; }

FakeSerialDevice::Channel* FakeSerialDevice::channelOf(int handle) {
    if (handle < 0) return nullptr;
    for (Channel& channel : channels_) {
        if (channel.handle == handle) return &channel;
    }
    return nullptr;
}

std::int64_t FakeSerialDevice::byteMicros(const Channel& channel) const {
    std::int64_t rate = kBitRates[channel.speedCode];
    // Ten bit times rounded up: code 10 gives ceil(10,000,000 / 57,600) = 174 us.
    return (kBitsPerByte * 1'000'000 + rate - 1) / rate;
}

// Every device operation calls this first, so 10 us pass and due line events run before the
// operation looks at the buffers.
void FakeSerialDevice::tick() { advanceTo(now_ + kCallMicros); }

// Precondition: transmit is non-empty. The byte leaves the queue at once, which frees its place in
// the buffer.
void FakeSerialDevice::startShifting(Channel& channel, std::int64_t at) {
    channel.shifting = true;
    channel.shiftingByte = channel.transmit.front();
    channel.transmit.pop_front();
    channel.shiftDoneAt = at + byteMicros(channel);
}

bool FakeSerialDevice::nextIncoming(Channel& channel, sim::ScheduledByte& next,
                                    bool& fromBoard) const {
    bool found = false;
    if (channel.board != nullptr) {
        if (auto byte = channel.board->nextOutgoing()) {
            next = *byte;
            fromBoard = true;
            found = true;
        }
    }
    // Ties go to the board, and only the front scripted byte is looked at.
    if (!channel.scripted.empty() &&
        (!found || channel.scripted.front().atMicros < next.atMicros)) {
        next = channel.scripted.front();
        fromBoard = false;
        found = true;
    }
    return found;
}

void FakeSerialDevice::advanceTo(std::int64_t t) {
    // Run the line events of both channels in time order up to t.
    for (;;) {
        Channel* due = nullptr;
        bool dueIsTransmit = false;
        // Starting at t+1 admits events due exactly at t. The strict comparisons leave ties to the
        // first candidate found: transmit before receive, and channel 0 before channel 1.
        std::int64_t dueAt = t + 1;
        for (Channel& channel : channels_) {
            if (channel.shifting && channel.shiftDoneAt < dueAt) {
                due = &channel;
                dueIsTransmit = true;
                dueAt = channel.shiftDoneAt;
            }
            sim::ScheduledByte next{};
            bool fromBoard = false;
            if (nextIncoming(channel, next, fromBoard)) {
                // A closed channel hears nothing: the byte is lost when sent.
                std::int64_t arrival = next.atMicros;
                // Arrival is one byte time after both the send time and the previous arrival. It
                // is recomputed on each pass, so a speed change also retimes bytes still on the
                // way.
                if (channel.handle >= 0) {
                    arrival =
                        std::max(next.atMicros, channel.receiveLineFreeAt) + byteMicros(channel);
                }
                if (arrival < dueAt) {
                    due = &channel;
                    dueIsTransmit = false;
                    dueAt = arrival;
                }
            }
        }
        if (due == nullptr) break;
        now_ = std::max(now_, dueAt);
        Channel& channel = *due;
        if (dueIsTransmit) {
            channel.shifting = false;
            channel.lineBytes.push_back(channel.shiftingByte);
            // Bytes sent at another speed stay in lineBytes but never reach the board.
            if (channel.board != nullptr && channel.speedCode == kBoardSpeedCode) {
                channel.board->receive(channel.shiftingByte, dueAt);
            }
            if (!channel.transmit.empty()) startShifting(channel, dueAt);
        } else {
            sim::ScheduledByte next{};
            bool fromBoard = false;
            // This is the same byte the scan found. It is consumed even on a closed channel, so
            // there it is lost.
            nextIncoming(channel, next, fromBoard);
            std::uint8_t byte = next.value;
            if (fromBoard) {
                channel.board->takeOutgoing(dueAt);
            } else {
                channel.scripted.pop_front();
            }
            if (channel.handle >= 0) {
                channel.receiveLineFreeAt = dueAt;
                // Scripted bytes are dropped too when the speed is not the board's, and any byte
                // past kBufferSize is dropped.
                if (channel.speedCode == kBoardSpeedCode && channel.receive.size() < kBufferSize) {
                    channel.receive.push_back(byte);
                }
            }
        }
    }
    now_ = std::max(now_, t);
}

int FakeSerialDevice::open(const char* path, int flags) {
    tick();
    // Counted before the path check, so failOpens numbers opens of unknown paths too.
    ++openCalls_;
    openFlags_.push_back(flags);
    openPaths_.emplace_back(path != nullptr ? path : "");
    int point = 0;
    for (int i = 0; i < 2; ++i) {
        if (path != nullptr && std::strcmp(path, kDeviceNodes[i]) == 0) point = i + 1;
    }
    if (point == 0 || openFaults_.covers(openCalls_)) {
        errno = ENOENT;
        return -1;
    }
    Channel& channel = channelAt(point);
    if (channel.handle >= 0) {
        errno = EBUSY;
        return -1;
    }
    ++successfulOpens_;
    // Handles count up from 100 and are never reused, so a closed handle stays unknown.
    channel.handle = nextHandle_++;
    channel.speedCode = kOpenSpeedCode;
    channel.transmit.clear();
    channel.shifting = false;
    channel.receive.clear();
    // The first arrival ends at least one byte time after the open.
    channel.receiveLineFreeAt = now_;
    if (channel.board != nullptr) channel.board->lineUp(now_);
    return channel.handle;
}

int FakeSerialDevice::close(int handle) {
    tick();
    ++closeCalls_;
    Channel* channel = channelOf(handle);
    if (channel == nullptr) {
        errno = EBADF;
        return -1;
    }
    // Closing silences the line: whatever was not yet sent is dropped.
    channel->handle = -1;
    channel->transmit.clear();
    channel->shifting = false;
    channel->receive.clear();
    if (channel->board != nullptr) channel->board->lineDown(now_);
    return 0;
}

ssize_t FakeSerialDevice::read(int handle, void* buffer, std::size_t count) {
    tick();
    Channel* channel = channelOf(handle);
    if (channel == nullptr || channel->receive.empty()) return -1;
    std::size_t n = std::min(count, channel->receive.size());
    auto* out = static_cast<std::uint8_t*>(buffer);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = channel->receive.front();
        channel->receive.pop_front();
    }
    return static_cast<ssize_t>(n);
}

ssize_t FakeSerialDevice::write(int handle, const void* buffer, std::size_t count) {
    tick();
    ++writeCalls_;
    Channel* channel = channelOf(handle);
    ssize_t result;
    // A failure window wins over a refusal window that covers the same call.
    if (channel == nullptr || failedWrites_.covers(writeCalls_)) {
        errno = channel == nullptr ? EBADF : EIO;
        result = -1;
    } else if (refusedWrites_.covers(writeCalls_)) {
        result = 0;
    } else {
        // room ignores the shifting byte. After a 256-byte write one byte is already on the wire,
        // so one more byte fits until that byte ends.
        std::size_t room = transmitBufferSize_ - channel->transmit.size();
        std::size_t taken = std::min({count, room, writeLimit_});
        const auto* in = static_cast<const std::uint8_t*>(buffer);
        for (std::size_t i = 0; i < taken; ++i) channel->transmit.push_back(in[i]);
        if (!channel->shifting && !channel->transmit.empty()) startShifting(*channel, now_);
        result = static_cast<ssize_t>(taken);
    }
    writes_.push_back({handle, count, result, now_});
    return result;
}

int FakeSerialDevice::ioctl(int handle, unsigned long request, void* argument) {
    tick();
    Channel* channel = channelOf(handle);
    if (channel == nullptr) {
        errno = EBADF;
        return -1;
    }
    // From here on, failures return a negative errno value instead of setting errno. A null
    // argument is not counted as a call.
    if (argument == nullptr) return -EFAULT;
    if (request == kSetSpeedRequest) {
        ++setSpeedCalls_;
        if (setSpeedFaults_.covers(setSpeedCalls_)) return -EFAULT;
        // A new code applies to bytes started afterwards; a byte already shifting keeps its end
        // time.
        int code = *static_cast<const int*>(argument);
        if (code < 0 || code > 11) return -EINVAL;
        channel->speedCode = code;
        return 0;
    }
    if (request == kBytesWaitingRequest) {
        ++bytesWaitingCalls_;
        if (bytesWaitingFaults_.covers(bytesWaitingCalls_)) return -1;
        int waiting = static_cast<int>(channel->receive.size());
        *static_cast<int*>(argument) = waiting;
        return waiting;
    }
    return -EINVAL;
}

void FakeSerialDevice::sleepMicros(unsigned int micros) {
    sleeps_.push_back(micros);
    // A sleep costs its own length only, with no kCallMicros added.
    advanceTo(now_ + micros);
}

}  // namespace fake
