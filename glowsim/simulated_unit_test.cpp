// The simulated unit's own checks: each rule break the module could commit
// is reported, and interrupts arrive only where and when they may.
#include "glowsim/simulated_unit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace glowsim {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// One rule break: act commits it, and reported is a substring the single recorded violation must
// contain.
struct RuleBreak {
    const char* name;
    std::function<void()> act;  // runs with the unit bound, process context
    const char* reported;
};

class Violations : public ::testing::TestWithParam<RuleBreak> {};

TEST_P(Violations, AreReported) {
    // A fresh unit per case, since only one may exist at a time.
    SimulatedUnit unit;
    GetParam().act();
    // Exactly one violation is expected, so each act must commit one break and nothing else.
    ASSERT_EQ(unit.violations().size(), 1U);
    EXPECT_THAT(unit.violations()[0], HasSubstr(GetParam().reported));
}

int byteOnStack = 0;

// The name lambda turns each RuleBreak name into the test's name.
INSTANTIATE_TEST_SUITE_P(
    Cases, Violations,
    ::testing::Values(
        RuleBreak{"NestedDisable",
                  [] {
                      // The second disable is the nested one.
                      host_local_irq_disable();
                      host_local_irq_disable();
                      host_local_irq_enable();
                  },
                  "nested"},
        RuleBreak{"EnableWhenEnabled", [] { host_local_irq_enable(); }, "already enabled"},
        RuleBreak{"UnmappedRead", [] { host_reg_read16(0xBD000000); }, "unmapped"},
        RuleBreak{"UnmappedWrite", [] { host_reg_write16(0xAB000400, 1); }, "unmapped"},
        RuleBreak{"OddAddress", [] { host_reg_read16(0xAB000303); }, "odd"},
        RuleBreak{"UserCopyWithInterruptsOff",
                  [] {
                      // byteOnStack is registered as user memory, so the copy is legal and the
                      // only break is the disabled interrupts.
                      SimulatedUnit::current().userMemory().add(&byteOnStack, sizeof byteOnStack);
                      int value = 0;
                      host_local_irq_disable();
                      host_get_user(&value, &byteOnStack, sizeof value);
                      host_local_irq_enable();
                  },
                  "interrupts disabled"}),
    [](const auto& info) { return std::string(info.param.name); });

// A module stand-in whose open leaves interrupts off or enables them in its
// handler, registered as a character device like the real one.
int openLeavingInterruptsOff(inode*, file*) {
    host_local_irq_disable();
    return 0;
}

TEST(SimulatedUnitChecks, ReturningWithInterruptsOffIsReported) {
    SimulatedUnit unit;
    file_operations fops{};
    fops.open = openLeavingInterruptsOff;
    ASSERT_EQ(register_chrdev(99, "auxuart", &fops), 0);
    // Open still succeeds; the unit records the break, and interrupts are expected to be enabled
    // afterwards.
    EXPECT_GE(unit.open(0), 0);
    EXPECT_THAT(unit.violations(), ElementsAre(HasSubstr("returned from the module")));
    EXPECT_TRUE(unit.interruptsEnabled());
}

int handlerRuns = 0;
void enablingHandler(int, void*, pt_regs*) {
    ++handlerRuns;
    host_local_irq_enable();
    host_reg_read16(0xBE000004);           // IIR: clears the THR-empty source
    host_reg_write16(0xAB000314, 0x4000);  // acknowledged at the GPIO unit
}

// Without the GPIO acknowledge the line stays pending, so the handler runs again and again until
// the unit calls it a storm.
void forgetfulHandler(int, void*, pt_regs*) {
    ++handlerRuns;
    host_reg_read16(0xBE000004);  // source cleared, GPIO status never acknowledged
}

TEST(SimulatedUnitChecks, HandlerThatNeverAcknowledgesIsReportedAsStorm) {
    SimulatedUnit unit;
    unit.hardware().gpio().poke(sim::GpioUnit::kIntEnable, 0x4000);
    ASSERT_EQ(request_irq(54, forgetfulHandler, HOST_SA_INTERRUPT, "test", nullptr), 0);
    handlerRuns = 0;
    host_reg_write16(0xBE000008, 0x08);
    host_reg_write16(0xBE000002, 0x02);
    host_reg_read16(0xBE00000A);  // the next point delivers
    EXPECT_GT(handlerRuns, 1);
    EXPECT_THAT(unit.violations(), ElementsAre(HasSubstr("interrupt storm")));
}

