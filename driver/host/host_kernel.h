// The host kernel: our stand-in for the Linux 2.4 services the auxuart module
// calls (kernel_api.h), running the module's own code against a machine it
// reaches only through the machine port (machine_port.h), in the machine's
// virtual time. It keeps the local interrupt flag, the registered devices and
// interrupt handlers, the kernel log, user memory and the open files; the
// module's kernel calls reach the kernel that is bound. Only one may exist at
// a time (a second one aborts), because the module's channel table is a single
// static object.
//
//   Module      loadModule()   restores the module's data to its as-loaded
//                              image and runs init_module; its result
//               unloadModule() runs cleanup_module; -EBUSY while a file is
//                              open (the owner slot pins the module)
//   Files       open(minor)    a file id (>= 0) or the negative error;
//               close, read, write, ioctl on a file id, as the VFS calls the
//               registered table (buffers must lie in userMemory(), or use
//               readInto/writeFrom/ioctlInt which map their buffer for the call)
//   Time        advanceTo(ns)  runs the machine event by event up to ns and
//                              delivers interrupts as they become pending
//   Interrupts  an interrupt is delivered when the machine reports its number
//               pending, a handler is registered for it, and local interrupts
//               are enabled; the handler runs with interrupts disabled. Delivery points in
//               process context: every register access and every interrupt
//               enable. setPointHook(fn) calls fn(k) at point k (counted from
//               0 since the hook was set), before delivery.
//   Checks      violations(): rule breaks the module committed, as text:
//               nested interrupts-off sections, enabling inside a handler or
//               when already enabled, returning from a file operation with
//               interrupts off, user copies with interrupts off, accesses to
//               unmapped or odd addresses, interrupt storms. A handler
//               that never stops accessing registers aborts the process.
//   Faults      failNextRegisterChrdev(err), failNextRequestIrq(err);
//               userMemory().addFaulting(...) for faulting copies.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "driver/auxuart.h"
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
inline constexpr int kEalready = XUART_TARGET_EALREADY;

struct RegisterAccess {
    bool write;
    std::uint64_t address;
    std::uint16_t value;
    bool inInterrupt;
    bool operator==(const RegisterAccess&) const = default;
};

struct IrqRegistration {
    host_irq_handler handler;
    unsigned long flags;
    std::string name;
    void* dev;
};

class HostKernel {
  public:
    static constexpr unsigned kMajor = XUART_MAJOR;

    // The machine must outlive the kernel; it is not touched before the first
    // call that needs it.
    explicit HostKernel(MachinePort& machine);
    ~HostKernel();
    HostKernel(const HostKernel&) = delete;
    HostKernel& operator=(const HostKernel&) = delete;

    // The bound kernel; aborts when there is none.
    static HostKernel& current();

    int loadModule();
    int unloadModule();
    bool moduleLoaded() const { return loaded_; }
    xuart_channel& channel(unsigned index) { return xuart[index]; }

    int open(unsigned minor);
    int close(int fileId);
    int read(int fileId, void* buffer, std::uint32_t count);
    int write(int fileId, const void* buffer, std::uint32_t count);
    int ioctl(int fileId, unsigned int request, unsigned long arg);
    int readInto(int fileId, std::span<std::uint8_t> buffer);
    int writeFrom(int fileId, std::span<const std::uint8_t> buffer);
    int ioctlInt(int fileId, unsigned int request, int& value);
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
    void deliverPendingInterrupts();
    void violation(std::string text);
    OpenFile* fileOf(int fileId);

    MachinePort& machine_;
    KernelLog log_;
    UserMemory userMemory_;
    std::vector<std::string> violations_;
    std::vector<RegisterAccess> trace_;
    bool tracing_ = false;

    bool loaded_ = false;
    std::map<unsigned, CharDevice> charDevices_;
    std::map<unsigned, IrqRegistration> irqs_;
    std::map<int, std::unique_ptr<OpenFile>> files_;
    int nextFileId_ = 0;
    int registerChrdevError_ = 0;
    int requestIrqError_ = 0;

    bool irqEnabled_ = true;
    bool inInterrupt_ = false;
    std::function<void(std::uint64_t)> pointHook_;
    bool inPointHook_ = false;
    std::uint64_t points_ = 0;
    std::uint64_t handlerAccesses_ = 0;
};

}  // namespace host
