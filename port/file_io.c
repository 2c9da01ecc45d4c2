/*
 * File access of a unit build: the system calls themselves, with the C
 * library's convention of -1 and errno on failure.
 */
#include "o32_syscall.h"
#include "unit_libc.h"

int open(const char *path, int flags, ...)
{
	va_list rest;
	int mode;

	/* The mode matters only when a file is created; read it anyway, as
	 * the caller may pass one. */
	va_start(rest, flags);
	mode = va_arg(rest, int);
	va_end(rest);
	return (int)o32_libc_result(o32_syscall3(O32_OPEN, (long)path, flags, mode));
}

int close(int fd)
{
	return (int)o32_libc_result(o32_syscall3(O32_CLOSE, fd, 0, 0));
}

ssize_t read(int fd, void *buffer, size_t count)
{
	return (ssize_t)o32_libc_result(o32_syscall3(O32_READ, fd, (long)buffer, (long)count));
}

ssize_t write(int fd, const void *buffer, size_t count)
{
	return (ssize_t)o32_libc_result(o32_syscall3(O32_WRITE, fd, (long)buffer, (long)count));
}

int ioctl(int fd, unsigned long request, ...)
{
	va_list rest;
	long argument;

	va_start(rest, request);
	argument = va_arg(rest, long);
	va_end(rest);
	return (int)o32_libc_result(o32_syscall3(O32_IOCTL, fd, (long)request, argument));
}

int dup2(int from, int to)
{
	return (int)o32_libc_result(o32_syscall3(O32_DUP2, from, to, 0));
}

int pipe(int fds[2])
{
	return (int)o32_libc_result(o32_syscall_pipe(fds));
}

int usleep(unsigned int micros)
{
	/* struct timespec of o32: two longs, seconds and nanoseconds. */
	long duration[2];

	duration[0] = (long)(micros / 1000000u);
	duration[1] = (long)(micros % 1000000u) * 1000;
	return (int)o32_libc_result(o32_syscall3(O32_NANOSLEEP, (long)duration, 0, 0));
}
