// A stand-in for the serial driver's two device nodes, for tests of the
// display command. It lives on a virtual clock and puts indicator board
// models (or scripted bytes) at the far end of each line.
//
//   FakeSerialDevice device;          while it exists, the device seam
//                                     (device_io.h) of a test binary that links
//                                     device_io_fake.cpp talks to it
//   device.attachBoard(point, &board) a board model on output point 1 or 2
//   device.deliverAt(point, t, bytes) bytes the line brings in from time t
//   device.nowMicros()                the virtual clock; sleeps advance it, and
//                                     every device call costs kCallMicros
//   device.failOpens(...), failSetSpeed(...), failBytesWaiting(...),
//   limitWriteSize(...), refuseWrites(...), failWrites(...)   fault injection
//   device.opens(), openPaths(), closes(), openHandles(), writes(), lineBytes(),
//   sleeps()
//
// Semantics, as the display command relies on them from the driver: the nodes
// are "/dev/auxuart1" (point 1) and "/dev/auxuart2" (point 2); an open of an
// open channel fails; every open empties both buffers, puts the line at speed
// code 7 and raises the line (the board's lineUp); close drops the line; the
// set-speed request 0x20007800 reads an int speed code through its pointer;
// the bytes-waiting request 0x40047802 stores the count of unread bytes and
// returns it; read never blocks and returns up to the requested waiting bytes,
// -1 when none; write never blocks and returns how many bytes it took into the
// 256-byte transmit buffer, 0 when it is full.
//
// Line model: each byte takes 10 bit times at the rate of the channel's speed
// code (code 10 = 57,600 bit/s, about 174 us a byte) in each direction. The
// board listens at speed code 10 only: bytes sent at any other speed reach it
// as noise and are lost, and its replies are lost likewise. Bytes arriving at
// a full receive buffer are lost; bytes arriving while the channel is closed
// are lost.
//
// Fault injection counts calls of one kind over the device's whole life,
// from 1: failOpens(2) makes the second open fail, failOpens(2, kForever)
// makes every open from the second on fail.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "driver/auxuart_abi.h"
#include "sim/indicator_board.h"

namespace fake {

inline constexpr int kForever = 1 << 30;

// One write call as the device saw it.
struct WriteCall {
    int handle;
    std::size_t requested;
    ssize_t result;
    std::int64_t atMicros;
};

class FakeSerialDevice {
  public:
    static constexpr std::size_t kBufferSize = 256;
    static constexpr std::int64_t kCallMicros = 10;
    static constexpr int kOpenSpeedCode = XUART_OPEN_SPEED_CODE;
    static constexpr int kBoardSpeedCode = XUART_BOARD_SPEED_CODE;

    FakeSerialDevice();
    ~FakeSerialDevice();
    FakeSerialDevice(const FakeSerialDevice&) = delete;
    FakeSerialDevice& operator=(const FakeSerialDevice&) = delete;

    // The device behind the seam right now, or nullptr.
    static FakeSerialDevice* current();

    void attachBoard(int point, sim::IndicatorBoard* board);
    void deliverAt(int point, std::int64_t atMicros, const std::vector<std::uint8_t>& bytes);
    // Changes the transmit buffer's size (256 by default), e.g. to let every
    // write be taken whole.
    void setTransmitBufferSize(std::size_t size);

    // The device operations, as the seam calls them.
    int open(const char* path, int flags);
    int close(int handle);
    ssize_t read(int handle, void* buffer, std::size_t count);
    ssize_t write(int handle, const void* buffer, std::size_t count);
    int ioctl(int handle, unsigned long request, void* argument);
    void sleepMicros(unsigned int micros);

    // Moves the clock and the line forward to t (never backwards).
    void advanceTo(std::int64_t t);
    std::int64_t nowMicros() const { return now_; }

    // Fault injection; calls of each kind are numbered from 1.
    void failOpens(int first, int count = 1) { openFaults_ = {first, count}; }
    void failSetSpeed(int first, int count = 1) { setSpeedFaults_ = {first, count}; }
    void failBytesWaiting(int first, int count = 1) { bytesWaitingFaults_ = {first, count}; }
    void refuseWrites(int first, int count = 1) { refusedWrites_ = {first, count}; }
    void failWrites(int first, int count = 1) { failedWrites_ = {first, count}; }
    void limitWriteSize(std::size_t maxBytes) { writeLimit_ = maxBytes; }

    // What happened.
    int opens() const { return openCalls_; }
    // The path of every open call, in order, whether it succeeded or not.
    const std::vector<std::string>& openPaths() const { return openPaths_; }
    int successfulOpens() const { return successfulOpens_; }
    int closes() const { return closeCalls_; }
    int openHandles() const;
    const std::vector<int>& openFlags() const { return openFlags_; }
    const std::vector<WriteCall>& writes() const { return writes_; }
    // Every byte that left the unit on the point's line, in order.
    const std::vector<std::uint8_t>& lineBytes(int point) const;
    const std::vector<unsigned int>& sleeps() const { return sleeps_; }
    int speedCode(int point) const;

  private:
    struct FaultWindow {
        int first = 0;
        int count = 0;
        bool covers(int call) const { return count > 0 && call >= first && call - first < count; }
    };

    struct Channel {
        int handle = -1;  // -1 while closed
        int speedCode = kOpenSpeedCode;
        std::deque<std::uint8_t> transmit;
        bool shifting = false;
        std::uint8_t shiftingByte = 0;
        std::int64_t shiftDoneAt = 0;
        std::deque<std::uint8_t> receive;
        std::int64_t receiveLineFreeAt = 0;
        sim::IndicatorBoard* board = nullptr;
        std::deque<sim::ScheduledByte> scripted;
        std::vector<std::uint8_t> lineBytes;
    };

    Channel* channelOf(int handle);
    Channel& channelAt(int point);
    std::int64_t byteMicros(const Channel& channel) const;
    void tick();
    void startShifting(Channel& channel, std::int64_t at);
    // Earliest byte the far end wants to send on the channel, and whether it
    // comes from the board.
    bool nextIncoming(Channel& channel, sim::ScheduledByte& next, bool& fromBoard) const;

    std::array<Channel, 2> channels_;
    std::size_t transmitBufferSize_ = kBufferSize;
    std::int64_t now_ = 0;
    int nextHandle_ = 100;

    FaultWindow openFaults_, setSpeedFaults_, bytesWaitingFaults_, refusedWrites_, failedWrites_;
    std::size_t writeLimit_ = static_cast<std::size_t>(-1);

    int openCalls_ = 0;
    int successfulOpens_ = 0;
    int closeCalls_ = 0;
    int setSpeedCalls_ = 0;
    int bytesWaitingCalls_ = 0;
    int writeCalls_ = 0;
    std::vector<int> openFlags_;
    std::vector<std::string> openPaths_;
    std::vector<WriteCall> writes_;
    std::vector<unsigned int> sleeps_;
};

}  // namespace fake
