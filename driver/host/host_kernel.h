// The host kernel: our stand-in for the Linux 2.4 services a character-device
// module calls (kernel_api.h), running the module's own code against a machine
// it reaches only through the machine port (machine_port.h), in the machine's
// virtual time. It keeps the local interrupt flag, the registered devices and
// interrupt handlers, the kernel log, user memory and the open files; the
// module's kernel calls reach the kernel that is bound. It knows nothing of
// any one module: its maker tells it the module's name, where its data lies
// and which major its device is opened through (HostModule). Only one may
// exist at a time (a second one aborts), because a module's data is static.
//
//   Module      loadModule()   restores the module's data to its as-loaded
//                              image (as insmod lays out a fresh copy) and
//                              runs init_module; its result
//               unloadModule() runs cleanup_module; -EBUSY while a file is
//                              open (the owner slot pins the module)
//   Files       open(minor)    a file id (>= 0) or the negative error, through
//                              the table registered for the module's major;
//               close, read, write, ioctl on a file id, as the VFS calls the
//               registered table (buffers must lie in userMemory(), or use
//               readInto/writeFrom/ioctlInt which map their buffer for the call)
//               shareFile(id)  a second id for the same open file, as after
//                              fork() or in a second thread: both reach one
//                              struct file; release runs when the last id is
//                              closed (2.4's fput)
//   Tasks       setSleepHook(fn) calls fn(point) where the module's task may
//                              sleep and the scheduler runs other tasks: before
//                              every user copy made with interrupts enabled
//                              (in 2.4 a __get_user/__put_user that meets a
//                              page not present sleeps in the page-fault
//                              handler), in request_irq (its kmalloc with
//                              GFP_KERNEL) and in free_irq (before the action
//                              is unlinked). fn plays the other tasks: it may
//                              call any file operation, on a shared file too,
//                              and let time pass; sleeps inside fn do not
//                              call it again.
//   Time        advanceTo(ns)  runs the machine event by event up to ns and
//                              delivers interrupts as they become pending
//               Every register access takes setRegisterAccessCost(ns) of the
//               machine's time (1 us unless set): the machine runs on by that
//               much before the access, in a handler and with interrupts off
//               as well, so that line events land there, as on the unit.
//               host_udelay(us), the platform delay (2.4's udelay, a busy
//               loop calibrated at boot): the machine runs on by us; with
//               interrupts enabled they come in on the way, with interrupts
//               off they wait, and the UARTs go on receiving meanwhile.
//   Interrupts  an interrupt is delivered when the machine reports its number
//               pending, a handler is registered for it, and local interrupts
//               are enabled; the handler runs with interrupts disabled.
//               Delivery points: every register access (the handler's own
//               too) and every interrupt enable; an interrupt comes in at a
//               point only in process context with interrupts enabled.
//               setPointHook(fn) calls fn(k) at point k (counted from 0 since
//               the hook was set), after the access's time has passed and
//               before delivery and the access itself.
//   Checks      violations(): rule breaks the module committed, as text:
//               nested interrupts-off sections, enabling inside a handler or
//               when already enabled, returning from a file operation with
//               interrupts off, user copies with interrupts off, request_irq
//               or free_irq with interrupts off (both may sleep), accesses to
//               unmapped or odd addresses, interrupt storms, an interrupt
//               pending with no handler registered (once per interrupt until
//               it is no longer pending: 2.4's handle_IRQ_event finds no
//               action, and a cascade that does not acknowledge the line
//               takes it again and again). A handler that never stops
//               accessing registers aborts the process.
//   Faults      failNextRegisterChrdev(err), failNextRequestIrq(err);
//               userMemory().addFaulting(...) for faulting copies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "driver/host/kernel_api.h"
#include "driver/host/kernel_log.h"
#include "driver/host/machine_port.h"
#include "driver/host/user_memory.h"

namespace host {

// Kernel error numbers as on MIPS Linux, for results of the stand-in services.
inline constexpr int kEnoent = 2;
inline constexpr int kEfault = 14;
inline constexpr int kEbusy = 16;
inline constexpr int kEexist = 17;
inline constexpr int kEnodev = 19;
inline constexpr int kEinval = 22;
inline constexpr int kEalready = 149;

struct RegisterAccess {
    bool write;
    std::uint64_t address;
    std::uint16_t value;
    bool inInterrupt;
    bool operator==(const RegisterAccess&) const = default;
};

// What the maker of a kernel tells it about the module it hosts.
struct HostModule {
    const char* name;       // its name, as THIS_MODULE carries it
    void* data;             // the module's writable static data
    std::size_t dataBytes;  // its size
    unsigned major;         // the character device major open() goes through
};

// A place where the module's task may sleep.
struct SleepPoint {
    enum class Kind { userRead, userWrite, requestIrq, freeIrq };
    Kind kind;
    const void* userAddr;  // the caller's address (user copies)
    unsigned bytes;        // 1, 2, 4 or 8 (user copies)
    std::uint64_t index;   // sleep points counted from 0 since the hook was set
};

struct IrqRegistration {
    host_irq_handler handler;
    unsigned long flags;
    std::string name;
    void* dev;
};

class HostKernel {
  public:
    // The machine must outlive the kernel; it is not touched before the first
    // call that needs it. The module's as-loaded image is taken the first
    // time a kernel is given its data, before any of its code has run.
    HostKernel(MachinePort& machine, HostModule module);
    ~HostKernel();
    HostKernel(const HostKernel&) = delete;
    HostKernel& operator=(const HostKernel&) = delete;

