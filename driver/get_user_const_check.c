/*
 * Compiled twice by check_get_user.cmake: __get_user from a plain pointer
 * must build, and from a pointer to const must not, as on the target, whose
 * macro uses a temporary of the pointee's type as an asm output.
 */
#include "xuart_platform.h"

int xuart_fetch_byte(POINTEE_QUALIFIER unsigned char *from);

int xuart_fetch_byte(POINTEE_QUALIFIER unsigned char *from)
{
	unsigned char byte;

	if (__get_user(byte, from))
		return -1;
	return byte;
}
