// End-to-end wall time of glowsign on the simulated unit, at line speed, for
// a 1-character and a full 512-character text, each beside its floor: the
// three fixed 0.1 s waits plus the line time, at 57,600 bit/s and 10 bits a
// byte, of the bytes that cannot already sit in the driver's 256-byte
// transmit ring when the last wait begins (the request byte and the frame,
// less 256, not below 0). Counters: floor_s, wall_s, ratio (wall / floor,
// aim at most 1.10) and cpu_s (user + system time of glowsign itself).
//
// Starts its own unit (glowsim start) in a temporary GLOWSIM_DIR.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/run_program.h"
#include "testing/scratch_directory.h"

namespace {

constexpr double kFixedWaitsSeconds = 3 * 0.1;
constexpr double kLineBitsPerSecond = 57600;
constexpr double kBitsPerByte = 10;
constexpr long kTransmitRingBytes = 256;
constexpr long kFrameHeaderBytes = 3;
constexpr long kRequestBytes = 1;
constexpr long kImageBytesPerAsciiCharacter = 16;

double floorSeconds(long textCharacters) {
    const long frame = kFrameHeaderBytes + textCharacters * kImageBytesPerAsciiCharacter;
    const long onTheLine = std::max(0L, kRequestBytes + frame - kTransmitRingBytes);
    return kFixedWaitsSeconds + static_cast<double>(onTheLine) * kBitsPerByte / kLineBitsPerSecond;
}

// Runs arguments[0] with the rest as its arguments and extra environment entries.
ProgramRun runChild(const std::vector<std::string>& arguments,
                    const std::vector<std::string>& extra) {
    RunOptions options;
    options.env = extra;
    return runProgram(arguments[0], {arguments.begin() + 1, arguments.end()}, options);
}

class UnitForBenchmark {
  public:
    UnitForBenchmark() {
        directory_ = scratch_.path().string();
        unitEnv_ = {"GLOWSIM_DIR=" + directory_};
        started_ = runChild({GLOWSIM_PATH, "start"}, unitEnv_).exitStatus == 0;
        runEnv_ = {std::string("LD_PRELOAD=") + GLOWSIM_PRELOAD_PREFIX + INTERPOSER_PATH,
                   "GLOWSIM_SOCKET=" + directory_ + "/unit.sock"};
    }
    ~UnitForBenchmark() { runChild({GLOWSIM_PATH, "stop"}, unitEnv_); }
    bool started() const { return started_; }
    const std::vector<std::string>& runEnvironment() const { return runEnv_; }

  private:
    ScratchDirectory scratch_{"glowsim-bench"};
    std::string directory_;
    std::vector<std::string> unitEnv_;
    std::vector<std::string> runEnv_;
    bool started_ = false;
};

void GlowsignOnSimulatedUnit(benchmark::State& state) {
    static UnitForBenchmark unit;
    if (!unit.started()) {
        state.SkipWithError("glowsim did not start");
        return;
    }
    const long characters = state.range(0);
    const std::string text(static_cast<std::size_t>(characters), 'A');
    double wall = 0;
    double cpu = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        const ProgramRun run = runChild({GLOWSIGN_PATH, "1", text}, unit.runEnvironment());
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (run.exitStatus != 0) {
            state.SkipWithError("glowsign failed on the simulated unit");
            return;
        }
        state.SetIterationTime(seconds);
        wall += seconds;
        cpu += run.cpuSeconds;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["floor_s"] = floorSeconds(characters);
    state.counters["wall_s"] = wall / runs;
    state.counters["ratio"] = wall / runs / floorSeconds(characters);
    state.counters["cpu_s"] = cpu / runs;
}

BENCHMARK(GlowsignOnSimulatedUnit)
    ->Arg(1)
    ->Arg(512)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
