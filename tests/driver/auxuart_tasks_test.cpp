// The module among other tasks: a task that sleeps inside it (a user copy
// that meets a page not present, request_irq and free_irq) while another
// runs, two tasks on one open file, and one point opening and closing while
// the other transfers.
#include <algorithm>

#include "tests/driver/auxuart_test_support.h"

namespace auxuart_test {
namespace {

using host::SleepPoint;
using ::testing::ElementsAreArray;

using SharedFile = OpenChannel<0>;

// Bytes a, a+1, ... (mod 256), count of them.
std::vector<std::uint8_t> numbered(int first, int count) {
    return sequence(first, first + count - 1);
}

// Writes until the channel takes nothing more; returns what it took, in order.
std::vector<std::uint8_t> fillTransmitRing(glowsim::SimulatedUnit& unit, int fileId) {
    std::vector<std::uint8_t> taken;
    for (int first = 1;; first += 64) {
        const std::vector<std::uint8_t> chunk = numbered(first, 64);
        const int n = unit.writeFrom(fileId, chunk);
        if (n <= 0) return taken;
        taken.insert(taken.end(), chunk.begin(), chunk.begin() + n);
    }
}

// After fork(), two tasks write through one open file. The first sleeps in
// the fetch of one of its bytes (a page fault) after testing for room; the
// other fills the ring meanwhile. The first must test again before it
// stores: nothing overwritten, nothing sent twice, nothing beyond 256.
class SleepingWriter : public SharedFile, public ::testing::WithParamInterface<int> {};

TEST_P(SleepingWriter, RingFilledMeanwhileTakesNothingMore) {
    const int sleepsAtByte = GetParam();
    const int otherTask = unit.shareFile(fd);
    ASSERT_GE(otherTask, 0);
    std::vector<std::uint8_t> otherTook;
    unit.setSleepHook([&](const SleepPoint& p) {
        if (p.kind == SleepPoint::Kind::userRead &&
            p.index == static_cast<unsigned>(sleepsAtByte)) {
            otherTook = fillTransmitRing(unit, otherTask);
        }
    });

    const std::vector<std::uint8_t> mine = numbered(0xA0, 10);
    const int took = unit.writeFrom(fd, mine);
    unit.setSleepHook(nullptr);
    ASSERT_FALSE(otherTook.empty());
    EXPECT_GE(took, sleepsAtByte);
    EXPECT_TRUE(ringConsistent(channel(0).tx_in, channel(0).tx_out, channel(0).tx_count));

    // On the line: what this task queued before it slept, the other task's
    // bytes, then whatever of the rest this task still found room for.
    std::vector<std::uint8_t> expected(mine.begin(), mine.begin() + sleepsAtByte);
    expected.insert(expected.end(), otherTook.begin(), otherTook.end());
    expected.insert(expected.end(), mine.begin() + sleepsAtByte, mine.begin() + took);
    bench.runUntilQuiet();
    EXPECT_THAT(bench.sent[0], ElementsAreArray(expected));

    EXPECT_EQ(unit.close(otherTask), 0);
    EXPECT_EQ(channel(0).open_count, 1);  // the first task still holds the file
}

INSTANTIATE_TEST_SUITE_P(FirstOrLaterByte, SleepingWriter, ::testing::Values(0, 5));

// The other task's close releases the channel only with the last holder.
TEST_F(SharedFile, ReleaseRunsWhenTheLastHolderCloses) {
    const int otherTask = unit.shareFile(fd);
    ASSERT_EQ(unit.close(fd), 0);
    EXPECT_EQ(channel(0).open_count, 1);
    EXPECT_NE(unit.irqRegistration(54), nullptr);
    ASSERT_EQ(unit.close(otherTask), 0);
    EXPECT_EQ(channel(0).open_count, 0);
    EXPECT_EQ(unit.irqRegistration(54), nullptr);
}

// While close sleeps in free_irq, another task opens the same point: it is
// still open, so the open is refused as busy, and after the close it works.
TEST_F(LoadedUnit, OpenDuringCloseFindsThePointBusy) {
    const int fd = openChannel(0);
    int openedMeanwhile = 0;
    unit.setSleepHook([&](const SleepPoint& p) {
        if (p.kind == SleepPoint::Kind::freeIrq) openedMeanwhile = unit.open(0);
    });
    EXPECT_EQ(unit.close(fd), 0);
    unit.setSleepHook(nullptr);
    EXPECT_EQ(openedMeanwhile, -149);
    EXPECT_EQ(channel(0).open_count, 0);
    EXPECT_EQ(unit.irqRegistration(54), nullptr);

    const int again = openChannel(0);
    bench.farEndSends(0, {0x31});
    std::vector<std::uint8_t> got;
    EXPECT_EQ(bench.readAll(again, got, 4), 1);
    EXPECT_EQ(unit.close(again), 0);
}

// 57,600 bit/s: a character time of 173.6 us, all the time one 16450 receive
// register gives the driver.
constexpr std::uint64_t kCharacterNs = 173'612;

// Point 2 receives two bytes back to back; point 1 opens while the first is
// on the line, so that its open spans the end of both. The UART keeps one
// byte: the handler of point 2 must run between them.
TEST_F(LoadedUnit, OpeningOnePointLosesNothingTheOtherReceives) {
    const int second = openChannel(1);
    int code = 10;
    ASSERT_EQ(unit.ioctlInt(second, kSetSpeed, code), 0);
    sim::Uart16550& uart = unit.hardware().uart(1);
    uart.receiveFromLine(0x41, uart.bitRate());
    uart.receiveFromLine(0x42, uart.bitRate());
    unit.advanceBy(kCharacterNs / 2);

    const int first = openChannel(0);
    bench.runUntilQuiet();
    EXPECT_EQ(uart.overrunCount(), 0U);
    std::vector<std::uint8_t> got;
    EXPECT_EQ(bench.readAll(second, got, 4), 2);
    EXPECT_THAT(got, ElementsAreArray({0x41, 0x42}));
    EXPECT_EQ(unit.close(first), 0);
    EXPECT_EQ(unit.close(second), 0);
}

// Both points transfer at once, each in both directions (the far end sends
// back to back at 57,600 bit/s while the driver sends); each point runs three
// transfers, point 2 half a transfer behind, so that every open and close but
// the very first and the very last falls while the other point transfers.
// Nothing may be lost, doubled or reordered on either point.
struct PointRun {
    int fd = -1;
    int transfersDone = 0;
    std::uint64_t startAt = 0;
    std::vector<std::uint8_t> toSend;    // this transfer's bytes, both ways
    std::size_t written = 0;             // of toSend, taken by the driver
    std::size_t sentBefore = 0;          // line bytes before this transfer
    std::vector<std::uint8_t> received;  // read this transfer
};

TEST_F(LoadedUnit, BothPointsTransferWhileTheOtherOpensAndCloses) {
    constexpr int kTransfers = 3;
    constexpr int kBytes = 200;
    constexpr std::uint64_t kPollNs = 100'000;
    const std::uint64_t transferNs = kBytes * kCharacterNs;

    PointRun run[2];
    run[1].startAt = transferNs / 2;
    // When each point opened or closed, and when each was transferring.
    std::vector<std::uint64_t> edges[2];
    std::vector<std::pair<std::uint64_t, std::uint64_t>> busy[2];

    for (int guard = 0; guard < 100000; ++guard) {
        if (run[0].transfersDone == kTransfers && run[1].transfersDone == kTransfers) break;
        for (unsigned p = 0; p < 2; ++p) {
            PointRun& r = run[p];
            if (r.transfersDone == kTransfers || unit.now() < r.startAt) continue;
            if (r.fd < 0) {
                edges[p].push_back(unit.now());
                r.fd = openChannel(p);
                ASSERT_GE(r.fd, 0);
                int code = 10;
                ASSERT_EQ(unit.ioctlInt(r.fd, kSetSpeed, code), 0);
                r.toSend = numbered(p * 100 + r.transfersDone * 7 + 1, kBytes);
                r.written = 0;
                r.received.clear();
                r.sentBefore = bench.sent[p].size();
                sim::Uart16550& uart = unit.hardware().uart(p);
                for (std::uint8_t b : r.toSend) uart.receiveFromLine(b, uart.bitRate());
                busy[p].push_back({unit.now(), 0});
            }
            if (r.written < r.toSend.size()) {
                const std::span<const std::uint8_t> rest(r.toSend.data() + r.written,
                                                         r.toSend.size() - r.written);
                const int n = unit.writeFrom(r.fd, rest);
                ASSERT_GE(n, 0);
                r.written += static_cast<std::size_t>(n);
            }
            int waiting = 0;
            ASSERT_GE(unit.ioctlInt(r.fd, kBytesWaiting, waiting), 0);
            if (waiting > 0) {
                ASSERT_EQ(bench.readAll(r.fd, r.received, 256), waiting);
            }
            const bool allSent = bench.sent[p].size() - r.sentBefore == r.toSend.size();
            if (r.received.size() == r.toSend.size() && allSent) {
                ASSERT_THAT(r.received, ElementsAreArray(r.toSend)) << "point " << p + 1;
                busy[p].back().second = unit.now();
                edges[p].push_back(unit.now());
                ASSERT_EQ(unit.close(r.fd), 0);
                r.fd = -1;
                ++r.transfersDone;
            }
        }
        unit.advanceBy(kPollNs);
    }
    ASSERT_EQ(run[0].transfersDone, kTransfers);
    ASSERT_EQ(run[1].transfersDone, kTransfers);

    for (unsigned p = 0; p < 2; ++p) {
        EXPECT_EQ(unit.hardware().uart(p).overrunCount(), 0U) << "point " << p + 1;
        std::vector<std::uint8_t> expected;
        for (int t = 0; t < kTransfers; ++t) {
            const std::vector<std::uint8_t> bytes = numbered(p * 100 + t * 7 + 1, kBytes);
            expected.insert(expected.end(), bytes.begin(), bytes.end());
        }
        EXPECT_THAT(bench.sent[p], ElementsAreArray(expected)) << "point " << p + 1;
    }
    // By construction, not by luck: every open and close of one point but
    // point 1's first open and point 2's last close fell inside a transfer of
    // the other.
    auto insideTransferOf = [&](unsigned other, std::uint64_t t) {
        return std::any_of(busy[other].begin(), busy[other].end(),
                           [t](const auto& span) { return span.first < t && t < span.second; });
    };
    for (unsigned p = 0; p < 2; ++p) {
        for (std::size_t i = 0; i < edges[p].size(); ++i) {
            const bool exempt = (p == 0 && i == 0) || (p == 1 && i + 1 == edges[p].size());
            if (!exempt) {
                EXPECT_TRUE(insideTransferOf(1 - p, edges[p][i])) << p << " " << i;
            }
        }
    }
}

}  // namespace
}  // namespace auxuart_test
