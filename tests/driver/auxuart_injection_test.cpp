// Interrupts at every point: each scenario runs once to count its delivery
// points (register accesses, the handler's own included, and interrupt
// enables), then once more per point with an event injected there (a byte
// arriving from the far end, or the UART's next line event). The GPIO lines
// are rising-edge triggered, as the module sets them at load, and time runs
// inside the handler and inside interrupts-off sections, so events land
// there too. Whatever the moment, no byte may be lost, duplicated or
// reordered, apart from the defined ring overflow and the characters the
// UART itself destroys by overrun; the rings stay consistent, the
// transmitter never stalls, and the unit sees no rule break.
#include <algorithm>
#include <functional>

#include "tests/driver/auxuart_test_support.h"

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
    std::vector<std::uint8_t> arrivals;   // what the far end sent, in line order
};

using Step = std::function<void(Session&)>;
using Injection = std::function<void(Session&)>;

// The far end puts bytes on the line behind those already on it, at the
// UART's present rate; they complete as the unit's time runs.
void farEndQueues(Session& r, const std::vector<std::uint8_t>& bytes) {
    sim::Uart16550& uart = r.unit.hardware().uart(0);
    for (std::uint8_t b : bytes) {
        uart.receiveFromLine(b, uart.bitRate());
        r.arrivals.push_back(b);
    }
}

// The UART's next line event happens now: a byte completes, or the
// transmitter moves on.
void nextLineEvent(Session& r) {
    const std::uint64_t next = r.unit.hardware().nextEventTime();
    if (next != sim::kNoEvent) r.unit.advanceTo(next);
}

// The far end sends a byte and the line's next event happens now (with
// nothing else on the line, that is this byte completing).
Injection byteArrives(std::uint8_t value) {
    return [value](Session& r) {
        farEndQueues(r, {value});
        nextLineEvent(r);
    };
}

