/*
 * String and memory routines of a unit build, byte by byte: the programs
 * move a few kilobytes per run, so simple loops are fast enough and easy to
 * trust. Built with -ffreestanding so that the compiler does not turn these
 * loops back into calls of themselves.
 */
#include "unit_libc.h"

void *memcpy(void *to, const void *from, size_t count)
{
	unsigned char *out = to;
	const unsigned char *in = from;

	while (count-- > 0)
		*out++ = *in++;
	return to;
}

void *memmove(void *to, const void *from, size_t count)
{
	unsigned char *out = to;
	const unsigned char *in = from;

	if (out <= in || out >= in + count)
		return memcpy(to, from, count);
	while (count-- > 0)
		out[count] = in[count];
	return to;
}

void *memset(void *to, int value, size_t count)
{
	unsigned char *out = to;

	while (count-- > 0)
		*out++ = (unsigned char)value;
	return to;
}

int memcmp(const void *a, const void *b, size_t count)
{
	const unsigned char *left = a;
	const unsigned char *right = b;
	size_t i;

	for (i = 0; i < count; ++i) {
		if (left[i] != right[i])
			return left[i] < right[i] ? -1 : 1;
	}
	return 0;
}

size_t strlen(const char *text)
{
	const char *end = text;

	while (*end != '\0')
		++end;
	return (size_t)(end - text);
}

char *strstr(const char *haystack, const char *needle)
{
	size_t needle_length = strlen(needle);
	const char *p;

	for (p = haystack;; ++p) {
		if (memcmp(p, needle, needle_length) == 0)
			return (char *)p;
		if (*p == '\0')
			return NULL;
	}
}

enum { PORT_ERANGE = 34 };

static int port_is_space(char c)
{
	return c == ' ' || (c >= '\t' && c <= '\r');
}

long strtol(const char *text, char **end, int base)
{
	const long most = (long)(~0ul >> 1);
	const char *p = text;
	const char *digits;
	int negative = 0;
	unsigned long magnitude = 0;
	/* The largest magnitude the sign allows: LONG_MAX, or LONG_MIN's. */
	unsigned long limit;
	int overflow = 0;

	(void)base;
	while (port_is_space(*p))
		++p;
	if (*p == '+' || *p == '-')
		negative = *p++ == '-';
	limit = (unsigned long)most + (negative ? 1u : 0u);
	for (digits = p; *p >= '0' && *p <= '9'; ++p) {
		unsigned digit = (unsigned)(*p - '0');

		if (overflow || magnitude > (limit - digit) / 10) {
			overflow = 1;
			continue;
		}
		magnitude = magnitude * 10 + digit;
	}
	if (end != NULL)
		*end = (char *)(p == digits ? text : p);
	if (overflow) {
		*__errno_location() = PORT_ERANGE;
		return negative ? -most - 1 : most;
	}
	return negative ? (long)(0ul - magnitude) : (long)magnitude;
}
