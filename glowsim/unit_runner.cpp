#include "glowsim/unit_runner.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <mutex>

#include "glowsim/board_publisher.h"
#include "glowsim/driver_backend.h"
#include "glowsim/unit_clock.h"
#include "glowsim/unit_directory.h"
#include "glowsim/unit_server.h"

namespace glowsim {
namespace {
// Short enough that a byte time at 115200 bit/s spans only a few steps.
constexpr std::chrono::microseconds kSimulationStep{250};
}  // namespace

int runUnit(const UnitOptions& options, const std::string& directory,
            const std::function<void(const std::string& error)>& ready) {
    // Every thread started below inherits this mask; the signals are taken
    // only by the sigwait at the end.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::string error;
    if (!prepareUnitDirectory(directory, error)) {
        ready(error);
        return 1;
    }
    std::unique_ptr<DriverBackend> unit = DriverBackend::load(options, error);
    if (!unit) {
        ready(error);
        return 1;
    }
    std::mutex unitMutex;
    UnitClock clock;
    bool pidWritten = false;
    {
        SimulationThread simulation(*unit, unitMutex, clock, kSimulationStep);
        UnitServer server(*unit, *unit, unitMutex, clock);
        if (!server.listenOn(socketPath(directory), error)) {
            ready(error);
            return 1;
        }
        server.start();
        BoardPublisher publisher(*unit, unitMutex, options);
        pidWritten = writePidFile(directory, error);
        ready(pidWritten ? "" : error);
        if (pidWritten) {
            int received = 0;
            sigwait(&stopSignals, &received);
        }
        server.stop();
    }
    unit->unload();
    if (!pidWritten) return 1;
    ::unlink(pidPath(directory).c_str());
    return 0;
}

std::string readReadiness(int fd) {
    std::string answer;
    char buffer[256];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
        if (got > 0) answer.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (answer != "\n" && !answer.empty() && answer.back() == '\n') answer.pop_back();
    return answer;
}

}  // namespace glowsim