// What the reads delivered is what the far end sent, in order, less only the
// characters the UART destroyed by overrun.
void expectArrivalsLessOverruns(const Session& r) {
    std::size_t matched = 0;
    for (std::uint8_t b : r.arrivals) {
        if (matched < r.delivered.size() && r.delivered[matched] == b) ++matched;
    }
    EXPECT_EQ(matched, r.delivered.size()) << "delivered " << ::testing::PrintToString(r.delivered)
                                           << " of " << ::testing::PrintToString(r.arrivals);
    EXPECT_EQ(r.arrivals.size() - r.delivered.size(), r.unit.hardware().uart(0).overrunCount())
        << "delivered " << ::testing::PrintToString(r.delivered) << " of "
        << ::testing::PrintToString(r.arrivals);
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
    Session run{unit, bench, unit.open(0), {}, {}};
    EXPECT_GE(run.fd, 0);
    setUp(run);
    bool injected = false;
    unit.setPointHook([&](std::uint64_t point) {
        if (inject != nullptr && point == injectAt) {
            injected = true;
            (*inject)(run);
        }
    });
    scenario(run);
    const std::uint64_t points = unit.pointCount();
    unit.setPointHook(nullptr);
    bench.runUntilQuiet();
    if (unit.channel(0).open_count > 0) {
        // With the line quiet the handler has served everything, without
        // help from a read that drains the UART (the display command polls
        // the bytes-waiting count first).
        const sim::Uart16550& uart = unit.hardware().uart(0);
        EXPECT_EQ(uart.lineStatus() & 0x01, 0) << "a received byte was left in RBR";
        EXPECT_FALSE(uart.interruptAsserted()) << "an interrupt source was left unserved";
    }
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

// Open starts empty: a byte that completes before open has cleared the
// UART is discarded, one that completes after it is delivered. Which of the
// two a point gives may change only once, from discarded to delivered.
TEST(InterruptAtEveryPoint, ReopenWhileByteArrives) {
    std::vector<bool> deliveredAt;
    const Step setUp = [](Session& r) { EXPECT_EQ(r.unit.close(r.fd), 0); };
    const Step scenario = [](Session& r) { r.fd = r.unit.open(0); };
    const Step check = [&deliveredAt](Session& r) {
        ASSERT_GE(r.fd, 0);
        EXPECT_EQ(r.unit.hardware().uart(0).ier(), 0x01);
        readRest(r);
        if (r.delivered.empty()) {
            deliveredAt.push_back(false);
        } else {
            EXPECT_THAT(r.delivered, ElementsAreArray({0x3C}));
            deliveredAt.push_back(true);
        }
    };
    atEveryPoint(setUp, scenario, byteArrives(0x3C), check);
    ASSERT_FALSE(deliveredAt.empty());
    EXPECT_FALSE(deliveredAt.front());  // before open read RBR
    EXPECT_TRUE(deliveredAt.back());    // after
    EXPECT_TRUE(std::is_sorted(deliveredAt.begin(), deliveredAt.end()))
        << ::testing::PrintToString(deliveredAt);
}

// A byte that arrives while the channel closes, or while it is closed, is
// left in the UART (and may latch the GPIO status bit): the next open must
// not deliver it, and no line may stay pending without a handler.
TEST(InterruptAtEveryPoint, ReopenAfterByteArrivedAtCloseStartsEmpty) {
    const Step setUp = [](Session&) {};
    const Step scenario = [](Session& r) { EXPECT_EQ(r.unit.close(r.fd), 0); };
    const Step reopenStartsEmpty = [](Session& r) {
        r.fd = r.unit.open(0);
        ASSERT_GE(r.fd, 0);
        EXPECT_EQ(r.unit.channel(0).rx_count, 0);
        std::vector<std::uint8_t> got;
        EXPECT_EQ(r.bench.readAll(r.fd, got, 8), -1);
        EXPECT_EQ(r.unit.hardware().gpio().peek(sim::GpioUnit::kIntStatus) & 0x4000, 0);
        // The reopened channel receives what comes next.
        r.bench.farEndSends(0, {0x42});
        EXPECT_EQ(r.bench.readAll(r.fd, got, 8), 1);
        EXPECT_THAT(got, ElementsAreArray({0x42}));
    };
    atEveryPoint(setUp, scenario, byteArrives(0x3C), reopenStartsEmpty);
    // And a byte that arrives after close, before the next open.
    const Step closeThenByte = [](Session& r) {
        EXPECT_EQ(r.unit.close(r.fd), 0);
        byteArrives(0x3C)(r);
    };
    SimulatedUnit unit;
    Bench bench(unit);
    ASSERT_EQ(unit.loadModule(), 0);
    Session run{unit, bench, unit.open(0), {}, {}};
    closeThenByte(run);
    reopenStartsEmpty(run);
    EXPECT_THAT(unit.violations(), IsEmpty());
}

// The same sequences while a stream of bytes arrives at 57,600 bit/s and the
// unit's time runs, so that the handler runs inside the scenario and events
// land between its own register accesses.
void atSpeedTen(Session& r) {
    int code = 10;
    EXPECT_EQ(r.unit.ioctlInt(r.fd, kSetSpeed, code), 0);
}

std::vector<std::uint8_t> stream(std::uint8_t first, int count) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < count; ++i) bytes.push_back(static_cast<std::uint8_t>(first + i));
    return bytes;
}

TEST(InterruptAtEveryPoint, ReadsWhileStreamArrives) {
    const std::uint64_t points = atEveryPoint(
        [](Session& r) {
            atSpeedTen(r);
            farEndQueues(r, stream(0x10, 6));
        },
        [](Session& r) {
            readInto(r, 3);
            r.bench.runUntilQuiet();  // the stream arrives, served by interrupt
            readInto(r, 4);
            readInto(r, 10);
        },
        byteArrives(0x80),
        [](Session& r) {
            readRest(r);
            expectArrivalsLessOverruns(r);
        });
    EXPECT_GT(points, 6U * 7U);  // the handler's accesses for six bytes are points
}

