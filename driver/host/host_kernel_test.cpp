// The host kernel's own services that stand for what the unit's kernel does
// to a driver: the platform delay, sleeps where other tasks run, and one
// open file held by two tasks. The machine is a minimal fixture: one
// register word, and interrupt 54 asserted from a set time until that word
// is written.
#include "driver/host/host_kernel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace {

using host::SleepPoint;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr std::uint64_t kAckRegister = 0xA0001000;
constexpr unsigned kIrq = 54;

class TimedLineMachine : public host::MachinePort {
  public:
    void assertAt(std::uint64_t ns) { assertAt_ = ns; }

    std::optional<std::uint16_t> read16(std::uint64_t address) override {
        if (address == kAckRegister) return 0;
        return std::nullopt;
    }
    bool write16(std::uint64_t address, std::uint16_t) override {
        if (address != kAckRegister) return false;
        assertAt_ = UINT64_MAX;
        return true;
    }
    std::uint64_t pendingInterrupts() override {
        return now_ >= assertAt_ ? std::uint64_t{1} << kIrq : 0;
    }
    std::uint64_t now() const override { return now_; }
    std::uint64_t nextEventTime() const override {
        return assertAt_ > now_ ? assertAt_ : UINT64_MAX;
    }
    void advanceTo(std::uint64_t ns) override { now_ = ns; }

  private:
    std::uint64_t assertAt_ = UINT64_MAX;
    std::uint64_t now_ = 0;
};

// The module data the kernel is told of; these tests load no module.
unsigned char moduleData[16];

struct HostKernelTest : ::testing::Test {
    TimedLineMachine machine;
    host::HostKernel kernel{machine, host::HostModule{"test", moduleData, sizeof moduleData, 99}};
};

std::vector<std::uint64_t> handledAt;
void acknowledgingHandler(int, void*, pt_regs*) {
    handledAt.push_back(host::HostKernel::current().now());
    host_reg_write16(kAckRegister, 1);
}

// udelay is a busy loop: time passes, and an interrupt that comes meanwhile
// waits while interrupts are off and is taken at once while they are on.
TEST_F(HostKernelTest, DelayRunsTheMachineOnAndInterruptsComeOnlyWhenEnabled) {
    handledAt.clear();
    ASSERT_EQ(request_irq(kIrq, acknowledgingHandler, HOST_SA_INTERRUPT, "test", nullptr), 0);

    machine.assertAt(50'000);
    host_local_irq_disable();
    host_udelay(100);
    EXPECT_EQ(kernel.now(), 100'000U);
    EXPECT_THAT(handledAt, IsEmpty());
    host_local_irq_enable();
    EXPECT_THAT(handledAt, ElementsAre(100'000U));

    // The handler's acknowledge took 1 us of the machine's time.
    const std::uint64_t start = kernel.now();
    ASSERT_EQ(start, 101'000U);
    machine.assertAt(150'000);
    host_udelay(100);
    EXPECT_GE(kernel.now(), start + 100'000);
    EXPECT_THAT(handledAt, ElementsAre(100'000U, 150'000U));
    EXPECT_THAT(kernel.violations(), IsEmpty());
}

// A user copy with interrupts on is a place where the task may sleep and
// others run; one with interrupts off is not (it is reported instead), and
// a copy made by the other tasks does not sleep again.
TEST_F(HostKernelTest, SleepHookRunsAtEachCopyWithInterruptsOn) {
    int value = 7;
    int copy = 0;
    kernel.userMemory().add(&value, sizeof value);
    std::vector<SleepPoint> points;
    kernel.setSleepHook([&](const SleepPoint& p) {
        points.push_back(p);
        int inner = 0;
        EXPECT_EQ(host_get_user(&inner, &value, sizeof value), 0);  // no second sleep
        EXPECT_EQ(inner, 7);
    });

    EXPECT_EQ(host_get_user(&copy, &value, sizeof value), 0);
    EXPECT_EQ(host_put_user(&copy, &value, sizeof value), 0);
    host_local_irq_disable();
    EXPECT_EQ(host_get_user(&copy, &value, sizeof value), 0);
    host_local_irq_enable();

    ASSERT_EQ(points.size(), 2U);
    EXPECT_EQ(points[0].kind, SleepPoint::Kind::userRead);
    EXPECT_EQ(points[0].userAddr, &value);
    EXPECT_EQ(points[0].bytes, sizeof value);
    EXPECT_EQ(points[0].index, 0U);
    EXPECT_EQ(points[1].kind, SleepPoint::Kind::userWrite);
    EXPECT_EQ(points[1].index, 1U);
    EXPECT_THAT(kernel.violations(), ElementsAre(HasSubstr("user memory read with interrupts")));
}

TEST_F(HostKernelTest, RequestAndFreeIrqAreSleepPoints) {
    std::vector<SleepPoint::Kind> kinds;
    kernel.setSleepHook([&](const SleepPoint& p) { kinds.push_back(p.kind); });
    ASSERT_EQ(request_irq(kIrq, acknowledgingHandler, HOST_SA_INTERRUPT, "test", nullptr), 0);
    free_irq(kIrq, nullptr);
    EXPECT_THAT(kinds, ElementsAre(SleepPoint::Kind::requestIrq, SleepPoint::Kind::freeIrq));
}

int opens = 0;
int releases = 0;
int countingOpen(inode*, file*) {
    ++opens;
    return 0;
}
int countingRelease(inode*, file*) {
    ++releases;
    return 0;
}

// After fork() both tasks hold the one open file: release comes with the
// last close only. The file is opened through the major the kernel was told.
TEST_F(HostKernelTest, SharedFileIsReleasedByItsLastHolder) {
    opens = releases = 0;
    file_operations fops{};
    fops.open = countingOpen;
    fops.release = countingRelease;
    ASSERT_EQ(register_chrdev(98, "other", &fops), 0);
    EXPECT_EQ(kernel.open(0), -19);  // nothing registered at the module's major
    ASSERT_EQ(register_chrdev(99, "module", &fops), 0);

    const int first = kernel.open(0);
    ASSERT_GE(first, 0);
    const int second = kernel.shareFile(first);
    ASSERT_GE(second, 0);
    EXPECT_NE(second, first);
    EXPECT_EQ(opens, 1);

    EXPECT_EQ(kernel.close(first), 0);
    EXPECT_EQ(releases, 0);
    EXPECT_FALSE(kernel.isOpen(first));
    EXPECT_TRUE(kernel.isOpen(second));
    EXPECT_EQ(kernel.close(second), 0);
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(kernel.shareFile(second), -22);
}

}  // namespace
