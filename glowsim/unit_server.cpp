/*
 * Serves device sessions over a Unix socket from one poll thread; start() relies on listenOn()
 * having made the wake pipe and the listener. serve() watches the pipe, the listener and every
 * client socket. exchange() moves bytes between a socket and its UnitSession, withinTime() closes
 * clients past requestTime, and acceptClients() adds clients up to maxClients. While the thread
 * runs, only it touches clients_ and acceptPausedUntil_; stop() wakes it through the pipe and
 * joins it before closing anything.
 */
#include "glowsim/unit_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "glowsim/wire_protocol.h"

namespace glowsim {
namespace {

// After the process ran out of descriptors, how long the listener rests
// before it tries again (a closing connection ends the rest early).
constexpr std::chrono::milliseconds kAcceptPause{100};

// Tells a client over the limit why it is refused, as far as its socket takes
// it without waiting, and closes it.
void refuseClient(int fd) {
    // -EAGAIN in the reply header tells the client to try later; MSG_DONTWAIT keeps a full socket
    // from stalling the loop, and MSG_NOSIGNAL keeps a closed one from raising SIGPIPE.
    ReplyHeader header{};
    header.result = -EAGAIN;
    [[maybe_unused]] const ssize_t ignored =
        ::send(fd, &header, sizeof header, MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(fd);
}

}  // namespace

UnitServer::UnitServer(DeviceBackend& backend, UnitObservation& observation, std::mutex& unitMutex,
                       const UnitClock& clock, UnitServerLimits limits)
    : backend_(backend),
      observation_(observation),
      unitMutex_(unitMutex),
      clock_(clock),
      limits_(limits) {}

UnitServer::~UnitServer() {
    // stop() joins the thread first, so the pipe and the spare descriptor are closed only once
    // nothing polls them.
    stop();
    for (int fd : {wakeFds_[0], wakeFds_[1], spareFd_})
        if (fd >= 0) ::close(fd);
}

bool UnitServer::listenOn(const std::string& path, std::string& error) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // >= leaves room for the terminating nul, which the memcpy copies too.
    if (path.size() >= sizeof address.sun_path) {
        error = "socket path too long: " + path;
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // If this open fails, spareFd_ stays -1 and acceptClients() pauses instead of refusing.
    spareFd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (::pipe2(wakeFds_, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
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
    thread_ = std::thread([this] { serve(); });
}

void UnitServer::stop() {
    // stopped_ makes a second call, such as the destructor's after an explicit stop(), do nothing.
    if (stopped_) return;
    stopped_ = true;
    if (thread_.joinable()) {
        const char wake = 0;
        // One byte makes the pipe readable and serve() returns on seeing it; the join comes before
        // clients_ is touched because the thread owns it.
        [[maybe_unused]] const ssize_t ignored = ::write(wakeFds_[1], &wake, 1);
        thread_.join();
    }
    for (Client& client : clients_) closeClient(client);
    clients_.clear();
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        listenFd_ = -1;
        ::unlink(path_.c_str());
    }
}

void UnitServer::closeClient(Client& client) {
    client.session.reset();  // releases the file it held
    if (client.fd >= 0) ::close(client.fd);
    client.fd = -1;
}

void UnitServer::serve() {
    std::vector<pollfd> watched;
    for (;;) {
        const Clock::time_point now = Clock::now();
        watched.clear();
        watched.push_back({wakeFds_[0], POLLIN, 0});
        // While paused, the listener's entry holds fd -1, which poll ignores, so client entries
        // still start at index 2.
        const bool accepting = now >= acceptPausedUntil_;
        watched.push_back({accepting ? listenFd_ : -1, POLLIN, 0});
        Clock::time_point wakeAt = accepting ? Clock::time_point::max() : acceptPausedUntil_;
        for (Client& client : clients_) {
            short events = 0;
            // Reading stops while the session wants no bytes, which leaves unread requests in the
            // socket until the session asks again.
            if (client.session->wanted() > 0) events |= POLLIN;
            if (!client.session->pending().empty()) events |= POLLOUT;
            watched.push_back({client.fd, events, 0});
            // Busy clients set a deadline, so poll wakes in time to close one that sends nothing.
            if (client.busy) wakeAt = std::min(wakeAt, client.busySince + limits_.requestTime);
        }
        int timeout = -1;
        if (wakeAt != Clock::time_point::max()) {
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wakeAt - now);
            // The wait is rounded up and clamped to 0..60000 ms: 2.3 ms left gives 3, and a passed
            // deadline gives 0.
            timeout = static_cast<int>(std::clamp<long long>(wait.count(), 0, 60000));
        }
        if (::poll(watched.data(), watched.size(), timeout) < 0 && errno != EINTR) return;
        if (watched[0].revents != 0) return;  // stop()

        // Clients were pushed after the two fixed entries in list order, and none is added before
        // this walk, so index stays in step with it.
        std::size_t index = 2;
        const Clock::time_point after = Clock::now();
        for (auto it = clients_.begin(); it != clients_.end(); ++index) {
            Client& client = *it;
            const bool ready = watched[index].revents != 0;
            // Every client, readable or not, is checked against its time limit.
            if ((ready && !exchange(client)) || !withinTime(client, after)) {
                closeClient(client);
                it = clients_.erase(it);
                acceptPausedUntil_ = {};  // a descriptor is free again
            } else {
                ++it;
            }
        }
        // New clients are accepted after the walk, so they do not shift the indexes it used.
        if (watched[1].revents != 0) acceptClients();
    }
}

void UnitServer::acceptClients() {
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            const int error = errno;
            if (error == EINTR || error == ECONNABORTED) continue;
            if (error == EMFILE && spareFd_ >= 0) {
                // Out of descriptors: the spare one lets the waiting client
                // be told so, instead of waiting unanswered in the backlog.
                ::close(spareFd_);
                // With the spare descriptor free, this accept can succeed; the client is answered
                // and closed, and the spare is reopened for next time.
                const int refused = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (refused >= 0) refuseClient(refused);
                spareFd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
                // After a refusal the loop tries the next waiting client; if even this accept
                // failed, the server pauses below.
                if (refused >= 0) continue;
            }
            if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM)
                acceptPausedUntil_ = Clock::now() + kAcceptPause;
            return;  // EAGAIN: nobody else is waiting
        }
        if (clients_.size() >= limits_.maxClients) {
            refuseClient(fd);
            continue;
        }
        try {
            Client& client = clients_.emplace_back();
            client.fd = fd;
            // busy starts true, so a client that never sends anything is timed from its accept.
            client.busySince = Clock::now();
            client.session =
                std::make_unique<UnitSession>(backend_, observation_, unitMutex_, clock_);
        } catch (const std::bad_alloc&) {
            // emplace_back may have succeeded before make_unique threw; the entry is dropped so no
            // client is left without a session.
            if (!clients_.empty() && clients_.back().fd == fd) clients_.pop_back();
            refuseClient(fd);
        }
    }
}

