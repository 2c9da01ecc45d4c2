/*
 * Formatted output of a unit build: stdout only, buffered as the C library
 * buffers it, so that the programs' lines reach a pipe in the same bytes and
 * at the same moments as in the host build (all at exit, or when 4096 bytes
 * have gathered).
 */
#include "unit_libc.h"

enum port_buffering { PORT_UNDECIDED, PORT_FULL, PORT_LINE };
enum { PORT_STREAM_BUFFER = 4096, PORT_TCGETS = 0x540d, PORT_TERMIOS_BYTES = 64 };

struct port_stream {
	int fd;
	enum port_buffering buffering;
	size_t used;
	char buffer[PORT_STREAM_BUFFER];
};

static struct port_stream port_stdout = { 1, PORT_UNDECIDED, 0, { 0 } };
struct port_stream *stdout = &port_stdout;

static void port_flush(struct port_stream *stream)
{
	size_t done = 0;

	while (done < stream->used) {
		ssize_t n = write(stream->fd, stream->buffer + done, stream->used - done);

		/* A stream whose reader has gone drops what it holds. */
		if (n <= 0)
			break;
		done += (size_t)n;
	}
	stream->used = 0;
}

void port_flush_stdout(void)
{
	port_flush(&port_stdout);
}

/* A terminal answers the termios query; a pipe or a file does not. */
static enum port_buffering port_buffering_for(int fd)
{
	unsigned char termios[PORT_TERMIOS_BYTES];

	return ioctl(fd, PORT_TCGETS, termios) == 0 ? PORT_LINE : PORT_FULL;
}

static void port_put(struct port_stream *stream, const char *data, size_t count)
{
	size_t i;

	if (stream->buffering == PORT_UNDECIDED)
		stream->buffering = port_buffering_for(stream->fd);
	for (i = 0; i < count; ++i) {
		if (stream->used == sizeof stream->buffer)
			port_flush(stream);
		stream->buffer[stream->used++] = data[i];
		if (data[i] == '\n' && stream->buffering == PORT_LINE)
			port_flush(stream);
	}
}

/* Writes value in base 10 or 16 (upper or lower digits), padded to width
 * with fill on the left, or with blanks on the right when left_align. */
static size_t port_put_number(struct port_stream *stream, unsigned long value, int negative,
			      unsigned base, int upper, char fill, int left_align, int width)
{
	const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
	char text[16];
	size_t length = 0;
	size_t sign = negative ? 1 : 0;
	size_t written;

	do {
		text[sizeof text - 1 - length++] = digits[value % base];
		value /= base;
	} while (value != 0);
	written = length + sign;
	if (negative && fill == '0')
		port_put(stream, "-", 1);
	for (; !left_align && (int)written < width; ++written)
		port_put(stream, &fill, 1);
	if (negative && fill != '0')
		port_put(stream, "-", 1);
	port_put(stream, text + sizeof text - length, length);
	for (; left_align && (int)written < width; ++written)
		port_put(stream, " ", 1);
	return written;
}

static int port_format(struct port_stream *stream, const char *format, va_list arguments)
{
	size_t written = 0;
	const char *p;

	for (p = format; *p != '\0'; ++p) {
		const char *start = p;
		char fill = ' ';
		int left_align = 0;
		int width = 0;

		if (*p != '%') {
			port_put(stream, p, 1);
			++written;
			continue;
		}
		for (++p; *p == '0' || *p == '-'; ++p) {
			if (*p == '0')
				fill = '0';
			else
				left_align = 1;
		}
		if (left_align)
			fill = ' ';
		for (; *p >= '0' && *p <= '9'; ++p)
			width = width * 10 + (*p - '0');
		if (*p == 'l')
			++p;
		switch (*p) {
		case 'd':
		case 'i': {
			long value = va_arg(arguments, long);
			unsigned long magnitude =
				value < 0 ? 0ul - (unsigned long)value : (unsigned long)value;

			written += port_put_number(stream, magnitude, value < 0, 10, 0, fill,
						   left_align, width);
			break;
		}
		case 'u':
			written += port_put_number(stream, va_arg(arguments, unsigned long), 0, 10,
						   0, fill, left_align, width);
			break;
		case 'x':
		case 'X':
			written += port_put_number(stream, va_arg(arguments, unsigned long), 0, 16,
						   *p == 'X', fill, left_align, width);
			break;
		case 'c': {
			char c = (char)va_arg(arguments, int);

			port_put(stream, &c, 1);
			++written;
			break;
		}
		case 's': {
			const char *text = va_arg(arguments, const char *);
			size_t length = strlen(text);

			for (; !left_align && (int)length < width; --width, ++written)
				port_put(stream, " ", 1);
			port_put(stream, text, length);
			written += length;
			for (; left_align && (int)length < width; --width, ++written)
				port_put(stream, " ", 1);
			break;
		}
		case '%':
			port_put(stream, "%", 1);
			++written;
			break;
		default:
			/* Not a conversion of this port: written as it stands, and
			 * the format ends if it ends here. */
			if (*p == '\0')
				--p;
			port_put(stream, start, (size_t)(p - start + 1));
			written += (size_t)(p - start + 1);
			break;
		}
	}
	return (int)written;
}

int printf(const char *format, ...)
{
	va_list arguments;
	int written;

	va_start(arguments, format);
	written = port_format(stdout, format, arguments);
	va_end(arguments);
	return written;
}

int fprintf(struct port_stream *stream, const char *format, ...)
{
	va_list arguments;
	int written;

	va_start(arguments, format);
	written = port_format(stream, format, arguments);
	va_end(arguments);
	return written;
}

int fputs(const char *text, struct port_stream *stream)
{
	port_put(stream, text, strlen(text));
	return 0;
}

int puts(const char *text)
{
	fputs(text, stdout);
	port_put(stdout, "\n", 1);
	return 0;
}

int fputc(int c, struct port_stream *stream)
{
	char byte = (char)c;

	port_put(stream, &byte, 1);
	return (unsigned char)byte;
}

int putchar(int c)
{
	return fputc(c, stdout);
}

size_t fwrite(const void *data, size_t size, size_t count, struct port_stream *stream)
{
	port_put(stream, data, size * count);
	return count;
}
