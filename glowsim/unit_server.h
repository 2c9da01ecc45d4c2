// Serves the simulated unit's device nodes to other processes over a Unix
// stream socket (protocol in wire_protocol.h, one UnitSession per connection).
//
//   listenOn(path, error)  binds and listens at path (an old socket file there
//                          is replaced); false with a reason in error
//   start()                serves every connection from one thread of its own,
//                          a poll loop, so no client can make the server start
//                          threads or wait for it
//   stop()                 closes the listener and every connection (releasing
//                          the files they held) and joins the thread
//
// What one client can take is bounded (UnitServerLimits): at most maxClients
// connections at once, the next ones refused with EAGAIN and closed; a
// connection that has begun a request, or has not yet sent its first one,
// has requestTime to finish it and take the reply, or is closed. Only a
// connection between requests on an open file may stay silent, as a process
// may hold a device open; the device itself lets few do that. When the
// process runs out of descriptors or memory, the client that needed them is
// refused, and the server goes on.
#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "glowsim/device_backend.h"
#include "glowsim/unit_clock.h"
#include "glowsim/unit_observation.h"
#include "glowsim/unit_session.h"

namespace glowsim {

struct UnitServerLimits {
    std::size_t maxClients = 32;
    std::chrono::milliseconds requestTime{10000};
};

class UnitServer {
  public:
    UnitServer(DeviceBackend& backend, UnitObservation& observation, std::mutex& unitMutex,
               const UnitClock& clock, UnitServerLimits limits = {});
    ~UnitServer();
    UnitServer(const UnitServer&) = delete;
    UnitServer& operator=(const UnitServer&) = delete;

    bool listenOn(const std::string& path, std::string& error);
    void start();
    void stop();

  private:
    using Clock = std::chrono::steady_clock;
    struct Client {
        int fd = -1;
        std::unique_ptr<UnitSession> session;
        Clock::time_point busySince{};  // when it last left the idle state
        bool busy = true;
    };

    void serve();
    void acceptClients();
    // Moves what it can between the client's socket and its session; false
    // when the connection is to be closed.
    bool exchange(Client& client);
    bool withinTime(Client& client, Clock::time_point now);
    void closeClient(Client& client);

    DeviceBackend& backend_;
    UnitObservation& observation_;
    std::mutex& unitMutex_;
    const UnitClock& clock_;
    const UnitServerLimits limits_;
    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};  // stop() writes to wake the loop
    int spareFd_ = -1;           // given up to refuse a client when out of descriptors
    std::string path_;
    std::thread thread_;
    std::list<Client> clients_;
    Clock::time_point acceptPausedUntil_{};
    bool stopped_ = false;
};

}  // namespace glowsim
