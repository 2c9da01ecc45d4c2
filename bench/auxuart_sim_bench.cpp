// How fast the auxuart module runs on the simulated unit, against the line
// time it simulates: the simulated unit (glowsim) must keep up with real
// time, so each benchmark reports x_realtime, simulated line time over the
// real time it took (above 1 keeps up).
//
//   BM_SendFrame     8,192 bytes written through the driver at speed code 10
//                    (57,600 bit/s), the caller retrying every 10 us of
//                    virtual time while the ring is full, until all have left
//                    the UART (about 1.42 s of line time)
//   BM_ReceiveBurst  256 bytes arriving back to back at 57,600 bit/s, each
//                    taken by the interrupt handler, then read in one call
#include <benchmark/benchmark.h>

#include <vector>

#include "glowsim/simulated_unit.h"

namespace {

constexpr unsigned kSetSpeed = XUART_SET_SPEED;
constexpr std::uint64_t kRetryNs = 10'000;

void runUntilQuiet(glowsim::SimulatedUnit& unit) {
    for (auto next = unit.hardware().nextEventTime(); next != sim::kNoEvent;
         next = unit.hardware().nextEventTime()) {
        unit.advanceTo(next);
    }
}

int openAtSpeedTen(glowsim::SimulatedUnit& unit) {
    if (unit.loadModule() != 0) return -1;
    const int fd = unit.open(0);
    int code = 10;
    if (fd < 0 || unit.ioctlInt(fd, kSetSpeed, code) != 0) return -1;
    return fd;
}

void BM_SendFrame(benchmark::State& state) {
    const std::vector<std::uint8_t> frame(8192, 0x5A);
    std::uint64_t lineNs = 0;
    std::size_t sent = 0;
    for (auto _ : state) {
        glowsim::SimulatedUnit unit;
        unit.hardware().uart(0).setTransmitSink([&](const sim::LineByte&) { ++sent; });
        const int fd = openAtSpeedTen(unit);
        const std::uint64_t start = unit.now();
        std::size_t offset = 0;
        while (fd >= 0 && offset < frame.size()) {
            const int n = unit.writeFrom(fd, std::span(frame).subspan(offset));
            if (n > 0) offset += static_cast<std::size_t>(n);
            unit.advanceBy(kRetryNs);
        }
        runUntilQuiet(unit);
        lineNs += unit.now() - start;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(sent));
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(lineNs) * 1e-9, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SendFrame)->Unit(benchmark::kMillisecond);

void BM_ReceiveBurst(benchmark::State& state) {
    std::uint64_t lineNs = 0;
    std::size_t received = 0;
    for (auto _ : state) {
        glowsim::SimulatedUnit unit;
        const int fd = openAtSpeedTen(unit);
        const std::uint64_t start = unit.now();
        sim::Uart16550& uart = unit.hardware().uart(0);
        for (int i = 0; i < 256; ++i) uart.receiveFromLine(static_cast<std::uint8_t>(i), 57600);
        runUntilQuiet(unit);
        lineNs += unit.now() - start;
        std::vector<std::uint8_t> buffer(256);
        const int n = unit.readInto(fd, buffer);
        if (n > 0) received += static_cast<std::size_t>(n);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(received));
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(lineNs) * 1e-9, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReceiveBurst)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
