#include "driver/host/host_kernel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace host {

namespace {

HostKernel* boundKernel = nullptr;

// A handler that is still pending after this many runs in one delivery is
// not clearing its source: the unit would hang there.
constexpr int kMaxHandlerRunsPerDelivery = 1000;

// A handler that makes this many register accesses in one run is looping on
// a register that does not change (the real unit would hang there too); the
// run cannot be unwound through the module's C code, so the process stops.
constexpr std::uint64_t kMaxAccessesPerHandlerRun = 100000;

// A module's data as it is before its first load (its initialised static
// data), by where it lies; taken by the first kernel given that data, before
// any module code has run.
const std::vector<unsigned char>& asLoadedImage(const HostModule& module) {
    static std::map<const void*, std::vector<unsigned char>> images;
    auto it = images.find(module.data);
    if (it == images.end()) {
        const auto* data = static_cast<const unsigned char*>(module.data);
        it = images.emplace(module.data, std::vector<unsigned char>(data, data + module.dataBytes))
                 .first;
    }
    return it->second;
}

std::string hex(std::uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

HostKernel::HostKernel(MachinePort& machine, HostModule module)
    : machine_(machine), module_(module) {
    if (boundKernel != nullptr) {
        std::fputs("HostKernel: only one kernel may exist at a time\n", stderr);
        std::abort();
    }
    asLoadedImage(module_);
    host_this_module.name = module_.name;
    boundKernel = this;
}

HostKernel::~HostKernel() { boundKernel = nullptr; }

HostKernel& HostKernel::current() {
    if (boundKernel == nullptr) {
        std::fputs("kernel service called with no host kernel\n", stderr);
        std::abort();
    }
    return *boundKernel;
}

void HostKernel::violation(std::string text) { violations_.push_back(std::move(text)); }

// Once per interrupt and episode: the kernel would find no action for it.
void HostKernel::reportUnhandled(unsigned irq) {
    const std::uint64_t bit = std::uint64_t{1} << irq;
    if (unhandledReported_ & bit) return;
    unhandledReported_ |= bit;
    violation("irq " + std::to_string(irq) + " pending with no handler registered");
}

template <typename Op>
int HostKernel::inProcessContext(Op op) {
    const int result = op();
    if (!irqEnabled_) {
        violation("returned from the module with interrupts disabled");
        irqEnabled_ = true;
    }
    deliverPendingInterrupts();
    return result;
}

int HostKernel::loadModule() {
    if (loaded_) return -kEexist;
    const auto& image = asLoadedImage(module_);
    std::memcpy(module_.data, image.data(), image.size());
    const int result = inProcessContext([] { return init_module(); });
    loaded_ = result == 0;
    return result;
}

int HostKernel::unloadModule() {
    if (!loaded_ || !files_.empty()) return -kEbusy;
    inProcessContext([] {
        cleanup_module();
        return 0;
    });
    loaded_ = false;
    return 0;
}

HostKernel::OpenFile* HostKernel::fileOf(int fileId) {
    auto it = files_.find(fileId);
    return it == files_.end() ? nullptr : it->second.get();
}

int HostKernel::open(unsigned minor) {
    auto dev = charDevices_.find(module_.major);
    if (dev == charDevices_.end()) return -kEnodev;
    auto opened = std::make_shared<OpenFile>();
    opened->node.i_rdev = MKDEV(module_.major, minor);
    opened->handle.f_op = dev->second.fops;
    file_operations* fops = dev->second.fops;
    if (fops->open != nullptr) {
        const int result =
            inProcessContext([&] { return fops->open(&opened->node, &opened->handle); });
        if (result < 0) return result;
    }
    const int id = nextFileId_++;
    files_[id] = std::move(opened);
    return id;
}

int HostKernel::shareFile(int fileId) {
    auto it = files_.find(fileId);
    if (it == files_.end()) return -kEinval;
    const int id = nextFileId_++;
    files_[id] = it->second;
    return id;
}

int HostKernel::close(int fileId) {
    auto it = files_.find(fileId);
    if (it == files_.end()) return -kEinval;
    if (it->second.use_count() > 1) {  // another task still holds the file
        files_.erase(it);
        return 0;
    }
    OpenFile* f = it->second.get();
    int result = 0;
    if (f->handle.f_op->release != nullptr) {
        result = inProcessContext([&] { return f->handle.f_op->release(&f->node, &f->handle); });
    }
    files_.erase(fileId);
    return result;
}

int HostKernel::read(int fileId, void* buffer, std::uint32_t count) {
    OpenFile* f = fileOf(fileId);
    if (f == nullptr || f->handle.f_op->read == nullptr) return -kEinval;
    kernel_loff_t pos = 0;
    return inProcessContext(
        [&] { return f->handle.f_op->read(&f->handle, static_cast<char*>(buffer), count, &pos); });
}

int HostKernel::write(int fileId, const void* buffer, std::uint32_t count) {
    OpenFile* f = fileOf(fileId);
    if (f == nullptr || f->handle.f_op->write == nullptr) return -kEinval;
    kernel_loff_t pos = 0;
    return inProcessContext([&] {
        return f->handle.f_op->write(&f->handle, static_cast<const char*>(buffer), count, &pos);
    });
}

int HostKernel::ioctl(int fileId, unsigned int request, unsigned long arg) {
    OpenFile* f = fileOf(fileId);
    if (f == nullptr || f->handle.f_op->ioctl == nullptr) return -kEinval;
    return inProcessContext(
        [&] { return f->handle.f_op->ioctl(&f->node, &f->handle, request, arg); });
}

int HostKernel::readInto(int fileId, std::span<std::uint8_t> buffer) {
    userMemory_.add(buffer.data(), buffer.size());
    const int result = read(fileId, buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    userMemory_.remove(buffer.data());
    return result;
}

int HostKernel::writeFrom(int fileId, std::span<const std::uint8_t> buffer) {
    userMemory_.add(buffer.data(), buffer.size());
    const int result = write(fileId, buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    userMemory_.remove(buffer.data());
    return result;
}

int HostKernel::ioctlInt(int fileId, unsigned int request, int& value) {
    userMemory_.add(&value, sizeof value);
    const int result = ioctl(fileId, request, reinterpret_cast<unsigned long>(&value));
    userMemory_.remove(&value);
    return result;
}

void HostKernel::advanceTo(std::uint64_t ns) { runHardwareTo(ns, true); }

// Event by event, so that the GPIO unit sees every change of the UARTs'
// interrupt outputs; with `deliver`, interrupts come in on the way where
// they may (a register access leaves that to its delivery point).
void HostKernel::runHardwareTo(std::uint64_t ns, bool deliver) {
    for (;;) {
        const std::uint64_t next = std::max(std::min(machine_.nextEventTime(), ns), now());
        machine_.advanceTo(next);
        if (deliver) deliverPendingInterrupts();
        if (next >= ns) return;
    }
}

const file_operations* HostKernel::registeredFops(unsigned major) const {
    auto it = charDevices_.find(major);
    return it == charDevices_.end() ? nullptr : it->second.fops;
}

const IrqRegistration* HostKernel::irqRegistration(unsigned irq) const {
    auto it = irqs_.find(irq);
    return it == irqs_.end() ? nullptr : &it->second;
}

void HostKernel::setPointHook(std::function<void(std::uint64_t)> hook) {
    pointHook_ = std::move(hook);
    points_ = 0;
}

int HostKernel::registerChrdev(unsigned major, const char* name, file_operations* fops) {
    if (registerChrdevError_ != 0) {
        const int error = registerChrdevError_;
        registerChrdevError_ = 0;
        return error;
    }
    if (charDevices_.count(major) != 0) return -kEbusy;
    charDevices_[major] = CharDevice{name, fops};
    return 0;
}

int HostKernel::unregisterChrdev(unsigned major, const char* name) {
    auto it = charDevices_.find(major);
    if (it == charDevices_.end() || it->second.name != name) return -kEinval;
    charDevices_.erase(it);
    return 0;
}

int HostKernel::requestIrq(unsigned irq, host_irq_handler handler, unsigned long flags,
                           const char* name, void* dev) {
    // It allocates its action with GFP_KERNEL, which may sleep.
    if (!irqEnabled_) violation("request_irq with interrupts disabled (it may sleep)");
    maySleep(SleepPoint::Kind::requestIrq, nullptr, 0);
    if (requestIrqError_ != 0) {
        const int error = requestIrqError_;
        requestIrqError_ = 0;
        return error;
    }
    if (irqs_.count(irq) != 0) return -kEbusy;
    irqs_[irq] = IrqRegistration{handler, flags, name, dev};
    return 0;
}

void HostKernel::freeIrq(unsigned irq, void* dev) {
    if (!irqEnabled_) violation("free_irq with interrupts disabled (it may sleep)");
    maySleep(SleepPoint::Kind::freeIrq, nullptr, 0);
    auto it = irqs_.find(irq);
    if (it == irqs_.end() || it->second.dev != dev) {
        // The kernel warns and carries on.
        log_.append("<4>free_irq: IRQ" + std::to_string(irq) + " is not registered\n");
        return;
    }
    irqs_.erase(it);
}

int HostKernel::verifyArea(const void* addr, unsigned long size) {
    return userMemory_.rangeOk(addr, size) ? 0 : -kEfault;
}

// The task may sleep here and the other tasks run (only with interrupts on:
// sleeping with them off is a rule break already reported).
void HostKernel::maySleep(SleepPoint::Kind kind, const void* userAddr, unsigned size) {
    if (!sleepHook_ || inSleepHook_ || !irqEnabled_ || inInterrupt_) return;
    inSleepHook_ = true;
    sleepHook_(SleepPoint{kind, userAddr, size, sleepPoints_++});
    inSleepHook_ = false;
}

void HostKernel::setSleepHook(std::function<void(const SleepPoint&)> hook) {
    sleepHook_ = std::move(hook);
    sleepPoints_ = 0;
}

int HostKernel::copyFromUser(void* value, const void* userAddr, unsigned size) {
    if (!irqEnabled_) violation("user memory read with interrupts disabled");
    maySleep(SleepPoint::Kind::userRead, userAddr, size);
    if (!userMemory_.copyOk(userAddr, size)) return -kEfault;
    std::memcpy(value, userAddr, size);
    return 0;
}

int HostKernel::copyToUser(const void* value, void* userAddr, unsigned size) {
    if (!irqEnabled_) violation("user memory written with interrupts disabled");
    maySleep(SleepPoint::Kind::userWrite, userAddr, size);
    if (!userMemory_.copyOk(userAddr, size)) return -kEfault;
    std::memcpy(userAddr, value, size);
    return 0;
}

void HostKernel::irqDisable() {
    if (inInterrupt_) {
        violation("interrupts disabled inside an interrupt handler");
    } else if (!irqEnabled_) {
        violation("nested interrupts-off section (the enable would end the outer one)");
    }
    irqEnabled_ = false;
}

void HostKernel::irqEnable() {
    if (inInterrupt_) {
        violation("interrupts enabled inside an interrupt handler");
        return;
    }
    if (irqEnabled_) violation("interrupts enabled while already enabled");
    irqEnabled_ = true;
    deliveryPoint();
}

// A busy wait: the machine runs on, and interrupts come in on the way only
// where they could on the unit (enabled, in process context).
void HostKernel::delay(std::uint64_t ns) { runHardwareTo(now() + ns, true); }

std::uint16_t HostKernel::registerRead(unsigned long address) {
    runHardwareTo(now() + accessCostNs_, false);
    deliveryPoint();
    const auto value = machine_.read16(address);
    if (!value) violation("16-bit read at unmapped or odd address " + hex(address));
    const std::uint16_t result = value.value_or(0xFFFF);
    if (tracing_) trace_.push_back(RegisterAccess{false, address, result, inInterrupt_});
    return result;
}

void HostKernel::registerWrite(unsigned long address, std::uint16_t value) {
    runHardwareTo(now() + accessCostNs_, false);
    deliveryPoint();
    if (!machine_.write16(address, value)) {
        violation("16-bit write at unmapped or odd address " + hex(address));
    }
    if (tracing_) trace_.push_back(RegisterAccess{true, address, value, inInterrupt_});
}

// A moment where an event may be injected and, in process context with
// interrupts enabled, an interrupt may come in.
void HostKernel::deliveryPoint() {
    if (inInterrupt_ && ++handlerAccesses_ > kMaxAccessesPerHandlerRun) {
        std::fputs("interrupt handler runs away: it never stops accessing registers\n", stderr);
        std::abort();
    }
    if (pointHook_ && !inPointHook_) {
        inPointHook_ = true;
        pointHook_(points_);
        inPointHook_ = false;
    }
    ++points_;
    deliverPendingInterrupts();
}

void HostKernel::deliverPendingInterrupts() {
    if (!irqEnabled_ || inInterrupt_) return;
    for (int runs = 0;; ++runs) {
        const std::uint64_t pending = machine_.pendingInterrupts();
        const IrqRegistration* handler = nullptr;
        unsigned irq = 0;
        for (unsigned n = 0; n < 64 && handler == nullptr; ++n) {
            if ((pending >> n) & 1U) {
                irq = n;
                handler = irqRegistration(irq);
                if (handler == nullptr) reportUnhandled(irq);
            }
        }
        unhandledReported_ &= pending;  // one that went quiet may be reported again
        if (handler == nullptr) return;
        if (runs == kMaxHandlerRunsPerDelivery) {
            violation("interrupt storm: irq " + std::to_string(irq) + " stays pending");
            return;
        }
        irqEnabled_ = false;
        inInterrupt_ = true;
        handlerAccesses_ = 0;
        handler->handler(static_cast<int>(irq), handler->dev, nullptr);
        inInterrupt_ = false;
        irqEnabled_ = true;
    }
}

}  // namespace host
