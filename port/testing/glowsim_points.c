/*
 * The file layer of the unit builds' test build on a simulated unit: open,
 * close, read, write and ioctl of the output points ("/dev/auxuart1",
 * "/dev/auxuart2") become requests to glowsim over its Unix socket (named by
 * GLOWSIM_SOCKET), in glowsim's wire protocol (glowsim/wire_protocol.h), as
 * its interposer sends them for a program of this machine. Every other file
 * goes to the system calls of file_io.c, which this build compiles under the
 * names system_open, system_close, ... Above this layer the unit build is
 * unchanged; qemu-user passes the socket through.
 *
 * The protocol's headers are little-endian whatever this program's byte
 * order: every field is put and taken byte by byte, never as a struct.
 * Error numbers come back as glowsim's host has them (x86 Linux) and are
 * turned into this target's (MIPS Linux) here.
 */
#include "driver/auxuart_abi.h"
#include "port/o32_syscall.h"
#include "port/unit_libc.h"

int system_open(const char *path, int flags, ...);
int system_close(int fd);
ssize_t system_read(int fd, void *buffer, size_t count);
ssize_t system_write(int fd, const void *buffer, size_t count);
int system_ioctl(int fd, unsigned long request, ...);

/* glowsim/wire_protocol.h */
enum {
	UNIT_OP_OPEN = 1,
	UNIT_OP_READ = 2,
	UNIT_OP_WRITE = 3,
	UNIT_OP_IOCTL = 4,
	UNIT_OP_RELEASE = 5
};
enum { CALLER_MEMORY_ACCESSIBLE = 1, WORD_STORED = 1 };
enum { HEADER_BYTES = 32, MAX_TRANSFER_BYTES = 1 << 20 };

/* o32 numbers of the socket calls (the unit builds proper never make them). */
enum { O32_RECV = 4175, O32_SEND = 4178, O32_SOCKET = 4183, O32_CONNECT = 4170 };
enum { AF_UNIX_FAMILY = 1, MIPS_SOCK_STREAM = 2, MSG_NOSIGNAL_FLAG = 0x4000 };
enum {
	TARGET_ENOENT = 2,
	TARGET_EIO = 5,
	TARGET_EFAULT = 14,
	TARGET_EMFILE = 24,
	TARGET_EALREADY = 149
};
enum { HOST_EALREADY = 114 };

/* Descriptors that are connections to the unit. */
enum { TRACKED_DESCRIPTORS = 64 };
static unsigned char served[TRACKED_DESCRIPTORS];

/* send(2) and recv(2) take a fourth argument, in a3. */
static long syscall4(long number, long a, long b, long c, long d)
{
	register long v0 __asm__("$2") = number;
	register long a0 __asm__("$4") = a;
	register long a1 __asm__("$5") = b;
	register long a2 __asm__("$6") = c;
	register long a3 __asm__("$7") = d;

	__asm__ volatile("syscall"
			 : "+r"(v0), "+r"(a0), "+r"(a1), "+r"(a2), "+r"(a3)
			 :
			 : "$1", "$3", "$8", "$9", "$10", "$11", "$12", "$13", "$14", "$15", "$24",
			   "$25", "hi", "lo", "memory");
	return a3 != 0 ? -v0 : v0;
}

/* 32-bit fields, and 64-bit ones whose values fit in 32 bits (a count, a
 * request number, a result): no 64-bit arithmetic, which would need libgcc. */
static void put_le32(unsigned char *at, unsigned long value)
{
	int i;

	for (i = 0; i < 4; i++)
		at[i] = (unsigned char)(value >> (8 * i));
}

static void put_le64(unsigned char *at, long value)
{
	put_le32(at, (unsigned long)value);
	put_le32(at + 4, value < 0 ? 0xffffffffUL : 0);
}

static unsigned long take_le32(const unsigned char *at)
{
	return (unsigned long)at[0] | (unsigned long)at[1] << 8 | (unsigned long)at[2] << 16 |
	       (unsigned long)at[3] << 24;
}

