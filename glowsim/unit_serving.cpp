/*
 * Runs a unit directory's server until a stop signal. It prepares the directory, binds the socket
 * and starts serving, then publishes boards and writes the pid file, reports readiness once and
 * blocks in sigwait. The inner scope ends the publisher before the server stops, and the pid file
 * is removed last.
 */
#include "glowsim/unit_serving.h"

#include <pthread.h>
#include <unistd.h>

#include <csignal>

#include "glowsim/board_publisher.h"
#include "glowsim/unit_directory.h"
#include "glowsim/unit_server.h"

namespace glowsim {
namespace {

// Blocking and waiting both use this one set, so the two always agree.
sigset_t stopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    return signals;
}

}  // namespace

void blockStopSignals() {
    const sigset_t signals = stopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

int serveUntilSignalled(const ServedUnit& unit, const UnitOptions& options,
                        const std::string& directory,
                        const std::function<void(const std::string& error)>& ready) {
    std::string error;
    if (!prepareUnitDirectory(directory, error)) {
        ready(error);
        return 1;
    }
    UnitServer server(unit.devices, unit.observation, unit.unitMutex, unit.clock);
    if (!server.listenOn(socketPath(directory), error)) {
        ready(error);
        return 1;
    }
    server.start();
    {
        BoardPublisher publisher(unit.observation, unit.unitMutex, options);
        if (!writePidFile(directory, error)) {
            ready(error);
            return 1;
        }
        ready("");
        const sigset_t signals = stopSignals();
        int received = 0;
        // Returns only for a signal in the set, which needs the mask from blockStopSignals so that
        // these signals stay pending instead of taking their default action.
        sigwait(&signals, &received);
    }
    server.stop();
    ::unlink(pidPath(directory).c_str());
    return 0;
}

}  // namespace glowsim
