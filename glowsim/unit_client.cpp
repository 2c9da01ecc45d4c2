#include "glowsim/unit_client.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "glowsim/wire_protocol.h"

namespace glowsim {
namespace {

// One query and its reply; the reply payload in payload, and the credentials
// of the process that listens at socket in listener when asked for.
bool query(const std::string& socket, const RequestHeader& request, ReplyHeader& reply,
           std::string& payload, ucred* listener = nullptr) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socket.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, socket.c_str(), socket.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    socklen_t credentialsLength = sizeof(ucred);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              (listener == nullptr ||
               ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, listener, &credentialsLength) == 0) &&
              sendAll(fd, &request, sizeof request) && receiveAll(fd, &reply, sizeof reply);
    if (ok) {
        payload.resize(static_cast<std::size_t>(reply.payloadLength));
        ok = receiveAll(fd, payload.data(), payload.size());
    }
    ::close(fd);
    return ok && reply.result >= 0;
}

}  // namespace

bool queryLog(const std::string& socket, std::string& text) {
    RequestHeader request{};
    request.op = UnitOp::Log;
    ReplyHeader reply{};
    return query(socket, request, reply, text);
}

bool queryBoard(const std::string& socket, int point, BoardSnapshot& board) {
    RequestHeader request{};
    request.op = UnitOp::Board;
    request.count = static_cast<std::uint64_t>(point);
    ReplyHeader reply{};
    std::string image;
    if (!query(socket, request, reply, image)) return false;
    board.image.assign(image.begin(), image.end());
    board.imagesReceived = static_cast<std::uint64_t>(reply.value);
    board.lastReceivedNs = reply.extra;
    return true;
}

bool queryUnitProcess(const std::string& socket, pid_t& pid) {
    // The kernel's record of who listens at the socket, not a file anyone
    // could have written, says which process the unit is.
    RequestHeader request{};
    request.op = UnitOp::Board;
    request.count = 1;
    ReplyHeader reply{};
    std::string image;
    ucred listener{};
    if (!query(socket, request, reply, image, &listener)) return false;
    if (listener.uid != ::getuid() || listener.pid <= 1) return false;
    pid = listener.pid;
    return true;
}
}  // namespace glowsim
