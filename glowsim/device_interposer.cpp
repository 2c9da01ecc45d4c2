// Preloaded into unchanged programs (LD_PRELOAD), in the manner of fakeroot:
// opens of exactly "/dev/auxuart1" and "/dev/auxuart2" become connections to
// the simulated unit named by GLOWSIM_SOCKET, and close, read, write and ioctl
// on those descriptors are forwarded over them. Every other call goes straight
// to the next definition (the C library's). Without GLOWSIM_SOCKET the two
// paths are left alone too.
//
// The descriptor handed to the program is the connected socket itself, so its
// number never clashes with another; closing it ends the connection, which the
// unit takes as the release of the open file. Results and error numbers are
// the unit driver's own, turned into host errno values by the unit. When the
// unit is not running, the open fails with ENOENT, as for a missing node;
// when what listens there is not this user's own unit (unit_connection.h), it
// fails with EACCES and nothing is sent.
//
// A unit that stops answering is a dead device: each exchange waits at most
// kDevicePatienceSeconds, then the call fails with EIO, and so does every
// later call on that descriptor, whose connection is out of step. A reply
// that no driver could give (more bytes read or written than asked) fails
// the same way rather than reach past the caller's buffer.

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/auxuart_abi.h"
#include "glowsim/unit_connection.h"
#include "glowsim/wire_protocol.h"

using namespace glowsim;

