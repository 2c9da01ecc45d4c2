#include "glowsim/unit_client.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "glowsim/unit_connection.h"
#include "glowsim/wire_protocol.h"

namespace glowsim {
namespace {

// How long a unit that listens may take to answer a query before it counts
// as busy; its server gives a client 10 s to send a request.
constexpr int kReplyPatienceSeconds = 15;

// How one query went, past the answer itself.
struct Exchange {
    UnitAnswer answer = UnitAnswer::Absent;
    bool refusedInProtocol = false;  // a reply header with EAGAIN: the unit's own refusal
};

// One query and its reply; the reply payload in payload, and the credentials
// of the process that listens at socket in listener when asked for. A unit
// that is not this user's own is not asked at all: refusal says why.
Exchange query(const std::string& socket, const RequestHeader& request, ReplyHeader& reply,
               std::string& payload, std::string* refusal, ucred* listener = nullptr) {
    int fd = -1;
    std::string reason;
    switch (connectToUnit(socket, SOCK_CLOEXEC, fd, reason)) {
        case UnitReach::Absent:
            return {};
        case UnitReach::Untrusted:
            if (refusal != nullptr) *refusal = reason;
            return {UnitAnswer::Untrusted};
        case UnitReach::Connected:
            break;
    }
    // From here on someone listens: whatever goes wrong, the unit is busy.
    // A unit that stopped answering is busy too, after a while.
    Exchange exchange{UnitAnswer::Busy};
    boundExchanges(fd, kReplyPatienceSeconds);
    socklen_t credentialsLength = sizeof(ucred);
    bool ok = listener == nullptr ||
              ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, listener, &credentialsLength) == 0;
    ok = ok && sendRequestReadReply(fd, request, reply);
    if (ok && reply.result < 0) {
        exchange.refusedInProtocol = reply.result == -EAGAIN;
        ok = false;
    }
    if (ok) {
        payload.resize(static_cast<std::size_t>(reply.payloadLength));
        ok = receiveAll(fd, payload.data(), payload.size());
    }
    ::close(fd);
    if (ok) exchange.answer = UnitAnswer::Answered;
    return exchange;
}

}  // namespace

UnitAnswer queryLog(const std::string& socket, std::string& text, std::string* refusal) {
    RequestHeader request{};
    request.op = UnitOp::Log;
    ReplyHeader reply{};
    return query(socket, request, reply, text, refusal).answer;
}

UnitAnswer queryBoard(const std::string& socket, int point, BoardSnapshot& board,
                      std::string* refusal) {
    RequestHeader request{};
    request.op = UnitOp::Board;
    request.count = static_cast<std::uint64_t>(point);
    ReplyHeader reply{};
    std::string image;
    const UnitAnswer answer = query(socket, request, reply, image, refusal).answer;
    if (answer != UnitAnswer::Answered) return answer;
    board.image.assign(image.begin(), image.end());
    board.imagesReceived = static_cast<std::uint64_t>(reply.value);
    board.lastReceivedNs = reply.extra;
    return answer;
}

UnitAnswer queryUnitProcess(const std::string& socket, pid_t& pid, std::string* refusal) {
    // The kernel's record of who listens at the socket, not a file anyone
    // could have written, says which process the unit is; the connection
    // already made sure it is this user's. A unit that refuses in its own
    // protocol because it is full is still the unit.
    RequestHeader request{};
    request.op = UnitOp::Board;
    request.count = 1;
    ReplyHeader reply{};
    std::string image;
    ucred listener{};
    const Exchange exchange = query(socket, request, reply, image, refusal, &listener);
    if (exchange.answer == UnitAnswer::Absent || exchange.answer == UnitAnswer::Untrusted)
        return exchange.answer;
    if (exchange.answer == UnitAnswer::Busy && !exchange.refusedInProtocol) return UnitAnswer::Busy;
    if (listener.pid <= 1) return UnitAnswer::Absent;
    pid = listener.pid;
    return UnitAnswer::Answered;
}
}  // namespace glowsim
