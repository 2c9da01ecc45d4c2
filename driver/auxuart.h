/*
 * auxuart: the channel record and table of the module, shared with the host
 * build's tests and simulated unit (which inspect and reset it). The device's
 * numbers are in auxuart_abi.h.
 *
 *   struct xuart_channel   one UART channel: two 256-byte rings, UART base,
 *                          interrupt number, speed code, open count
 *   xuart[2]               the channel table, index = minor = channel; all
 *                          mutable state of the module lives here
 *   init_module, cleanup_module   module load and unload
 *
 * Ring invariants: indices in 0..255, count in 0..256, count = bytes from the
 * out index to the in index (equal indices when the count is 256).
 */
#ifndef AUXUART_H
#define AUXUART_H

#ifdef __cplusplus
extern "C" {
#endif

#include "auxuart_abi.h"

#define XUART_RING_SIZE 256

struct xuart_channel {
	unsigned char rx_buf[XUART_RING_SIZE];
	int rx_in;
	int rx_out;
	int rx_count;
	unsigned char tx_buf[XUART_RING_SIZE];
	int tx_in;
	int tx_out;
	int tx_count;
	unsigned long base;
	int irq;
	int speed_code;
	int open_count;
};

extern struct xuart_channel xuart[XUART_CHANNELS];

int init_module(void);
void cleanup_module(void);

#ifdef __cplusplus
}
#endif

#endif /* AUXUART_H */