/* A 64-bit field as a long; LONG_MAX when it does not fit. */
static long take_le64(const unsigned char *at)
{
	long low = (long)take_le32(at);
	unsigned long high = take_le32(at + 4);

	if ((high == 0 && low >= 0) || (high == 0xffffffffUL && low < 0))
		return low;
	return 0x7fffffffL;
}

static int fail_with(int error)
{
	*__errno_location() = error;
	return -1;
}

/* A host error number as this target numbers it: 1-34 are the same on
 * both; EALREADY is the one the driver returns above them. */
static int target_errno(long host_error)
{
	if (host_error >= 1 && host_error <= 34)
		return (int)host_error;
	if (host_error == HOST_EALREADY)
		return TARGET_EALREADY;
	return TARGET_EIO;
}

/* Moves exactly count bytes with send(2) or recv(2) (call); 0, or -1 when
 * the unit went away. */
static int move_all(long call, int fd, const void *data, size_t count, long flags)
{
	const unsigned char *bytes = data;
	long moved;

	while (count > 0) {
		moved = syscall4(call, fd, (long)bytes, (long)count, flags);
		if (moved == -4) /* EINTR */
			continue;
		if (moved <= 0)
			return -1;
		bytes += moved;
		count -= (size_t)moved;
	}
	return 0;
}

static int send_all(int fd, const void *data, size_t count)
{
	return move_all(O32_SEND, fd, data, count, MSG_NOSIGNAL_FLAG);
}

static int receive_all(int fd, void *data, size_t count)
{
	return move_all(O32_RECV, fd, data, count, 0);
}

/* The request's header: RequestHeader of wire_protocol.h, field by field. */
static void put_request(unsigned char *header, unsigned long op, unsigned long flags, size_t count,
			unsigned long request, int value)
{
	memset(header, 0, HEADER_BYTES);
	put_le32(header + 0, op);
	put_le32(header + 4, flags);
	put_le64(header + 8, (long)count);
	put_le32(header + 16, request); /* a 64-bit field: its high half stays 0 */
	put_le32(header + 24, (unsigned long)value);
}

struct reply {
	long result;
	int value;
	unsigned long flags;
	unsigned long payload_length;
};

/* Sends header (and payload bytes) and reads the reply's header; 0, or -1
 * when the unit went away. A refusal the unit sent before the request counts
 * even when the request met a closed connection. */
static int exchange(int fd, const unsigned char *header, const void *payload, size_t payload_bytes,
		    struct reply *reply)
{
	unsigned char in[HEADER_BYTES];
	int sent;

	sent = send_all(fd, header, HEADER_BYTES);
	if (sent == 0 && payload_bytes > 0)
		sent = send_all(fd, payload, payload_bytes);
	if (receive_all(fd, in, HEADER_BYTES) != 0)
		return -1;
	reply->result = take_le64(in + 0);
	reply->value = (int)take_le32(in + 8);
	reply->flags = take_le32(in + 12);
	reply->payload_length = (unsigned long)take_le64(in + 16);
	return sent == 0 || reply->result < 0 ? 0 : -1;
}

static int is_served(int fd)
{
	return fd >= 0 && fd < TRACKED_DESCRIPTORS && served[fd];
}

static int served_minor(const char *path)
{
	if (getenv("GLOWSIM_SOCKET") == 0)
		return -1;
	if (strlen(path) == strlen(XUART_NODE_POINT1) &&
	    memcmp(path, XUART_NODE_POINT1, strlen(path)) == 0)
		return 0;
	if (strlen(path) == strlen(XUART_NODE_POINT2) &&
	    memcmp(path, XUART_NODE_POINT2, strlen(path)) == 0)
		return 1;
	return -1;
}

