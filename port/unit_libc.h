/*
 * The C library of the unit builds: everything glowsign and glowform call,
 * and nothing else, on raw Linux 2.4 o32 system calls.
 *
 * The unit runs Linux 2.4 on little-endian MIPS. Today's glibc cannot run
 * there (it starts with set_tid_address, opens with openat, ...), so the unit
 * builds compile the programs' unchanged sources against the cross compiler's
 * headers and link them, static and without any other library but libgcc,
 * against this port. A program that starts to use a function not listed here
 * fails to link for the unit: add the function here, on the syscalls of
 * o32_syscall.h only. The host builds never see this folder.
 *
 * Programs see the functions through the standard headers; the declarations
 * below are the port's own and follow the same calling convention.
 *
 * Startup and end (process.c, start.S)
 *   __start                  entry: sets up gp, calls main(argc, argv, envp)
 *                            with environ set, then exit() with its result
 *   exit(status)             flushes stdout, ends the process
 *   _exit(status)            ends the process at once, nothing flushed
 *   getenv(name)             the value in environ, or null
 *
 * Processes (process.c)
 *   fork()                   fork(2)
 *   vfork()                  fork(2): Linux 2.4.0 on MIPS has no vfork
 *   execvp(file, argv)       execve(2) of file, or of each PATH entry joined
 *                            with file when it has no '/'; -1 when none runs
 *   waitpid(pid, status, options)  waitpid(2)
 *
 * Files (file_io.c): as the system calls, -1 with errno set on failure
 *   open(path, flags, ...)   close(fd)   read(fd, buffer, count)
 *   write(fd, buffer, count) ioctl(fd, request, argument)   dup2(from, to)
 *   pipe(fds)
 *   usleep(micros)           nanosleep(2); 0, or -1
 *   __errno_location()       where errno lives (the headers read it so)
 *
 * Signals (signals.c)
 *   signal(number, handler)  sets the disposition with sigaction(2), no
 *                            flags; the previous one, or SIG_ERR (-1) with
 *                            errno. The programs only ignore SIGPIPE.
 *
 * Terminals (terminal.c): the unit's points are its driver, never a terminal
 *   tcgetattr, tcsetattr     -1 with ENOTTY, as for a node that is no terminal
 *
 * Formatted output (formatted_output.c): one stream, stdout (fd 1); fully
 * buffered in 4096 bytes, line buffered when fd 1 is a terminal
 *   printf / fprintf(stream, ...)   conversions %d %i %u %x %X %c %s %%, with
 *                            the flags '0' and '-', a width, and the length
 *                            modifier 'l' (long is int on o32); no precision.
 *                            Anything else is written as it stands; the
 *                            test unit_printf_formats (every build on the
 *                            host) fails on such a format in the programs.
 *   puts, putchar, fputs, fputc, fwrite   as in C
 *
 * Strings and memory (string_memory.c, heap.c)
 *   memcpy memmove memset memcmp strlen strstr   as in C
 *   strtol(text, end, base)  base 10 only (the programs use no other);
 *                            saturates at LONG_MIN/LONG_MAX with ERANGE
 *   malloc(size) / free(p)   heap grown with brk(2), never shrunk except that
 *                            freeing the newest block gives its room back;
 *                            enough for the one short-lived scratch copy the
 *                            programs make at a time
 */
#ifndef GLOW_PORT_UNIT_LIBC_H
#define GLOW_PORT_UNIT_LIBC_H

#include <stdarg.h>
#include <stddef.h>

typedef int ssize_t;
typedef int pid_t;

/* The port's one stream type; programs hold it only as an opaque FILE *. */
struct port_stream;
extern struct port_stream *stdout;
extern char **environ;

void exit(int status) __attribute__((noreturn));
void _exit(int status) __attribute__((noreturn));
char *getenv(const char *name);

pid_t fork(void);
pid_t vfork(void);
int execvp(const char *file, char *const argv[]);
pid_t waitpid(pid_t pid, int *status, int options);

int open(const char *path, int flags, ...);
int close(int fd);
ssize_t read(int fd, void *buffer, size_t count);
ssize_t write(int fd, const void *buffer, size_t count);
int ioctl(int fd, unsigned long request, ...);
int dup2(int from, int to);
int pipe(int fds[2]);
int usleep(unsigned int micros);
int *__errno_location(void);

typedef void (*port_signal_handler)(int);
port_signal_handler signal(int number, port_signal_handler handler);

struct termios;
int tcgetattr(int fd, struct termios *attributes);
int tcsetattr(int fd, int when, const struct termios *attributes);

int printf(const char *format, ...);
int fprintf(struct port_stream *stream, const char *format, ...);
int puts(const char *text);
int putchar(int c);
int fputs(const char *text, struct port_stream *stream);
int fputc(int c, struct port_stream *stream);
size_t fwrite(const void *data, size_t size, size_t count, struct port_stream *stream);
/* Writes out what stdout holds; exit() calls it. */
void port_flush_stdout(void);

void *memcpy(void *to, const void *from, size_t count);
void *memmove(void *to, const void *from, size_t count);
void *memset(void *to, int value, size_t count);
int memcmp(const void *a, const void *b, size_t count);
size_t strlen(const char *text);
char *strstr(const char *haystack, const char *needle);
long strtol(const char *text, char **end, int base);
void *malloc(size_t size);
void free(void *block);

#endif
