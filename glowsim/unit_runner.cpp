/*
 * Starts a loaded driver, a thread stepping its simulated hardware and the serving loop, then
 * tears them down in reverse order; readReadiness is the starter's side of the ready report.
 */
#include "glowsim/unit_runner.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "glowsim/driver_backend.h"
#include "glowsim/unit_clock.h"
#include "glowsim/unit_serving.h"

namespace glowsim {
namespace {
// Short enough that a byte time at 115200 bit/s spans only a few steps.
constexpr std::chrono::microseconds kSimulationStep{250};
}  // namespace

int runUnit(const UnitOptions& options, const std::string& directory,
            const std::function<void(const std::string& error)>& ready) {
    // Blocked before any thread starts, since each new thread inherits the signal mask.
    blockStopSignals();
    std::string error;
    std::unique_ptr<DriverBackend> unit = DriverBackend::load(options, error);
    if (!unit) {
        ready(error);
        return 1;
    }
    std::mutex unitMutex;
    UnitClock clock;
    int status = 0;
    {
        // The simulation thread ends with this scope, before unload() runs.
        SimulationThread simulation(*unit, unitMutex, clock, kSimulationStep);
        status = serveUntilSignalled({*unit, *unit, unitMutex, clock}, options, directory, ready);
    }
    unit->unload();
    return status;
}

std::string readReadiness(int fd) {
    std::string answer;
    char buffer[256];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
        if (got > 0) answer.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    // A lone newline is kept as the sign that the unit serves; a reason ending in a newline loses
    // only that newline.
    if (answer != "\n" && !answer.empty() && answer.back() == '\n') answer.pop_back();
    return answer;
}

}  // namespace glowsim
