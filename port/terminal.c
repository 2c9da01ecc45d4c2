/*
 * Terminal attributes in a unit build. The unit's output points are its own
 * driver, which answers the display command's set-speed and bytes-waiting
 * requests itself, so the display command never falls back to a terminal
 * there. These two report what a node that is no terminal reports, and the
 * display command's failure lines follow as on any other machine.
 */
#include "unit_libc.h"

/* ENOTTY has the same number on every Linux architecture. */
#define PORT_ENOTTY 25

int tcgetattr(int fd, struct termios *attributes)
{
	(void)fd;
	(void)attributes;
	*__errno_location() = PORT_ENOTTY;
	return -1;
}

int tcsetattr(int fd, int when, const struct termios *attributes)
{
	(void)fd;
	(void)when;
	(void)attributes;
	*__errno_location() = PORT_ENOTTY;
	return -1;
}