    // The bound kernel; aborts when there is none.
    static HostKernel& current();

    int loadModule();
    int unloadModule();
    bool moduleLoaded() const { return loaded_; }

    int open(unsigned minor);
    int close(int fileId);
    int read(int fileId, void* buffer, std::uint32_t count);
    int write(int fileId, const void* buffer, std::uint32_t count);
    int ioctl(int fileId, unsigned int request, unsigned long arg);
    int readInto(int fileId, std::span<std::uint8_t> buffer);
    int writeFrom(int fileId, std::span<const std::uint8_t> buffer);
    int ioctlInt(int fileId, unsigned int request, int& value);
    int shareFile(int fileId);
    bool isOpen(int fileId) const { return files_.count(fileId) != 0; }

    void advanceTo(std::uint64_t ns);
    void advanceBy(std::uint64_t ns) { advanceTo(now() + ns); }
    std::uint64_t now() const { return machine_.now(); }

    KernelLog& log() { return log_; }
    UserMemory& userMemory() { return userMemory_; }
    const std::vector<std::string>& violations() const { return violations_; }

    void setTracing(bool on) { tracing_ = on; }
    const std::vector<RegisterAccess>& trace() const { return trace_; }
    void clearTrace() { trace_.clear(); }

    void failNextRegisterChrdev(int error) { registerChrdevError_ = error; }
    void failNextRequestIrq(int error) { requestIrqError_ = error; }
    const file_operations* registeredFops(unsigned major) const;
    const IrqRegistration* irqRegistration(unsigned irq) const;

    void setPointHook(std::function<void(std::uint64_t)> hook);
    void setSleepHook(std::function<void(const SleepPoint&)> hook);
    void setRegisterAccessCost(std::uint64_t ns) { accessCostNs_ = ns; }
    std::uint64_t pointCount() const { return points_; }
    bool interruptsEnabled() const { return irqEnabled_; }
    bool inInterrupt() const { return inInterrupt_; }

    // The kernel services, as kernel_api.h's functions reach them.
    void printkText(std::string_view text) { log_.append(text); }
    int registerChrdev(unsigned major, const char* name, file_operations* fops);
    int unregisterChrdev(unsigned major, const char* name);
    int requestIrq(unsigned irq, host_irq_handler handler, unsigned long flags, const char* name,
                   void* dev);
    void freeIrq(unsigned irq, void* dev);
    int verifyArea(const void* addr, unsigned long size);
    int copyFromUser(void* value, const void* userAddr, unsigned size);
    int copyToUser(const void* value, void* userAddr, unsigned size);
    void irqDisable();
    void irqEnable();
    void delay(std::uint64_t ns);
    std::uint16_t registerRead(unsigned long address);
    void registerWrite(unsigned long address, std::uint16_t value);

  private:
    struct OpenFile {
        inode node{};
        file handle{};
    };
    struct CharDevice {
        std::string name;
        file_operations* fops;
    };

    template <typename Op>
    int inProcessContext(Op op);
    void deliveryPoint();
    void runHardwareTo(std::uint64_t ns, bool deliver);
    void deliverPendingInterrupts();
    void violation(std::string text);
    void reportUnhandled(unsigned irq);
    OpenFile* fileOf(int fileId);
    void maySleep(SleepPoint::Kind kind, const void* userAddr, unsigned size);

    MachinePort& machine_;
    HostModule module_;
    KernelLog log_;
    UserMemory userMemory_;
    std::vector<std::string> violations_;
    std::vector<RegisterAccess> trace_;
    bool tracing_ = false;

    bool loaded_ = false;
    std::map<unsigned, CharDevice> charDevices_;
    std::map<unsigned, IrqRegistration> irqs_;
    std::map<int, std::shared_ptr<OpenFile>> files_;  // ids of one shared file share it
    int nextFileId_ = 0;
    int registerChrdevError_ = 0;
    int requestIrqError_ = 0;

    bool irqEnabled_ = true;
    bool inInterrupt_ = false;
    std::function<void(std::uint64_t)> pointHook_;
    bool inPointHook_ = false;
    std::uint64_t points_ = 0;
    std::function<void(const SleepPoint&)> sleepHook_;
    bool inSleepHook_ = false;
    std::uint64_t sleepPoints_ = 0;
    std::uint64_t handlerAccesses_ = 0;
    std::uint64_t accessCostNs_ = 1000;
    std::uint64_t unhandledReported_ = 0;  // interrupts reported pending without a handler
};

}  // namespace host
