/*
 * Raw Linux system calls of the MIPS o32 ABI, as the unit's Linux 2.4.0 has
 * them: number = 4000 + the kernel's index (include/asm-mips/unistd.h of
 * 2.4.0). Only calls that 2.4.0 has are named here; tests/unit checks that
 * the unit builds make no other.
 *
 *   o32_syscall3(number, a, b, c)  the call with up to three arguments;
 *                                  the result, or -errno on failure
 *   o32_syscall_pipe(fds)          pipe(2), whose o32 form returns the two
 *                                  descriptors in v0 and v1 (the kernel's
 *                                  sys_pipe); 0, or -errno on failure
 *   o32_libc_result(result)        the C library's form of that result:
 *                                  the value, or -1 with errno set
 */
#ifndef GLOW_PORT_O32_SYSCALL_H
#define GLOW_PORT_O32_SYSCALL_H

enum o32_syscall_number {
	O32_EXIT = 4001,
	O32_FORK = 4002,
	O32_READ = 4003,
	O32_WRITE = 4004,
	O32_OPEN = 4005,
	O32_CLOSE = 4006,
	O32_WAITPID = 4007,
	O32_EXECVE = 4011,
	O32_PIPE = 4042,
	O32_BRK = 4045,
	O32_IOCTL = 4054,
	O32_DUP2 = 4063,
	O32_SIGACTION = 4067,
	O32_NANOSLEEP = 4166
};

long o32_syscall3(long number, long a, long b, long c);
long o32_syscall_pipe(int fds[2]);
long o32_libc_result(long result);

#endif