TEST(SimulatedUnitChecks, InterruptArrivesOnlyWhenEnabledAndReportsEnableInHandler) {
    SimulatedUnit unit;
    sim::GpioUnit& gpio = unit.hardware().gpio();
    gpio.poke(sim::GpioUnit::kIntEnable, 0x4000);
    ASSERT_EQ(request_irq(54, enablingHandler, HOST_SA_INTERRUPT, "test", nullptr), 0);
    handlerRuns = 0;

    // With interrupts off the raised line must wait; the enable then delivers it exactly once.
    host_local_irq_disable();
    host_reg_write16(0xBE000008, 0x08);  // OUT2
    host_reg_write16(0xBE000002, 0x02);  // THR empty interrupt: the line rises
    host_reg_read16(0xBE00000A);         // a point, but interrupts are off
    EXPECT_EQ(handlerRuns, 0);
    host_local_irq_enable();  // delivered here
    EXPECT_EQ(handlerRuns, 1);
    EXPECT_THAT(unit.violations(), ElementsAre(HasSubstr("inside an interrupt handler")));
    EXPECT_TRUE(unit.interruptsEnabled());
    EXPECT_FALSE(unit.inInterrupt());
}

TEST(SimulatedUnitChecks, MaskedLineIsNotDelivered) {
    SimulatedUnit unit;
    sim::GpioUnit& gpio = unit.hardware().gpio();
    gpio.poke(sim::GpioUnit::kIntEnable, 0x4000);
    // The line is enabled and masked at once: it rises, but no handler runs and nothing is
    // reported.
    gpio.poke(sim::GpioUnit::kIntMask, 0x4000);
    ASSERT_EQ(request_irq(54, enablingHandler, HOST_SA_INTERRUPT, "test", nullptr), 0);
    handlerRuns = 0;
    host_reg_write16(0xBE000008, 0x08);
    host_reg_write16(0xBE000002, 0x02);
    host_reg_read16(0xBE00000A);
    EXPECT_EQ(handlerRuns, 0);
    EXPECT_THAT(unit.violations(), IsEmpty());
}

TEST(SimulatedUnitChecks, PointHookCountsRegisterAccessesAndEnables) {
    SimulatedUnit unit;
    std::vector<std::uint64_t> seen;
    unit.setPointHook([&](std::uint64_t k) { seen.push_back(k); });
    host_reg_read16(0xAA000000);
    host_local_irq_disable();
    host_reg_read16(0xAA000000);
    host_local_irq_enable();
    // The disable is not a point: two reads and one enable give indexes 0, 1 and 2 and a count of
    // 3.
    EXPECT_THAT(seen, ElementsAre(0, 1, 2));
    EXPECT_EQ(unit.pointCount(), 3U);
}

TEST(SimulatedUnitChecks, KernelServicesBehaveAsTheModuleExpects) {
    SimulatedUnit unit;
    file_operations fops{};
    EXPECT_EQ(register_chrdev(99, "auxuart", &fops), 0);
    // Major 99 is already taken, so another name is refused with -16.
    EXPECT_EQ(register_chrdev(99, "other", &fops), -16);
    // Unregistering under the wrong name is refused and leaves the registration in place, so the
    // next call succeeds.
    EXPECT_EQ(unregister_chrdev(99, "other"), -22);
    EXPECT_EQ(unregister_chrdev(99, "auxuart"), 0);
    // The injected failure hits only the next call; the retry succeeds.
    unit.failNextRegisterChrdev(-5);
    EXPECT_EQ(register_chrdev(99, "auxuart", &fops), -5);
    EXPECT_EQ(register_chrdev(99, "auxuart", &fops), 0);

    int dev = 0;
    EXPECT_EQ(request_irq(55, enablingHandler, HOST_SA_INTERRUPT, "a", &dev), 0);
    // A second request for irq 55 is refused while the first holds it.
    EXPECT_EQ(request_irq(55, enablingHandler, HOST_SA_INTERRUPT, "b", &dev), -16);
    free_irq(55, &dev);
    EXPECT_EQ(unit.irqRegistration(55), nullptr);

    // printk keeps a partial line until its newline, so "tw" and "o\n" join into one log line.
    printk("<6>one %d\n<6>tw", 1);
    printk("o\n");
    EXPECT_THAT(unit.log().lines(), ElementsAre("<6>one 1\n", "<6>two\n"));

    unsigned char buffer[8] = {};
    // No user memory is registered yet, so the check fails.
    EXPECT_EQ(verify_area(1, buffer, sizeof buffer), -14);
    unit.userMemory().add(buffer, sizeof buffer);
    // The faulting half still passes verify_area; only the copy into it fails, as the put_user
    // checks show.
    unit.userMemory().addFaulting(buffer + 4, 4);
    EXPECT_EQ(verify_area(1, buffer, sizeof buffer), 0);
    EXPECT_EQ(verify_area(1, buffer, sizeof buffer + 1), -14);
    EXPECT_EQ(verify_area(1, buffer, 0xFFFFFFFFUL), -14);
    const unsigned char one = 1;
    EXPECT_EQ(host_put_user(&one, buffer + 3, 1), 0);
    EXPECT_EQ(host_put_user(&one, buffer + 4, 1), -14);
    EXPECT_EQ(buffer[3], 1);
    EXPECT_EQ(buffer[4], 0);
    EXPECT_THAT(unit.violations(), IsEmpty());
}

}  // namespace
}  // namespace glowsim