// Received data and transmit-empty pending together, and edges between the
// handler's accesses: every byte still leaves, and every byte arrives.
TEST(InterruptAtEveryPoint, WritesWhileStreamArrives) {
    const Step setUp = [](Session& r) {
        atSpeedTen(r);
        farEndQueues(r, stream(0x40, 4));
    };
    const Step scenario = [](Session& r) {
        EXPECT_EQ(r.unit.writeFrom(r.fd, sequence(1, 16)), 16);
        readInto(r, 4);
        EXPECT_EQ(r.unit.writeFrom(r.fd, sequence(17, 20)), 4);
        r.bench.runUntilQuiet();
    };
    const Step check = [](Session& r) {
        EXPECT_THAT(r.bench.sent[0], ElementsAreArray(sequence(1, 20)));
        EXPECT_EQ(r.unit.hardware().uart(0).ier(), 0x01);
        EXPECT_EQ(r.unit.channel(0).tx_count, 0);
        readRest(r);
        expectArrivalsLessOverruns(r);
    };
    for (const Injection& inject : {Injection(nextLineEvent), byteArrives(0x80)}) {
        atEveryPoint(setUp, scenario, inject, check);
    }
}

TEST(InterruptAtEveryPoint, ControlRequestsWhileStreamArrives) {
    atEveryPoint(
        [](Session& r) {
            atSpeedTen(r);
            farEndQueues(r, stream(0x60, 3));
        },
        [](Session& r) {
            int value = 10;
            EXPECT_EQ(r.unit.ioctlInt(r.fd, kSetSpeed, value), 0);
            EXPECT_EQ(r.unit.ioctlInt(r.fd, kShowDivisor, value), 0);
            EXPECT_EQ(value, 10);
            r.bench.runUntilQuiet();
            const int waiting = r.unit.ioctlInt(r.fd, kBytesWaiting, value);
            EXPECT_EQ(waiting, value);
        },
        byteArrives(0xC3),
        [](Session& r) {
            EXPECT_EQ(r.unit.hardware().uart(0).divisor(), 16);
            EXPECT_EQ(r.unit.hardware().uart(0).lcr(), 0x03);
            readRest(r);
            expectArrivalsLessOverruns(r);
        });
}

// A reopen, then a stream: the injected byte may be dropped only by the open
// (before it cleared the UART), and only up to some point.
TEST(InterruptAtEveryPoint, ReopenThenStreamArrives) {
    std::vector<bool> deliveredAt;
    const Step setUp = [](Session& r) { EXPECT_EQ(r.unit.close(r.fd), 0); };
    const Step scenario = [](Session& r) {
        r.fd = r.unit.open(0);
        atSpeedTen(r);
        farEndQueues(r, stream(0x20, 3));
        r.bench.runUntilQuiet();
    };
    const Step check = [&deliveredAt](Session& r) {
        ASSERT_GE(r.fd, 0);
        readRest(r);
        const bool delivered =
            std::find(r.delivered.begin(), r.delivered.end(), 0x3C) != r.delivered.end();
        deliveredAt.push_back(delivered);
        if (!delivered) {
            // Dropped by the open: it must have come before the stream.
            ASSERT_FALSE(r.arrivals.empty());
            EXPECT_EQ(r.arrivals.front(), 0x3C);
            r.arrivals.erase(r.arrivals.begin());
        }
        expectArrivalsLessOverruns(r);
    };
    atEveryPoint(setUp, scenario, byteArrives(0x3C), check);
    ASSERT_FALSE(deliveredAt.empty());
    EXPECT_FALSE(deliveredAt.front());
    EXPECT_TRUE(deliveredAt.back());
    EXPECT_TRUE(std::is_sorted(deliveredAt.begin(), deliveredAt.end()))
        << ::testing::PrintToString(deliveredAt);
}

}  // namespace
}  // namespace auxuart_test
