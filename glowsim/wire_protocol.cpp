/*
 * Blocking helpers that move whole buffers over a stream socket, retrying after EINTR and partial
 * transfers; a closed peer or any other error ends them with false.
 */
#include "glowsim/wire_protocol.h"

#include <sys/socket.h>

#include <cerrno>

namespace glowsim {

bool sendAll(int socketFd, const void* data, std::size_t length) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (length > 0) {
        // MSG_NOSIGNAL turns a closed peer into a failed send instead of a SIGPIPE that would end
        // the process.
        const ssize_t sent = ::send(socketFd, bytes, length, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes += sent;
        length -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool receiveAll(int socketFd, void* data, std::size_t length) {
    auto* bytes = static_cast<unsigned char*>(data);
    while (length > 0) {
        const ssize_t got = ::recv(socketFd, bytes, length, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bytes += got;
        length -= static_cast<std::size_t>(got);
    }
    return true;
}

bool sendRequestReadReply(int socketFd, const RequestHeader& request, ReplyHeader& reply) {
    const bool sent = sendAll(socketFd, &request, sizeof request);
    if (!receiveAll(socketFd, &reply, sizeof reply)) return false;
    // Even when the send failed, a received error reply still counts, so an error the server sent
    // before closing is reported.
    return sent || reply.result < 0;
}

}  // namespace glowsim
