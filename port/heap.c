/*
 * The heap of a unit build: a bump allocator on brk(2). The programs make one
 * short-lived scratch copy at a time (the code conversion's), so freeing the
 * newest block, the only case they have, gives its room back; any other free
 * keeps the room until exit.
 */
#include "o32_syscall.h"
#include "unit_libc.h"

/* Each block starts with its size, rounded so that the data is 8-aligned. */
enum { PORT_BLOCK_HEADER = 8 };

static char *port_heap_start;
static char *port_heap_top;
static char *port_newest_block;

void *malloc(size_t size)
{
	size_t total = PORT_BLOCK_HEADER + ((size + 7u) & ~(size_t)7u);
	char *block;
	char *wanted_end;

	if (size > ((size_t)-1) / 2)
		return NULL;
	if (port_heap_start == NULL) {
		/* brk(0) answers with the current end of the data segment. */
		port_heap_start = (char *)o32_syscall3(O32_BRK, 0, 0, 0);
		port_heap_start = (char *)(((unsigned long)port_heap_start + 7u) & ~7ul);
		port_heap_top = port_heap_start;
	}
	block = port_heap_top;
	wanted_end = block + total;
	/* brk answers with the new end, or the old one when it cannot grow. */
	if ((char *)o32_syscall3(O32_BRK, (long)wanted_end, 0, 0) < wanted_end)
		return NULL;
	*(size_t *)block = total;
	port_heap_top = wanted_end;
	port_newest_block = block;
	return block + PORT_BLOCK_HEADER;
}

void free(void *data)
{
	char *block;

	if (data == NULL)
		return;
	block = (char *)data - PORT_BLOCK_HEADER;
	if (block == port_newest_block) {
		port_heap_top = block;
		port_newest_block = NULL;
	}
}
