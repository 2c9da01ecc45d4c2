#include "glowsim/unit_server.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "glowsim/target_errno.h"
#include "glowsim/wire_protocol.h"

namespace glowsim {
namespace {

// A negative driver result as the caller's -errno; counts pass unchanged.
std::int64_t toHostResult(long result) {
    return result < 0 ? -static_cast<std::int64_t>(hostErrno(-result)) : result;
}

bool reply(int fd, const ReplyHeader& header, const void* payload = nullptr) {
    if (!sendAll(fd, &header, sizeof header)) return false;
    return header.payloadLength == 0 || sendAll(fd, payload, header.payloadLength);
}

}  // namespace

UnitServer::UnitServer(DeviceBackend& backend, UnitObservation& observation, std::mutex& unitMutex,
                       const UnitClock& clock)
    : backend_(backend), observation_(observation), unitMutex_(unitMutex), clock_(clock) {}

UnitServer::~UnitServer() { stop(); }

bool UnitServer::listenOn(const std::string& path, std::string& error) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        error = "socket path too long: " + path;
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    ::unlink(path.c_str());
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 64) != 0) {
        error = "cannot listen on " + path + ": " + std::strerror(errno);
        ::close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    path_ = path;
    return true;
}

void UnitServer::start() {
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

void UnitServer::stop() {
    {
        std::lock_guard<std::mutex> lock(connectionsMutex_);
        if (stopping_) return;
        stopping_ = true;
        for (Connection& connection : connections_) ::shutdown(connection.fd, SHUT_RDWR);
    }
    if (listenFd_ >= 0) ::shutdown(listenFd_, SHUT_RDWR);
    if (acceptThread_.joinable()) acceptThread_.join();
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        listenFd_ = -1;
        ::unlink(path_.c_str());
    }
    std::list<Connection> remaining;
    {
        std::lock_guard<std::mutex> lock(connectionsMutex_);
        remaining.swap(connections_);
    }
    for (Connection& connection : remaining) connection.thread.join();
}

void UnitServer::reapFinished() {
    std::list<Connection> done;
    {
        std::lock_guard<std::mutex> lock(connectionsMutex_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            auto next = std::next(it);
            if (it->finished) done.splice(done.end(), connections_, it);
            it = next;
        }
    }
    for (Connection& connection : done) connection.thread.join();
}

void UnitServer::acceptLoop() {
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;  // the listener was shut down
        }
        reapFinished();
        std::lock_guard<std::mutex> lock(connectionsMutex_);
        if (stopping_) {
            ::close(fd);
            return;
        }
        Connection& connection = connections_.emplace_back();
        connection.fd = fd;
        connection.thread = std::thread([this, &connection] { serveConnection(connection); });
    }
}

void UnitServer::serveConnection(Connection& connection) {
    const int fd = connection.fd;
    RequestHeader request{};
    if (receiveAll(fd, &request, sizeof request)) {
        if (request.op == UnitOp::Open) {
            int file;
            {
                std::lock_guard<std::mutex> unit(unitMutex_);
                backend_.advanceTo(clock_.nowNs());
                // Minors the unit has no node for still reach the driver, which
                // answers them itself.
                const int minor = request.count > 255 ? 255 : static_cast<int>(request.count);
                file = backend_.openMinor(minor);
            }
            ReplyHeader header{};
            header.result = toHostResult(file);
            if (reply(fd, header) && file >= 0)
                serveOpenFile(fd, file);
            else if (file >= 0) {
                std::lock_guard<std::mutex> unit(unitMutex_);
                backend_.release(file);
            }
        } else {
            answerQuery(fd, request);
        }
    }
    ::close(fd);
    std::lock_guard<std::mutex> lock(connectionsMutex_);
    connection.finished = true;
}

void UnitServer::serveOpenFile(int fd, int file) {
    std::vector<unsigned char> userMemory;
    RequestHeader request{};
    while (receiveAll(fd, &request, sizeof request)) {
        ReplyHeader header{};
        if (request.op == UnitOp::Release) {
            {
                std::lock_guard<std::mutex> unit(unitMutex_);
                backend_.advanceTo(clock_.nowNs());
                backend_.release(file);
            }
            reply(fd, header);
            return;
        }
        const std::size_t count =
            static_cast<std::size_t>(std::min<std::uint64_t>(request.count, kMaxTransferBytes));
        if (request.op == UnitOp::Write) {
            userMemory.resize(count);
            if (!receiveAll(fd, userMemory.data(), count)) break;
        } else if (request.op == UnitOp::Read) {
            userMemory.assign(count, 0);
        }

        // The caller's buffer as the driver sees it; never null for a good one,
        // even when it is empty.
        static unsigned char emptyBuffer;
        const bool callerMemoryOk = (request.flags & kCallerMemoryAccessible) != 0;
        unsigned char* callerBuffer = !callerMemoryOk ? nullptr
                                      : count > 0     ? userMemory.data()
                                                      : &emptyBuffer;

        long result = -22;  // an operation the device does not have: EINVAL
        UserWord word;
        {
            std::lock_guard<std::mutex> unit(unitMutex_);
            backend_.advanceTo(clock_.nowNs());
            switch (request.op) {
                case UnitOp::Read:
                    result = backend_.read(file, callerBuffer, count);
                    break;
                case UnitOp::Write:
                    result = backend_.write(file, callerBuffer, count);
                    break;
                case UnitOp::Ioctl:
                    word.accessible = callerMemoryOk;
                    word.value = request.value;
                    result =
                        backend_.ioctl(file, static_cast<unsigned long>(request.request), word);
                    break;
                default:
                    break;
            }
        }
        header.result = toHostResult(result);
        if (request.op == UnitOp::Ioctl && word.stored) {
            header.flags = kWordStored;
            header.value = word.value;
        }
        const bool delivered = request.op == UnitOp::Read && result > 0;
        if (delivered) header.payloadLength = static_cast<std::uint64_t>(result);
        if (!reply(fd, header, delivered ? userMemory.data() : nullptr)) break;
    }
    std::lock_guard<std::mutex> unit(unitMutex_);
    backend_.advanceTo(clock_.nowNs());
    backend_.release(file);
}

void UnitServer::answerQuery(int fd, const RequestHeader& request) {
    ReplyHeader header{};
    if (request.op == UnitOp::Log) {
        std::string text;
        {
            std::lock_guard<std::mutex> unit(unitMutex_);
            text = observation_.log();
        }
        header.payloadLength = text.size();
        reply(fd, header, text.data());
    } else if (request.op == UnitOp::Board && (request.count == 1 || request.count == 2)) {
        BoardSnapshot snapshot;
        {
            std::lock_guard<std::mutex> unit(unitMutex_);
            snapshot = observation_.board(static_cast<int>(request.count));
        }
        header.value = static_cast<std::int32_t>(snapshot.imagesReceived);
        header.extra = snapshot.lastReceivedNs;
        header.payloadLength = snapshot.image.size();
        reply(fd, header, snapshot.image.data());
    } else {
        header.result = -EINVAL;
        reply(fd, header);
    }
}

}  // namespace glowsim
