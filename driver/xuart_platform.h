/*
 * The one platform header of the auxuart module: everything the module needs
 * of the kernel and the hardware, from the target's Linux 2.4 headers or, on
 * the build host, from our own stand-in in host/.
 *
 *   size_t, ssize_t, loff_t; struct inode (MINOR(inode->i_rdev)), struct file
 *       (private_data), struct file_operations; THIS_MODULE
 *   printk; register_chrdev, unregister_chrdev; request_irq, free_irq,
 *       SA_INTERRUPT
 *   verify_area with VERIFY_READ/VERIFY_WRITE; __get_user, __put_user
 *       (0 or -EFAULT)
 *   ENOENT, EFAULT, EINVAL, EALREADY with the target's (MIPS) numbers
 *   xuart_irq_disable(), xuart_irq_enable(): local interrupts off/on; the
 *       enable is unconditional, so sections are never nested
 *   xuart_udelay(us): busy-waits us microseconds (the kernel's udelay, at
 *       most a few hundred); interrupts stay as they are
 *   xuart_reg_in16(addr), xuart_reg_out16(addr, value): 16-bit device register
 *       access at an absolute uncached address
 *   the .modinfo record kernel_version= of the kernel the module is built for
 */
#ifndef XUART_PLATFORM_H
#define XUART_PLATFORM_H

#ifdef __KERNEL__

#include <linux/config.h>
#if defined(CONFIG_MODVERSIONS) && !defined(MODVERSIONS)
#define MODVERSIONS
#endif
#ifdef MODVERSIONS
#include <linux/modversions.h>
#endif
#include <linux/module.h> /* with MODULE defined it emits kernel_version= */
#include <linux/kernel.h>
#include <linux/errno.h>
#include <linux/fs.h>
#include <linux/sched.h>
#include <linux/delay.h>
#include <asm/uaccess.h>
#include <asm/system.h>

/* The channel table is ours alone. */
EXPORT_NO_SYMBOLS;

#define xuart_irq_disable() __cli()
#define xuart_irq_enable() __sti()
/*
 * The kernel's udelay: the boot-calibrated __delay loop, for us * 2^32/10^6
 * * loops-per-second / 2^32 passes, as asm-mips/delay.h's __udelay counts
 * them. That header cannot be used as it stands: its multiply names the HI
 * register as an asm output ("=h"), which gcc no longer offers, and it reads
 * the calibration as loops_per_sec, which 2.4.0 keeps per jiffy as
 * loops_per_jiffy. A 32 x 32 -> 64-bit product is the same multu.
 */
static inline void xuart_udelay(unsigned long us)
{
	unsigned long long product;

	product = (unsigned long long)(us * 0x000010c6UL) * (loops_per_jiffy * HZ);
	__delay((unsigned long)(product >> 32));
}

/* KSEG1 addresses reach the devices uncached without a mapping. */
static inline unsigned short xuart_reg_in16(unsigned long addr)
{
	return *(volatile unsigned short *)addr;
}

static inline void xuart_reg_out16(unsigned long addr, unsigned short value)
{
	*(volatile unsigned short *)addr = value;
}

#else /* build host: our own stand-in, routed to simulated devices */

#include "host/kernel_api.h"
#include "auxuart_abi.h"

typedef kernel_size_t size_t;
typedef kernel_ssize_t ssize_t;
typedef kernel_loff_t loff_t;

/* Error numbers of MIPS Linux. */
#define ENOENT 2
#define EFAULT 14
#define EINVAL 22
#define EALREADY XUART_TARGET_EALREADY

#define VERIFY_READ 0
#define VERIFY_WRITE 1

#define SA_INTERRUPT HOST_SA_INTERRUPT
#define THIS_MODULE (&host_this_module)

/* Single-value user copies sized by the pointed-to type; 0 or -EFAULT.
 * A faulting __get_user leaves x at 0. As the target's macro does, the
 * temporary has the pointee's type and is written to (there, as an asm
 * output), so a pointer to const fails to compile here as well. */
#define __get_user(x, ptr)                                                  \
	({                                                                  \
		__typeof__(*(ptr)) __gu_val;                                \
		int __gu_err;                                               \
		__gu_val = 0;                                               \
		__gu_err = host_get_user(&__gu_val, (ptr), sizeof(*(ptr))); \
		(x) = __gu_val;                                             \
		__gu_err;                                                   \
	})
#define __put_user(x, ptr)                                       \
	({                                                       \
		__typeof__(*(ptr)) __pu_val = (x);               \
		host_put_user(&__pu_val, (ptr), sizeof(*(ptr))); \
	})

#define xuart_irq_disable() host_local_irq_disable()
#define xuart_irq_enable() host_local_irq_enable()
#define xuart_udelay(us) host_udelay(us)
#define xuart_reg_in16(addr) host_reg_read16(addr)
#define xuart_reg_out16(addr, value) host_reg_write16((addr), (value))

/* The kernel the simulated unit stands for. */
#define UTS_RELEASE "2.4.0-test9"
static const char xuart_modinfo_kernel_version[] __attribute__((section(".modinfo"), used)) =
	"kernel_version=" UTS_RELEASE;

#endif /* __KERNEL__ */

#endif /* XUART_PLATFORM_H */
