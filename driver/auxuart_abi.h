/*
 * The auxuart device as programs see it: the numbers the module, the display
 * command, the simulated unit and their tests share. Plain C with no kernel
 * includes, so that user programs and the module include the same file.
 *
 *   XUART_MAJOR, XUART_CHANNELS       character device 99, minors 0 and 1
 *   XUART_NODE_POINT1/2               the device nodes of minors 0 and 1
 *   XUART_SET_SPEED                   set the line speed: int speed code
 *                                     (0-11) read through the argument
 *   XUART_SHOW_DIVISOR                log the programmed divisor; stores the
 *                                     speed code through the argument
 *   XUART_RX_WAITING                  stores the count of received bytes not
 *                                     yet read through the argument
 *   XUART_OPEN_SPEED_CODE             the speed every open starts at (9600 bit/s)
 *   XUART_BOARD_SPEED_CODE            the indicator board's speed (57600 bit/s)
 *   XUART_SPEED_RATES(entry)          the line rate of each speed code 0-11 in
 *                                     bit/s, as entry(rate) in code order
 *   XUART_BAUD_BASE                   the UART clock over 16 (14.7456 MHz /
 *                                     16): the divisor of a rate is
 *                                     XUART_BAUD_BASE / rate
 *   XUART_TARGET_EALREADY             EALREADY on the target (MIPS Linux), the
 *                                     error of an open of a channel already
 *                                     open; hosts number it differently
 *
 * The request numbers follow the MIPS ioctl layout with type 'x'.
 */
#ifndef AUXUART_ABI_H
#define AUXUART_ABI_H

#define XUART_MAJOR 99
#define XUART_CHANNELS 2

#define XUART_NODE_POINT1 "/dev/auxuart1"
#define XUART_NODE_POINT2 "/dev/auxuart2"

#define XUART_SET_SPEED 0x20007800
#define XUART_SHOW_DIVISOR 0x40047801
#define XUART_RX_WAITING 0x40047802

#define XUART_OPEN_SPEED_CODE 7
#define XUART_BOARD_SPEED_CODE 10

/*
 * Each rate is a plain number, so that an entry may paste it into a name
 * (B##rate for termios). Every rate divides XUART_BAUD_BASE exactly.
 */
#define XUART_BAUD_BASE 921600
#define XUART_SPEED_RATES(entry)                                                                   \
	entry(75) entry(150) entry(300) entry(600) entry(1200) entry(2400) entry(4800) entry(9600) \
		entry(19200) entry(38400) entry(57600) entry(115200)

#define XUART_TARGET_EALREADY 149

#endif /* AUXUART_ABI_H */
