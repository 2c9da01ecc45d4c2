// Interrupts at every point: each scenario runs once to count its delivery
// points (register accesses and interrupt enables in process context), then
// once more per point with an event injected there (a byte arriving from the
// far end, or the transmitter taking the next byte). Whatever the moment,
// no byte may be lost, duplicated or reordered (apart from the defined ring
// overflow), the rings stay consistent and the unit sees no rule break.
#include <functional>

#include "driver/auxuart_test_support.h"

namespace auxuart_test {
namespace {

using glowsim::SimulatedUnit;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

struct Session {
    SimulatedUnit& unit;
    Bench& bench;
    int fd;
    std::vector<std::uint8_t> delivered;  // what the scenario's reads returned
};

using Step = std::function<void(Session&)>;
using Injection = std::function<void(SimulatedUnit&)>;

// The far end's byte arrives now (the time of its last bit is reached).
Injection byteArrives(std::uint8_t value) {
    return [value](SimulatedUnit& unit) {
        sim::Uart16550& uart = unit.hardware().uart(0);
        uart.receiveFromLine(value, uart.bitRate());
        unit.advanceTo(uart.nextEventTime());
    };
}

// The UART's next line event happens now (typically THR moving on).
void nextLineEvent(SimulatedUnit& unit) {
    const std::uint64_t next = unit.hardware().nextEventTime();
    if (next != sim::kNoEvent) unit.advanceTo(next);
}

void checkRings(SimulatedUnit& unit) {
    const xuart_channel& c = unit.channel(0);
    EXPECT_TRUE(ringConsistent(c.rx_in, c.rx_out, c.rx_count)) << "receive ring";
    EXPECT_TRUE(ringConsistent(c.tx_in, c.tx_out, c.tx_count)) << "transmit ring";
}

// setUp runs before points are counted; scenario is what is interrupted;
// check sees the run after the line has gone quiet. Without an injection the
// scenario only counts its points. Returns the point count.
std::uint64_t runScenario(const Step& setUp, const Step& scenario, const Injection* inject,
                          std::uint64_t injectAt, const Step* check) {
    SimulatedUnit unit;
    Bench bench(unit);
    EXPECT_EQ(unit.loadModule(), 0);
    Session run{unit, bench, unit.open(0), {}};
    EXPECT_GE(run.fd, 0);
    setUp(run);
    bool injected = false;
    unit.setPointHook([&](std::uint64_t point) {
        if (inject != nullptr && point == injectAt) {
            injected = true;
            (*inject)(unit);
        }
    });
    scenario(run);
    const std::uint64_t points = unit.pointCount();
    unit.setPointHook(nullptr);
    bench.runUntilQuiet();
    if (check != nullptr) {
        EXPECT_TRUE(injected);
        (*check)(run);
    }
    checkRings(unit);
    EXPECT_THAT(unit.violations(), IsEmpty());
    return points;
}

std::uint64_t atEveryPoint(const Step& setUp, const Step& scenario, const Injection& inject,
                           const Step& check) {
    const std::uint64_t points = runScenario(setUp, scenario, nullptr, 0, nullptr);
    EXPECT_GT(points, 0U);
    for (std::uint64_t k = 0; k < points; ++k) {
        SCOPED_TRACE("event at delivery point " + std::to_string(k));
        runScenario(setUp, scenario, &inject, k, &check);
    }
    return points;
}

void readInto(Session& r, std::uint32_t count) {
    std::vector<std::uint8_t> got;
    const int n = r.bench.readAll(r.fd, got, count);
    EXPECT_TRUE(n == -1 || (n >= 0 && static_cast<std::uint32_t>(n) <= count)) << n;
    r.delivered.insert(r.delivered.end(), got.begin(), got.end());
}

void readRest(Session& r) {
    while (r.unit.channel(0).rx_count > 0 || r.unit.hardware().uart(0).lineStatus() & 1) {
        readInto(r, 256);
    }
}

TEST(InterruptAtEveryPoint, ReadsWhileByteArrives) {
    atEveryPoint([](Session& r) { r.bench.farEndSends(0, sequence(1, 6)); },
                 [](Session& r) {
                     readInto(r, 3);
                     readInto(r, 0);
                     readInto(r, 10);
                     readInto(r, 10);
                 },
                 byteArrives(0x80),
                 [](Session& r) {
                     readRest(r);
                     std::vector<std::uint8_t> expected = sequence(1, 6);
                     expected.push_back(0x80);
                     EXPECT_THAT(r.delivered, ElementsAreArray(expected));
                 });
}

TEST(InterruptAtEveryPoint, FullRingReadWhileByteArrives) {
    const std::uint64_t points = atEveryPoint(
        [](Session& r) { r.bench.farEndSends(0, sequence(1, 256)); },
        [](Session& r) { readInto(r, 256); }, byteArrives(0xEE),
        [](Session& r) {
            readRest(r);
            // Only the oldest byte may go, and only if it was still in the
            // ring when the ring overflowed.
            std::vector<std::uint8_t> full = sequence(1, 256);
            full.push_back(0xEE);
            if (r.delivered.size() == full.size()) {
                EXPECT_THAT(r.delivered, ElementsAreArray(full));
            } else {
                EXPECT_THAT(r.delivered, ElementsAreArray(full.begin() + 1, full.end()));
            }
        });
    EXPECT_GT(points, 256U);
}

TEST(InterruptAtEveryPoint, WritesWhileTransmitterMovesOn) {
    atEveryPoint(
        [](Session& r) {
            int code = 10;
            EXPECT_EQ(r.unit.ioctlInt(r.fd, kSetSpeed, code), 0);
        },
        [](Session& r) {
            EXPECT_EQ(r.unit.writeFrom(r.fd, sequence(1, 20)), 20);
            EXPECT_EQ(r.unit.writeFrom(r.fd, sequence(21, 30)), 10);
            EXPECT_EQ(r.unit.writeFrom(r.fd, {}), 0);
        },
        nextLineEvent,
        [](Session& r) {
            EXPECT_THAT(r.bench.sent[0], ElementsAreArray(sequence(1, 30)));
            EXPECT_EQ(r.unit.hardware().uart(0).ier(), 0x01);
            EXPECT_EQ(r.unit.channel(0).tx_count, 0);
        });
}

TEST(InterruptAtEveryPoint, WritesWhileByteArrives) {
    atEveryPoint([](Session&) {},
                 [](Session& r) {
                     EXPECT_EQ(r.unit.writeFrom(r.fd, sequence(1, 12)), 12);
                     readInto(r, 4);
                     EXPECT_EQ(r.unit.writeFrom(r.fd, sequence(13, 16)), 4);
                 },
                 byteArrives(0x99),
                 [](Session& r) {
                     readRest(r);
                     EXPECT_THAT(r.delivered, ElementsAreArray({0x99}));
                     EXPECT_THAT(r.bench.sent[0], ElementsAreArray(sequence(1, 16)));
                 });
}

TEST(InterruptAtEveryPoint, ControlRequestsWhileByteArrives) {
    atEveryPoint([](Session&) {},
                 [](Session& r) {
                     int value = 10;
                     EXPECT_EQ(r.unit.ioctlInt(r.fd, kSetSpeed, value), 0);
                     EXPECT_EQ(r.unit.ioctlInt(r.fd, kShowDivisor, value), 0);
                     EXPECT_EQ(value, 10);
                     const int waiting = r.unit.ioctlInt(r.fd, kBytesWaiting, value);
                     EXPECT_EQ(waiting, value);
                 },
                 byteArrives(0xC3),
                 [](Session& r) {
                     // Had the handler run with the divisor latch open, it would
                     // have taken the latch for data or written IER into it.
                     EXPECT_EQ(r.unit.hardware().uart(0).divisor(), 16);
                     EXPECT_EQ(r.unit.hardware().uart(0).lcr(), 0x03);
                     readRest(r);
                     EXPECT_THAT(r.delivered, ElementsAreArray({0xC3}));
                 });
}

TEST(InterruptAtEveryPoint, ReopenWhileByteArrives) {
    atEveryPoint([](Session& r) { EXPECT_EQ(r.unit.close(r.fd), 0); },
                 [](Session& r) { r.fd = r.unit.open(0); }, byteArrives(0x3C),
                 [](Session& r) {
                     ASSERT_GE(r.fd, 0);
                     EXPECT_EQ(r.unit.hardware().uart(0).ier(), 0x01);
                     readRest(r);
                     EXPECT_THAT(r.delivered, ElementsAreArray({0x3C}));
                 });
}

}  // namespace
}  // namespace auxuart_test
