/*
 * Signal dispositions of a unit build, on the old sigaction call of Linux
 * 2.4 on MIPS. Its argument is laid out as the kernel's MIPS struct
 * sigaction: flags, handler, a 128-signal mask, restorer, one reserved word.
 */
#include "o32_syscall.h"
#include "unit_libc.h"

struct port_kernel_sigaction {
	unsigned int flags;
	port_signal_handler handler;
	unsigned long mask[4];
	void (*restorer)(void);
	int reserved;
};

port_signal_handler signal(int number, port_signal_handler handler)
{
	struct port_kernel_sigaction wanted;
	struct port_kernel_sigaction previous;

	memset(&wanted, 0, sizeof wanted);
	memset(&previous, 0, sizeof previous);
	wanted.handler = handler;
	if (o32_libc_result(o32_syscall3(O32_SIGACTION, number, (long)&wanted, (long)&previous)) <
	    0)
		return (port_signal_handler)-1;
	return previous.handler;
}
