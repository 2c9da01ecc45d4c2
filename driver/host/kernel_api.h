/*
 * Host stand-in for the Linux 2.4 kernel services a character-device module
 * calls, written from what such a module expects of them (no kernel header is
 * copied).
 * C and C++ both include this file: the module (C) calls these services, the
 * host layer (C++) implements them and drives the module's file operations.
 *
 *   types       kernel_size_t/kernel_ssize_t as on 32-bit MIPS, kdev_t with
 *               MINOR(), struct inode, struct file, struct file_operations in
 *               the 2.4 slot order, struct module
 *   services    printk, register_chrdev, unregister_chrdev, request_irq,
 *               free_irq, verify_area, single-value user copies, local
 *               interrupt disable/enable, a busy-wait delay in microseconds
 *               (udelay), 16-bit register read/write at an uncached address
 *
 * Every service acts on the host kernel bound at the time of the call
 * (driver/host/host_kernel.h); calling one with none bound aborts.
 */
#ifndef AUXUART_HOST_KERNEL_API_H
#define AUXUART_HOST_KERNEL_API_H

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned int kernel_size_t; /* size_t on 32-bit MIPS */
typedef int kernel_ssize_t;         /* ssize_t on 32-bit MIPS */
typedef long long kernel_loff_t;
typedef unsigned short kdev_t; /* major in the high byte, minor in the low byte */

#define MAJOR(dev) ((unsigned int)((dev) >> 8))
#define MINOR(dev) ((unsigned int)(0xff & (dev)))
#define MKDEV(ma, mi) ((kdev_t)(((ma) << 8) | (mi)))

struct module {
	const char *name;
};

struct pt_regs;
struct poll_table_struct;
struct vm_area_struct;
struct dentry;
struct file_lock;
struct iovec;

struct inode {
	kdev_t i_rdev;
};

struct file_operations;

struct file {
	struct file_operations *f_op;
	unsigned int f_flags;
	void *private_data;
};

typedef int (*filldir_t)(void *, const char *, int, kernel_loff_t, unsigned long, unsigned int);

/* Slot order of the 2.4 table; modules fill it with field designators. */
struct file_operations {
	struct module *owner;
	kernel_loff_t (*llseek)(struct file *, kernel_loff_t, int);
	kernel_ssize_t (*read)(struct file *, char *, kernel_size_t, kernel_loff_t *);
	kernel_ssize_t (*write)(struct file *, const char *, kernel_size_t, kernel_loff_t *);
	int (*readdir)(struct file *, void *, filldir_t);
	unsigned int (*poll)(struct file *, struct poll_table_struct *);
	int (*ioctl)(struct inode *, struct file *, unsigned int, unsigned long);
	int (*mmap)(struct file *, struct vm_area_struct *);
	int (*open)(struct inode *, struct file *);
	int (*flush)(struct file *);
	int (*release)(struct inode *, struct file *);
	int (*fsync)(struct file *, struct dentry *, int);
	int (*fasync)(int, struct file *, int);
	int (*lock)(struct file *, int, struct file_lock *);
	kernel_ssize_t (*readv)(struct file *, const struct iovec *, unsigned long,
				kernel_loff_t *);
	kernel_ssize_t (*writev)(struct file *, const struct iovec *, unsigned long,
				 kernel_loff_t *);
};

/* Every module's entry points, as insmod and rmmod call them. */
int init_module(void);
void cleanup_module(void);

/* The module object the table's owner slot points to. */
extern struct module host_this_module;

/* SA_INTERRUPT on MIPS Linux 2.4: the handler runs with interrupts off. */
#define HOST_SA_INTERRUPT 0x20000000UL

typedef void (*host_irq_handler)(int irq, void *dev_id, struct pt_regs *regs);

int printk(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

/* 0 or more on success, a negative error number on failure. */
int register_chrdev(unsigned int major, const char *name, struct file_operations *fops);
int unregister_chrdev(unsigned int major, const char *name);

/* 0 on success, a negative error number on failure (-EBUSY when taken). */
int request_irq(unsigned int irq, host_irq_handler handler, unsigned long flags, const char *name,
		void *dev_id);
void free_irq(unsigned int irq, void *dev_id);

/* Range check of [addr, addr + size) in the caller's address space: 0 or -EFAULT. */
int verify_area(int type, const void *addr, unsigned long size);
/* Single-value copies of 1, 2, 4 or 8 bytes: 0 or -EFAULT. `value` holds
 * the value in its first `size` bytes. */
int host_get_user(void *value, const void *user_addr, unsigned int size);
int host_put_user(const void *value, void *user_addr, unsigned int size);

/* Local interrupts. Enabling is unconditional: it does not restore an
 * earlier state. */
void host_local_irq_disable(void);
void host_local_irq_enable(void);

/* Busy-waits usecs microseconds of the machine's time, as 2.4's udelay;
 * interrupts come in meanwhile only if enabled. */
void host_udelay(unsigned long usecs);

/* 16-bit device register access at an absolute uncached address. */
unsigned short host_reg_read16(unsigned long address);
void host_reg_write16(unsigned long address, unsigned short value);

#ifdef __cplusplus
}
#endif

#endif /* AUXUART_HOST_KERNEL_API_H */