namespace {

constexpr int kTrackedDescriptors = 4096;
std::atomic<bool> forwarded[kTrackedDescriptors];
// Connections whose last exchange failed; nothing more is sent on them.
std::atomic<bool> outOfStep[kTrackedDescriptors];

// Well above what the unit takes for any call (its driver never blocks), and
// below the display's own bound on a transfer.
constexpr int kDevicePatienceSeconds = 5;

// One exchange at a time per process: a request and its reply must not
// interleave with another thread's on the same descriptor.
pthread_mutex_t exchangeLock = PTHREAD_MUTEX_INITIALIZER;

template <typename Function>
Function nextDefinition(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

using OpenFunction = int (*)(const char*, int, ...);
using OpenatFunction = int (*)(int, const char*, int, ...);
using CloseFunction = int (*)(int);
using ReadFunction = ssize_t (*)(int, void*, size_t);
using WriteFunction = ssize_t (*)(int, const void*, size_t);
using IoctlFunction = int (*)(int, unsigned long, ...);

#define NEXT(type, name)                                   \
    static type next_##name = nextDefinition<type>(#name); \
    if (next_##name == nullptr) {                          \
        errno = ENOSYS;                                    \
        return -1;                                         \
    }

// The minor of a served device path, or -1 for any other path.
int servedMinor(const char* path) {
    if (path == nullptr || std::getenv("GLOWSIM_SOCKET") == nullptr) return -1;
    if (std::strcmp(path, XUART_NODE_POINT1) == 0) return 0;
    if (std::strcmp(path, XUART_NODE_POINT2) == 0) return 1;
    return -1;
}

bool isForwarded(int fd) { return fd >= 0 && fd < kTrackedDescriptors && forwarded[fd].load(); }

int failWith(int error) {
    errno = error;
    return -1;
}

// Connects to the unit and opens the minor there; the descriptor or -1.
int openAtUnit(int minor, int flags) {
    int fd = -1;
    std::string refusal;
    switch (connectToUnit(std::getenv("GLOWSIM_SOCKET"), (flags & O_CLOEXEC) ? SOCK_CLOEXEC : 0, fd,
                          refusal)) {
        case UnitReach::Absent:
            return failWith(ENOENT);  // no unit: as if the node were missing
        case UnitReach::Untrusted:
            return failWith(EACCES);
        case UnitReach::Connected:
            break;
    }
    boundExchanges(fd, kDevicePatienceSeconds);
    if (fd >= kTrackedDescriptors) {
        ::close(fd);
        return failWith(EMFILE);
    }
    RequestHeader request{};
    request.op = UnitOp::Open;
    request.count = static_cast<std::uint64_t>(minor);
    ReplyHeader reply{};
    if (!sendRequestReadReply(fd, request, reply)) {
        ::close(fd);
        return failWith(ENOENT);
    }
    if (reply.result < 0) {
        ::close(fd);
        return failWith(static_cast<int>(-reply.result));
    }
    outOfStep[fd].store(false);
    forwarded[fd].store(true);
    return fd;
}

// Whether [address, address + length) can be read (and, with forWriting, also
// written) by this process, asked of the kernel so that a bad address gives
// EFAULT instead of a crash. Where the kernel refuses the question, any
// non-null address counts as good.
bool accessible(const void* address, std::size_t length, bool forWriting) {
    if (length == 0) return true;
    if (address == nullptr) return false;
    unsigned char scratch[4096];
    const auto* cursor = static_cast<const unsigned char*>(address);
    while (length > 0) {
        const std::size_t piece = length < sizeof scratch ? length : sizeof scratch;
        iovec local{scratch, piece};
        iovec remote{const_cast<unsigned char*>(cursor), piece};
        ssize_t done = ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
        if (done >= 0 && forWriting)
            done = ::process_vm_writev(::getpid(), &local, 1, &remote, 1, 0);
        if (done < 0) return errno != EFAULT;
        cursor += piece;
        length -= piece;
    }
    return true;
}

// One request and its reply; false when the unit went away or kept silent,
// after which the connection is out of step and carries nothing more.
bool exchange(int fd, const RequestHeader& request, const void* payload, ReplyHeader& reply) {
    if (outOfStep[fd].load()) return false;
    const bool ok = sendAll(fd, &request, sizeof request) &&
                    (request.op != UnitOp::Write || request.count == 0 ||
                     sendAll(fd, payload, request.count)) &&
                    receiveAll(fd, &reply, sizeof reply);
    if (!ok) outOfStep[fd].store(true);
    return ok;
}

// Whether a read's reply is one a driver could give: no more bytes than
// asked, and exactly the bytes it says it read.
bool possibleReadReply(const RequestHeader& request, const ReplyHeader& reply) {
    if (reply.result < 0) return reply.payloadLength == 0;
    return static_cast<std::uint64_t>(reply.result) <= request.count &&
           reply.payloadLength == static_cast<std::uint64_t>(reply.result);
}

ssize_t forwardRead(int fd, void* buffer, std::size_t count) {
    RequestHeader request{};
    request.op = UnitOp::Read;
    request.count = count < kMaxTransferBytes ? count : kMaxTransferBytes;
    request.flags = accessible(buffer, request.count, true) ? kCallerMemoryAccessible : 0;
    ReplyHeader reply{};
    pthread_mutex_lock(&exchangeLock);
    bool ok = exchange(fd, request, nullptr, reply);
    if (ok && !possibleReadReply(request, reply)) ok = false;
    if (ok && reply.payloadLength > 0)
        ok = receiveAll(fd, buffer, static_cast<std::size_t>(reply.payloadLength));
    if (!ok) outOfStep[fd].store(true);
    pthread_mutex_unlock(&exchangeLock);
    if (!ok) return failWith(EIO);
    if (reply.result < 0) return failWith(static_cast<int>(-reply.result));
    return static_cast<ssize_t>(reply.result);
}

ssize_t forwardWrite(int fd, const void* bytes, std::size_t count) {
    RequestHeader request{};
    request.op = UnitOp::Write;
    request.count = count < kMaxTransferBytes ? count : kMaxTransferBytes;
    std::vector<unsigned char> copy;
    if (accessible(bytes, request.count, false)) {
        request.flags = kCallerMemoryAccessible;
        copy.assign(static_cast<const unsigned char*>(bytes),
                    static_cast<const unsigned char*>(bytes) + request.count);
    } else {
        copy.assign(request.count, 0);  // the unit's range check refuses it
    }
    ReplyHeader reply{};
    pthread_mutex_lock(&exchangeLock);
    bool ok = exchange(fd, request, copy.data(), reply);
    // A driver never writes more than it was given.
    if (ok && reply.result > 0 && static_cast<std::uint64_t>(reply.result) > request.count) {
        outOfStep[fd].store(true);
        ok = false;
    }
    pthread_mutex_unlock(&exchangeLock);
    if (!ok) return failWith(EIO);
    if (reply.result < 0) return failWith(static_cast<int>(-reply.result));
    return static_cast<ssize_t>(reply.result);
}

int forwardIoctl(int fd, unsigned long requestNumber, void* argument) {
    RequestHeader request{};
    request.op = UnitOp::Ioctl;
    request.request = requestNumber;
    auto* word = static_cast<std::int32_t*>(argument);
    if (accessible(word, sizeof *word, true)) {
        request.flags = kCallerMemoryAccessible;
        request.value = *word;
    }
    ReplyHeader reply{};
    pthread_mutex_lock(&exchangeLock);
    const bool ok = exchange(fd, request, nullptr, reply);
    pthread_mutex_unlock(&exchangeLock);
    if (!ok) return failWith(EIO);
    if ((reply.flags & kWordStored) && (request.flags & kCallerMemoryAccessible))
        *word = reply.value;
    if (reply.result < 0) return failWith(static_cast<int>(-reply.result));
    return static_cast<int>(reply.result);
}

mode_t modeArgument(int flags, va_list arguments) {
    return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

}  // namespace

extern "C" {

[[noreturn]] void __chk_fail();

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    if (const int minor = servedMinor(path); minor >= 0) return openAtUnit(minor, flags);
    NEXT(OpenFunction, open);
    return next_open(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    if (const int minor = servedMinor(path); minor >= 0) return openAtUnit(minor, flags);
    NEXT(OpenFunction, open64);
    return next_open64(path, flags, mode);
}

int openat(int directory, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    if (const int minor = servedMinor(path); minor >= 0) return openAtUnit(minor, flags);
    NEXT(OpenatFunction, openat);
    return next_openat(directory, path, flags, mode);
}

int openat64(int directory, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    if (const int minor = servedMinor(path); minor >= 0) return openAtUnit(minor, flags);
    NEXT(OpenatFunction, openat64);
    return next_openat64(directory, path, flags, mode);
}

// The fortified entry points that _FORTIFY_SOURCE builds call instead.
int __open_2(const char* path, int flags) {
    if (const int minor = servedMinor(path); minor >= 0) return openAtUnit(minor, flags);
    using Function = int (*)(const char*, int);
    NEXT(Function, __open_2);
    return next___open_2(path, flags);
}

int __open64_2(const char* path, int flags) {
    if (const int minor = servedMinor(path); minor >= 0) return openAtUnit(minor, flags);
    using Function = int (*)(const char*, int);
    NEXT(Function, __open64_2);
    return next___open64_2(path, flags);
}

int __openat_2(int directory, const char* path, int flags) {
    if (const int minor = servedMinor(path); minor >= 0) return openAtUnit(minor, flags);
    using Function = int (*)(int, const char*, int);
    NEXT(Function, __openat_2);
    return next___openat_2(directory, path, flags);
}

int __openat64_2(int directory, const char* path, int flags) {
    if (const int minor = servedMinor(path); minor >= 0) return openAtUnit(minor, flags);
    using Function = int (*)(int, const char*, int);
    NEXT(Function, __openat64_2);
    return next___openat64_2(directory, path, flags);
}

int close(int fd) {
    if (isForwarded(fd)) {
        // Wait for the release, so that a reopen right after finds the channel
        // free; the socket's end alone would release it only later.
        forwarded[fd].store(false);
        RequestHeader request{};
        request.op = UnitOp::Release;
        ReplyHeader reply{};
        pthread_mutex_lock(&exchangeLock);
        exchange(fd, request, nullptr, reply);
        pthread_mutex_unlock(&exchangeLock);
    }
    NEXT(CloseFunction, close);
    return next_close(fd);
}

ssize_t read(int fd, void* buffer, size_t count) {
    if (isForwarded(fd)) return forwardRead(fd, buffer, count);
    NEXT(ReadFunction, read);
    return next_read(fd, buffer, count);
}

ssize_t __read_chk(int fd, void* buffer, size_t count, size_t bufferLength) {
    if (isForwarded(fd)) {
        if (count > bufferLength) __chk_fail();
        return forwardRead(fd, buffer, count);
    }
    using Function = ssize_t (*)(int, void*, size_t, size_t);
    NEXT(Function, __read_chk);
    return next___read_chk(fd, buffer, count, bufferLength);
}

ssize_t write(int fd, const void* bytes, size_t count) {
    if (isForwarded(fd)) return forwardWrite(fd, bytes, count);
    NEXT(WriteFunction, write);
    return next_write(fd, bytes, count);
}

int ioctl(int fd, unsigned long request, ...) {
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (isForwarded(fd)) return forwardIoctl(fd, request, argument);
    NEXT(IoctlFunction, ioctl);
    return next_ioctl(fd, request, argument);
}

}  // extern "C"