bool UnitServer::exchange(Client& client) {
    UnitSession& session = *client.session;
    try {
        // Reads at most what the session asks for, capped by the 64 KiB buffer, once per wake.
        if (std::size_t wanted = session.wanted(); wanted > 0) {
            unsigned char buffer[65536];
            const ssize_t got = ::recv(client.fd, buffer, std::min(wanted, sizeof buffer), 0);
            if (got == 0) return false;  // the client went away
            // EAGAIN or EINTR keeps the connection for the next wake; any other error closes it.
            if (got < 0) return errno == EAGAIN || errno == EINTR;
            session.receive(std::span<const unsigned char>(buffer, static_cast<std::size_t>(got)));
        }
        while (!session.pending().empty()) {
            const std::span<const unsigned char> bytes = session.pending();
            const ssize_t sent =
                ::send(client.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0) return errno == EAGAIN || errno == EINTR;
            session.sent(static_cast<std::size_t>(sent));
        }
    } catch (const std::bad_alloc&) {
        return false;  // this client's request needed more memory than there is
    }
    return !session.over();
}

bool UnitServer::withinTime(Client& client, Clock::time_point now) {
    // An idle session has no deadline and clears busy, so its next request starts a new clock.
    if (client.session->idle()) {
        client.busy = false;
        return true;
    }
    if (!client.busy) {
        client.busy = true;
        client.busySince = now;
    }
    // With requestTime at 10 s, for example, a client busy since t is closed at the first pass at
    // or after t + 10 s.
    return now - client.busySince < limits_.requestTime;
}

}  // namespace glowsim
