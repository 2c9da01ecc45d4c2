/*
 * The o32 system call trap: number in v0, arguments in a0-a2; the kernel
 * returns the result in v0 and sets a3 when v0 holds an error number
 * (MIPS o32 ABI, "System V ABI MIPS RISC Processor Supplement", and the
 * kernel's syscall entry). The kernel may change at, v1, t0-t9, hi and lo.
 */
#include "o32_syscall.h"
#include "unit_libc.h"

static int port_errno;

int *__errno_location(void)
{
	return &port_errno;
}

long o32_syscall3(long number, long a, long b, long c)
{
	register long v0 __asm__("$2") = number;
	register long a0 __asm__("$4") = a;
	register long a1 __asm__("$5") = b;
	register long a2 __asm__("$6") = c;
	register long a3 __asm__("$7") = 0;

	__asm__ volatile("syscall"
			 : "+r"(v0), "+r"(a0), "+r"(a1), "+r"(a2), "+r"(a3)
			 :
			 : "$1", "$3", "$8", "$9", "$10", "$11", "$12", "$13", "$14", "$15", "$24",
			   "$25", "hi", "lo", "memory");
	return a3 != 0 ? -v0 : v0;
}

long o32_syscall_pipe(int fds[2])
{
	register long v0 __asm__("$2") = O32_PIPE;
	register long v1 __asm__("$3") = 0;
	register long a3 __asm__("$7") = 0;

	__asm__ volatile("syscall"
			 : "+r"(v0), "+r"(v1), "+r"(a3)
			 :
			 : "$1", "$4", "$5", "$6", "$8", "$9", "$10", "$11", "$12", "$13", "$14",
			   "$15", "$24", "$25", "hi", "lo", "memory");
	if (a3 != 0)
		return -v0;
	fds[0] = (int)v0;
	fds[1] = (int)v1;
	return 0;
}

long o32_libc_result(long result)
{
	if (result < 0) {
		port_errno = (int)-result;
		return -1;
	}
	return result;
}