static int open_at_unit(int minor)
{
	const char *socket_path = getenv("GLOWSIM_SOCKET");
	/* struct sockaddr_un: the family in this target's order, then the path. */
	struct {
		unsigned short family;
		char path[108];
	} address;
	unsigned char header[HEADER_BYTES];
	struct reply reply;
	long fd;

	if (strlen(socket_path) >= sizeof(address.path))
		return fail_with(TARGET_ENOENT);
	memset(&address, 0, sizeof(address));
	address.family = AF_UNIX_FAMILY;
	memcpy(address.path, socket_path, strlen(socket_path));
	fd = o32_syscall3(O32_SOCKET, AF_UNIX_FAMILY, MIPS_SOCK_STREAM, 0);
	if (fd < 0)
		return fail_with((int)-fd);
	if (o32_syscall3(O32_CONNECT, fd, (long)&address, sizeof(address)) != 0) {
		system_close((int)fd);
		return fail_with(TARGET_ENOENT); /* no unit: as if the node were missing */
	}
	if (fd >= TRACKED_DESCRIPTORS) {
		system_close((int)fd);
		return fail_with(TARGET_EMFILE);
	}
	put_request(header, UNIT_OP_OPEN, 0, (size_t)minor, 0, 0);
	if (exchange((int)fd, header, 0, 0, &reply) != 0) {
		system_close((int)fd);
		return fail_with(TARGET_ENOENT);
	}
	if (reply.result < 0) {
		system_close((int)fd);
		return fail_with(target_errno(-reply.result));
	}
	served[fd] = 1;
	return (int)fd;
}

int open(const char *path, int flags, ...)
{
	va_list rest;
	int mode;
	int minor = served_minor(path);

	if (minor >= 0)
		return open_at_unit(minor);
	va_start(rest, flags);
	mode = va_arg(rest, int);
	va_end(rest);
	return system_open(path, flags, mode);
}

int close(int fd)
{
	unsigned char header[HEADER_BYTES];
	struct reply reply;

	if (is_served(fd)) {
		/* Wait for the release, so that an open right after finds the
		 * channel free, as on the unit. */
		served[fd] = 0;
		put_request(header, UNIT_OP_RELEASE, 0, 0, 0, 0);
		exchange(fd, header, 0, 0, &reply);
	}
	return system_close(fd);
}

ssize_t read(int fd, void *buffer, size_t count)
{
	unsigned char header[HEADER_BYTES];
	struct reply reply;

	if (!is_served(fd))
		return system_read(fd, buffer, count);
	if (count > MAX_TRANSFER_BYTES)
		count = MAX_TRANSFER_BYTES;
	put_request(header, UNIT_OP_READ, buffer ? CALLER_MEMORY_ACCESSIBLE : 0, count, 0, 0);
	if (exchange(fd, header, 0, 0, &reply) != 0 || reply.payload_length > count ||
	    (reply.payload_length > 0 &&
	     receive_all(fd, buffer, (size_t)reply.payload_length) != 0))
		return fail_with(TARGET_EIO);
	if (reply.result < 0)
		return fail_with(target_errno(-reply.result));
	return (ssize_t)reply.result;
}

ssize_t write(int fd, const void *buffer, size_t count)
{
	unsigned char header[HEADER_BYTES];
	struct reply reply;

	if (!is_served(fd))
		return system_write(fd, buffer, count);
	if (buffer == 0)
		return fail_with(TARGET_EFAULT); /* as the driver's range check */
	if (count > MAX_TRANSFER_BYTES)
		count = MAX_TRANSFER_BYTES;
	put_request(header, UNIT_OP_WRITE, CALLER_MEMORY_ACCESSIBLE, count, 0, 0);
	if (exchange(fd, header, buffer, count, &reply) != 0)
		return fail_with(TARGET_EIO);
	if (reply.result < 0)
		return fail_with(target_errno(-reply.result));
	return (ssize_t)reply.result;
}

int ioctl(int fd, unsigned long request, ...)
{
	unsigned char header[HEADER_BYTES];
	struct reply reply;
	va_list rest;
	int *word;

	va_start(rest, request);
	word = va_arg(rest, int *);
	va_end(rest);
	if (!is_served(fd))
		return system_ioctl(fd, request, word);
	put_request(header, UNIT_OP_IOCTL, word ? CALLER_MEMORY_ACCESSIBLE : 0, 0, request,
		    word ? *word : 0);
	if (exchange(fd, header, 0, 0, &reply) != 0)
		return fail_with(TARGET_EIO);
	if ((reply.flags & WORD_STORED) && word)
		*word = reply.value;
	if (reply.result < 0)
		return fail_with(target_errno(-reply.result));
	return (int)reply.result;
}
