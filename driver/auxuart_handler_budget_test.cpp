// The interrupt handler's work per call against a receiver that never stops
// reporting data ready, on the host kernel alone. The machine here is a
// fault fixture, not a model: a UART whose LSR keeps reading "data ready"
// and whose IIR keeps naming received data (a receiver input stuck, or a bus
// that reads back stuck bits) for a given number of RBR reads, the GPIO
// status, enable and mask registers as the VR4181 register set has them
// (status write-one-to-clear, a line interrupts while status AND enable AND
// NOT mask), and the board variant register reading 0x8000.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>

#include "driver/auxuart.h"
#include "driver/host/host_kernel.h"
#include "driver/host/machine_port.h"

namespace {

constexpr std::uint64_t kVariant = 0xAA000000;
constexpr std::uint64_t kGpioEnable = 0xAB00030C;
constexpr std::uint64_t kGpioMask = 0xAB00030E;
constexpr std::uint64_t kGpioStatus = 0xAB000314;
constexpr std::uint64_t kUart0 = 0xBE000000;
constexpr std::uint64_t kUart1 = 0xBE800000;
constexpr unsigned kIrqOfGpioLine0 = 40;

class JammedReceiverMachine : public host::MachinePort {
  public:
    // The next `reads` reads of channel 0's RBR find data ready; after them
    // the receiver is quiet.
    void jam(std::uint64_t reads) { jammedReads_ = reads; }
    // An edge latched on GPIO line `line`.
    void latch(unsigned line) { status_ |= static_cast<std::uint16_t>(1U << line); }
    std::uint16_t status() const { return status_; }

    std::optional<std::uint16_t> read16(std::uint64_t address) override {
        if (address == kVariant) return 0x8000;
        if (address == kGpioStatus) return status_;
        if (address >= 0xAB000300 && address < 0xAB000320) return gpio_[address];
        if (address >= kUart0 && address < kUart0 + 0x10) return uart0(address - kUart0);
        if (address >= kUart1 && address < kUart1 + 0x10) {
            return address - kUart1 == 0x4 ? 0x01 : (address - kUart1 == 0xA ? 0x60 : 0x00);
        }
        return std::nullopt;
    }
    bool write16(std::uint64_t address, std::uint16_t value) override {
        if (address == kGpioStatus) {
            status_ = static_cast<std::uint16_t>(status_ & ~value);
        } else if (address >= 0xAB000300 && address < 0xAB000320) {
            gpio_[address] = value;
        } else if (!(address >= kUart0 && address < kUart0 + 0x10) &&
                   !(address >= kUart1 && address < kUart1 + 0x10)) {
            return false;
        }
        return true;
    }
    std::uint64_t pendingInterrupts() override {
        const std::uint16_t lines =
            static_cast<std::uint16_t>(status_ & gpio_[kGpioEnable] & ~gpio_[kGpioMask]);
        return static_cast<std::uint64_t>(lines) << kIrqOfGpioLine0;
    }
    std::uint64_t now() const override { return now_; }
    std::uint64_t nextEventTime() const override { return UINT64_MAX; }
    void advanceTo(std::uint64_t ns) override { now_ = ns; }

  private:
    std::uint16_t uart0(std::uint64_t offset) {
        const bool ready = jammedReads_ > 0;
        switch (offset) {
            case 0x0:
                if (ready) --jammedReads_;
                return 0x55;
            case 0x4:
                return ready ? 0x04 : 0x01;
            case 0xA:
                return ready ? 0x61 : 0x60;
            default:
                return 0x00;
        }
    }

    std::map<std::uint64_t, std::uint16_t> gpio_;
    std::uint16_t status_ = 0;
    std::uint64_t jammedReads_ = 0;
    std::uint64_t now_ = 0;
};

// Far more bytes than one call may take: only the handler's own bound stops it.
constexpr std::uint64_t kJammedReads = 20000;
// One call's work: the acknowledge (2 accesses), and per unit of its budget
// of 256 at most an IIR read, an LSR read and an RBR read.
constexpr std::size_t kMostAccessesPerCall = 2 + 3 * 256 + 2;

TEST(HandlerBudget, OneCallDoesBoundedWorkOnAStuckReceiver) {
    JammedReceiverMachine machine;
    host::HostKernel kernel(machine, host::HostModule{"auxuart", xuart, sizeof xuart, XUART_MAJOR});
    ASSERT_EQ(kernel.loadModule(), 0);
    const int fd = kernel.open(0);
    ASSERT_GE(fd, 0);

    machine.jam(kJammedReads);
    machine.latch(14);
    kernel.setTracing(true);
    kernel.advanceBy(1000);

    // One call, and its work within its budget.
    std::size_t handlerAccesses = 0;
    std::size_t calls = 0;
    for (const host::RegisterAccess& a : kernel.trace()) {
        if (!a.inInterrupt) continue;
        ++handlerAccesses;
        if (a.write && a.address == kGpioStatus) ++calls;
    }
    EXPECT_EQ(calls, 1U);
    EXPECT_LE(handlerAccesses, kMostAccessesPerCall);
    EXPECT_EQ(xuart[0].rx_count, 256);

    // The UART's output stays high, so an edge-triggered line latches
    // nothing more: the status bit stays clear and no handler runs again
    // until process context drains the receiver.
    EXPECT_EQ(machine.status() & 0x4000, 0);
    kernel.clearTrace();
    kernel.advanceBy(1000);
    EXPECT_TRUE(kernel.trace().empty());
    EXPECT_THAT(kernel.violations(), ::testing::IsEmpty());
    EXPECT_EQ(kernel.close(fd), 0);
}

}  // namespace
