// The C entry points of kernel_api.h: each forwards to the bound simulated unit.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "driver/host/host_kernel.h"
#include "driver/host/kernel_api.h"

using host::HostKernel;

extern "C" {

// THIS_MODULE in the platform header expands to the address of this object on the build host.
struct module host_this_module = {nullptr};  // named by the kernel that hosts it

int printk(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list again;
    // The measuring vsnprintf consumes args, so a copy is taken first for the second pass that
    // writes the text.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    // Size plus one lets vsnprintf put its terminating zero in the string's own terminator slot:
    // "x=%d" with 42 measures 4, so 5 bytes are offered. A negative length leaves the text empty,
    // and that negative value is still returned.
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, fmt, again);
    va_end(again);
    HostKernel::current().printkText(text);
    return length;
}

int register_chrdev(unsigned int major, const char* name, struct file_operations* fops) {
    return HostKernel::current().registerChrdev(major, name, fops);
}

int unregister_chrdev(unsigned int major, const char* name) {
    return HostKernel::current().unregisterChrdev(major, name);
}

int request_irq(unsigned int irq, host_irq_handler handler, unsigned long flags, const char* name,
                void* dev_id) {
    return HostKernel::current().requestIrq(irq, handler, flags, name, dev_id);
}

void free_irq(unsigned int irq, void* dev_id) { HostKernel::current().freeIrq(irq, dev_id); }

// The access type (VERIFY_READ or VERIFY_WRITE) is ignored; only the address range is checked.
int verify_area(int, const void* addr, unsigned long size) {
    return HostKernel::current().verifyArea(addr, size);
}

// size is sizeof the pointee, as the __get_user and __put_user macros pass it.
int host_get_user(void* value, const void* user_addr, unsigned int size) {
    return HostKernel::current().copyFromUser(value, user_addr, size);
}

int host_put_user(const void* value, void* user_addr, unsigned int size) {
    return HostKernel::current().copyToUser(value, user_addr, size);
}

void host_local_irq_disable(void) { HostKernel::current().irqDisable(); }

void host_local_irq_enable(void) { HostKernel::current().irqEnable(); }

void host_udelay(unsigned long usecs) {
    // Microseconds become nanoseconds, the machine's time unit, so udelay(50) asks for 50000.
    // Widening to 64 bits before multiplying keeps large counts from wrapping where unsigned long
    // is 32 bits.
    HostKernel::current().delay(static_cast<std::uint64_t>(usecs) * 1000);
}

unsigned short host_reg_read16(unsigned long address) {
    return HostKernel::current().registerRead(address);
}

void host_reg_write16(unsigned long address, unsigned short value) {
    HostKernel::current().registerWrite(address, value);
}

}  // extern "C"
