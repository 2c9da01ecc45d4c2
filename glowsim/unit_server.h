// Serves the simulated unit's device nodes to other processes over a Unix
// stream socket (protocol in wire_protocol.h).
//
//   listenOn(path, error)  binds and listens at path (an old socket file there
//                          is replaced); false with a reason in error
//   start()                accepts connections on a thread of its own; each
//                          connection gets a thread
//   stop()                 closes the listener and every connection (releasing
//                          the files they held) and joins all threads
//
// Every backend and observation call runs under unitMutex, after advancing the
// backend to the clock, so the driver's code sees one caller at a time, as on
// a uniprocessor kernel, and the hardware is up to date when it does.
#pragma once

#include <list>
#include <mutex>
#include <string>
#include <thread>

#include "glowsim/device_backend.h"
#include "glowsim/unit_clock.h"
#include "glowsim/unit_observation.h"

namespace glowsim {

class UnitServer {
  public:
    UnitServer(DeviceBackend& backend, UnitObservation& observation, std::mutex& unitMutex,
               const UnitClock& clock);
    ~UnitServer();
    UnitServer(const UnitServer&) = delete;
    UnitServer& operator=(const UnitServer&) = delete;

    bool listenOn(const std::string& path, std::string& error);
    void start();
    void stop();

  private:
    struct Connection {
        int fd;
        std::thread thread;
        bool finished = false;
    };

    void acceptLoop();
    void serveConnection(Connection& connection);
    void serveOpenFile(int fd, int file);
    void answerQuery(int fd, const struct RequestHeader& request);
    void reapFinished();

    DeviceBackend& backend_;
    UnitObservation& observation_;
    std::mutex& unitMutex_;
    const UnitClock& clock_;
    int listenFd_ = -1;
    std::string path_;
    std::thread acceptThread_;
    std::mutex connectionsMutex_;
    std::list<Connection> connections_;
    bool stopping_ = false;
};

}  // namespace glowsim
