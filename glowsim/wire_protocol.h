// The messages between the device interposer and the simulated unit, over one
// Unix stream socket per open device node (or per control query).
//
// The first request on a connection is either Open (the connection then stands
// for that open file until Release, or until the connection ends, as when the
// process dies) or one control query (Log, Board), answered once. Release is
// answered once the driver has released the file, so that an open right after
// a close finds the channel free, as it would on the unit. Every request is a RequestHeader
// plus, for Write, `count` bytes; every reply is a ReplyHeader plus
// `payloadLength` bytes (the bytes read, the log text, the board image).
//
//   sendAll / receiveAll   move exactly n bytes with send/recv, restarting on
//                          EINTR; false when the peer went away
//   sendRequestReadReply   a request and its reply's header, a refusal that
//                          came before the request included
//
// Byte order: every header field travels little-endian, at the offsets of the
// structs below (no padding). The interposer and the unit, built for this
// little-endian machine, send the structs as they lie in memory; a client of
// the other byte order (a big-endian MIPS program under qemu-user) must put
// and take each field byte by byte, as port/testing/glowsim_points.c does.
// Error numbers in results are those of the unit's host (x86 Linux).
// send/recv are used rather than write/read, so that the interposer's own
// traffic never passes through its write/read interceptors.
#pragma once

#include <cstddef>
#include <cstdint>

namespace glowsim {

enum class UnitOp : std::uint32_t {
    Open = 1,
    Read = 2,
    Write = 3,
    Ioctl = 4,
    Release = 5,
    Log = 16,
    Board = 17,
};

// RequestHeader.flags of Read, Write and Ioctl: the caller's buffer or int can
// be accessed; without it the driver's range check fails.
inline constexpr std::uint32_t kCallerMemoryAccessible = 1;
inline constexpr std::uint32_t kWordStored = 1;  // ReplyHeader.flags, Ioctl

// The most bytes one Read or Write carries; larger calls are shortened to it,
// which callers see as a short read or write.
inline constexpr std::uint64_t kMaxTransferBytes = 1 << 20;

struct RequestHeader {
    UnitOp op;
    std::uint32_t flags;
    std::uint64_t count;    // Open: the minor; Read, Write: bytes; Board: the point
    std::uint64_t request;  // Ioctl: the request number
    std::int32_t value;     // Ioctl: the caller's int
    std::uint32_t reserved;
};

struct ReplyHeader {
    std::int64_t result;  // >= 0, or a negative host error number
    std::int32_t value;   // Ioctl: the int to store back; Board: images received
    std::uint32_t flags;
    std::uint64_t payloadLength;
    std::uint64_t extra;  // Board: simulated time of the last image, in ns
};

static_assert(sizeof(RequestHeader) == 32);
static_assert(sizeof(ReplyHeader) == 32);
// The offsets a client of another build reads the fields at.
static_assert(offsetof(RequestHeader, flags) == 4 && offsetof(RequestHeader, count) == 8 &&
              offsetof(RequestHeader, request) == 16 && offsetof(RequestHeader, value) == 24);
static_assert(offsetof(ReplyHeader, value) == 8 && offsetof(ReplyHeader, flags) == 12 &&
              offsetof(ReplyHeader, payloadLength) == 16 && offsetof(ReplyHeader, extra) == 24);

bool sendAll(int socketFd, const void* data, std::size_t length);
bool receiveAll(int socketFd, void* data, std::size_t length);

// Sends request and reads the reply's header. A unit that refuses a client
// (it serves its most) writes its refusal and closes at once, so the request
// may meet a closed connection while the refusal waits to be read: after a
// failed send the reply is still read, and then only a refusal (a negative
// result) counts. False when no reply header came.
bool sendRequestReadReply(int socketFd, const RequestHeader& request, ReplyHeader& reply);

}  // namespace glowsim
