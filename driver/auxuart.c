/*
 * auxuart: interrupt-driven driver for the unit's two external 16550-style
 * UARTs, exposed as one character device (major 99); minor 0 and 1 are
 * channel 0 and 1.
 *
 * Each channel buffers each direction in a 256-byte ring. Nothing blocks:
 * read returns what has arrived (or -1 when nothing has), write queues what
 * fits and returns the count. The interrupt handler moves bytes between the
 * rings and the UART, serving the UART's sources until none is pending.
 *
 * Locking: a uniprocessor, non-preemptive kernel. Process context shuts the
 * handler out by disabling local interrupts for a few instructions; enabling
 * is unconditional, so these sections never nest. The handler is registered
 * with SA_INTERRUPT and runs with interrupts disabled.
 */
#include "xuart_platform.h"
#include "auxuart.h"

/* UART registers: register n at base + 2n, 8 bits in a 16-bit word. */
#define UART_DATA 0x0 /* RBR / THR; DLL while LCR bit 7 is set */
#define UART_IER 0x2  /* DLM while LCR bit 7 is set */
#define UART_IIR 0x4
#define UART_LCR 0x6
#define UART_MCR 0x8
#define UART_LSR 0xA
#define UART_MSR 0xC

#define UART_IER_OFF 0x00
#define UART_IER_RX 0x01    /* received data */
#define UART_IER_RX_TX 0x03 /* received data and transmit holding empty */
#define UART_LCR_DLAB 0x80
#define UART_LCR_8N1 0x03
#define UART_MCR_RTS_OUT2 0x0A
#define UART_MCR_DTR_RTS_OUT2 0x0B
#define UART_MCR_DTR 0x01
#define UART_IIR_NO_INT 0x01 /* IIR bit 0: no interrupt pending */
#define UART_LSR_DR 0x01     /* data ready */
#define UART_LSR_THRE 0x20   /* transmit holding register empty */

#define IIR_SOURCE_MODEM 0
#define IIR_SOURCE_THRE 1
#define IIR_SOURCE_RX 2
#define IIR_SOURCE_LINE 3

/* GPIO unit (VR4181) and board registers, uncached addresses. */
#define GPMD1REG 0xAB000302UL
#define GPMD2REG 0xAB000304UL
#define GPINTEN 0xAB00030CUL
#define GPINTMSK 0xAB00030EUL
#define GPINTTYPH 0xAB000310UL
#define GPINTSTAT 0xAB000314UL
#define BOARD_VARIANT 0xAA000000UL

#define XUART_IRQ_CH0 54 /* GPIO line 14 */
#define XUART_IRQ_CH1 55 /* GPIO line 15 */
#define XUART_GPIO_BIT_CH0 0x4000
#define XUART_GPIO_BIT_CH1 0x8000
#define XUART_GPIO_BITS 0xC000

/* Settling time after each MCR change in open: what the earlier pause of
 * 1000 empty loop passes took on the unit's 66 MHz core (about 9 cycles a
 * pass), now a stated time rather than an uncalibrated loop. */
#define XUART_MCR_SETTLE_US 140

/* Bounds on loops that wait for the UART to report "no more", as in the
 * 8250 driver: a UART that is absent or reads back all ones cannot hold the
 * CPU. Far above what a working UART needs (one byte per character time).
 * XUART_READ_LIMIT bounds one drain from process context; XUART_IRQ_BUDGET
 * is one handler call's whole budget: each pass over IIR and each byte
 * received costs one. */
#define XUART_READ_LIMIT 256
#define XUART_IRQ_BUDGET 256

/* Divisors by speed code, for the board's 14.7456 MHz UART clock. */
#define XUART_DIVISOR_OF(rate) (XUART_BAUD_BASE / (rate)),
static const unsigned short speed[] = { XUART_SPEED_RATES(XUART_DIVISOR_OF) };
#define XUART_SPEED_CODES ((unsigned int)(sizeof(speed) / sizeof(speed[0])))

struct xuart_channel xuart[XUART_CHANNELS] = {
	{ base: 0xBE000000UL, irq: XUART_IRQ_CH0, speed_code: XUART_OPEN_SPEED_CODE },
	{ base: 0xBE800000UL, irq: XUART_IRQ_CH1, speed_code: XUART_OPEN_SPEED_CODE },
};

/* The only two ways to the hardware. */
static unsigned short xuart_in(unsigned long addr)
{
	return xuart_reg_in16(addr);
}

static void xuart_out(unsigned long addr, unsigned short value)
{
	xuart_reg_out16(addr, value);
}

static void xuart_ring_advance(int *index)
{
	if (++*index >= XUART_RING_SIZE)
		*index = 0;
}

/* Loads divisor table entry `code`. Call with interrupts disabled. */
static void xuart_set_divisor(struct xuart_channel *ch, unsigned int code)
{
	xuart_out(ch->base + UART_LCR, UART_LCR_DLAB);
	xuart_out(ch->base + UART_DATA, speed[code] & 0xFF);
	xuart_out(ch->base + UART_IER, speed[code] >> 8);
	xuart_out(ch->base + UART_LCR, UART_LCR_8N1);
}

static void xuart_pause(void)
{
	xuart_udelay(XUART_MCR_SETTLE_US);
}

/*
 * Moves every byte the UART holds into the receive ring; when the ring is
 * full the oldest byte is overwritten. Ends when the UART reports no more
 * data, or after `limit` bytes. Returns the bytes moved. Called from the
 * handler, or with interrupts disabled.
 */
static int ReadData(struct xuart_channel *ch, int limit)
{
	int n;

	for (n = 0; n < limit; n++) {
		if (!(xuart_in(ch->base + UART_LSR) & UART_LSR_DR))
			break;
		ch->rx_buf[ch->rx_in] = (unsigned char)(xuart_in(ch->base + UART_DATA) & 0xFF);
		ch->rx_count++;
		xuart_ring_advance(&ch->rx_in);
		if (ch->rx_count > XUART_RING_SIZE) {
			ch->rx_count = XUART_RING_SIZE;
			ch->rx_out = ch->rx_in;
		}
	}
	return n;
}

/*
 * Feeds the UART from the transmit ring while it reports the holding
 * register empty, and keeps the transmit-empty interrupt on exactly while
 * bytes remain queued. Called from the handler, or with interrupts disabled.
 */
static void WriteData(struct xuart_channel *ch)
{
	if (xuart_in(ch->base + UART_LSR) & UART_LSR_THRE) {
		if (ch->tx_count <= 0) {
			xuart_out(ch->base + UART_IER, UART_IER_RX);
			ch->tx_count = 0;
			ch->tx_out = 0;
			ch->tx_in = 0;
			return;
		}
		do {
			xuart_out(ch->base + UART_DATA, ch->tx_buf[ch->tx_out]);
			xuart_ring_advance(&ch->tx_out);
			ch->tx_count--;
		} while (ch->tx_count > 0 && (xuart_in(ch->base + UART_LSR) & UART_LSR_THRE));
	}
	if (ch->tx_count > 0) {
		xuart_out(ch->base + UART_IER, UART_IER_RX_TX);
	} else {
		xuart_out(ch->base + UART_IER, UART_IER_RX);
		ch->tx_count = 0;
		ch->tx_out = 0;
		ch->tx_in = 0;
	}
}

/*
 * Clears the channel's own status bit at the GPIO unit: the register's value
 * masked down to that bit is written back, so only it is written as 1 (write
 * one to clear) and every other bit as 0. Nothing is written for an
 * interrupt number that is not a UART line. Call from the handler, or with
 * interrupts disabled.
 */
static void xuart_gpio_ack(struct xuart_channel *ch)
{
	unsigned short ack_bit;

	if (ch->irq == XUART_IRQ_CH0)
		ack_bit = XUART_GPIO_BIT_CH0;
	else if (ch->irq == XUART_IRQ_CH1)
		ack_bit = XUART_GPIO_BIT_CH1;
	else
		return;
	xuart_out(GPINTSTAT, xuart_in(GPINTSTAT) & ack_bit);
}

/*
 * Acknowledges the channel's GPIO status bit, then serves the UART's
 * interrupt sources until IIR reports none pending.
 *
 * GPIO lines 14 and 15 are rising-edge triggered (GPINTTYPH bits 15-12 =
 * 0101, set at load): the status bit latches when the UART's interrupt
 * output rises, and nothing more while it stays high. Hence the order: an
 * edge that comes while the handler runs latches after the acknowledge and
 * calls the handler again; and the handler returns only when the UART's
 * output is low, so that the next source makes a fresh edge. The first pass
 * serves whatever IIR names, even with bit 0 set (read as modem status:
 * MSR). Runs with interrupts disabled; touches only its channel and its own
 * status bit.
 *
 * One call does bounded work, so that a UART that never stops reporting a
 * source cannot hold the CPU with interrupts off: XUART_IRQ_BUDGET passes and
 * received bytes together, besides at most the transmit ring once (the
 * handler only takes from it). A working 16450 holds one received byte, so
 * only a broken receiver spends the budget. If it runs out with the UART's
 * output still high, no fresh edge comes (the acknowledge at entry cleared
 * the bit this output latched): the channel hears no interrupt until process
 * context drains the UART (a read runs ReadData, a write WriteData) and the
 * output falls, so that the next source makes an edge again.
 */
static void xuart_interrupt(int irq, void *dev_id, struct pt_regs *regs)
{
	struct xuart_channel *ch = dev_id;
	unsigned short iir;
	int budget = XUART_IRQ_BUDGET;

	(void)irq;
	(void)regs;

	xuart_gpio_ack(ch);

	iir = xuart_in(ch->base + UART_IIR);
	for (;;) {
		switch ((iir >> 1) & 3) {
		case IIR_SOURCE_THRE:
			WriteData(ch);
			break;
		case IIR_SOURCE_RX:
			budget -= ReadData(ch, budget);
			break;
		case IIR_SOURCE_LINE:
			(void)xuart_in(ch->base + UART_LSR);
			break;
		default:
			(void)xuart_in(ch->base + UART_MSR);
			break;
		}
		if ((iir & UART_IIR_NO_INT) || --budget <= 0)
			break;
		iir = xuart_in(ch->base + UART_IIR);
		if (iir & UART_IIR_NO_INT)
			break;
	}
}

static int xuart_open(struct inode *inode, struct file *file)
{
	unsigned int minor;
	struct xuart_channel *ch;
	int ret;

	printk("<6>xuart_open\n");
	minor = MINOR(inode->i_rdev);
	if (minor >= XUART_CHANNELS)
		return -ENOENT;
	ch = &xuart[minor];
	if (ch->open_count > 0)
		return -EALREADY;
	ch->open_count++;

	/* Interrupts off: with LCR bit 7 set a handler's data and IER accesses
	 * would reach the divisor latch. (This channel has none registered yet;
	 * the section keeps the sequence safe all the same.) */
	xuart_irq_disable();
	xuart_out(ch->base + UART_IER, UART_IER_OFF);
	xuart_set_divisor(ch, XUART_OPEN_SPEED_CODE);
	ch->speed_code = XUART_OPEN_SPEED_CODE;
	xuart_irq_enable();

	/*
	 * request_irq may sleep (it allocates), so it runs with interrupts on.
	 * IER is 0 and the latch is closed: a handler that runs now finds no
	 * source and touches no ring.
	 */
	ret = request_irq(ch->irq, xuart_interrupt, SA_INTERRUPT, "xuart", ch);
	if (ret < 0)
		goto out_unwind;

	/*
	 * The modem lines go up and settle with interrupts on: IER is still 0
	 * and no handler touches MCR, so nothing needs keeping out, and the
	 * other channel, whose 16450 holds one received byte, is served
	 * meanwhile rather than overrun.
	 */
	xuart_out(ch->base + UART_MCR, UART_MCR_RTS_OUT2);
	xuart_pause();
	xuart_out(ch->base + UART_MCR, UART_MCR_DTR_RTS_OUT2);
	xuart_pause();

	/*
	 * Interrupts off while the rings are reset and what a previous user left
	 * is cleared (a line status, a byte in RBR, the channel's GPIO status
	 * bit), so that the open starts empty: the handler must not fill a ring
	 * that is being emptied. A byte that completes after RBR was read raises
	 * the interrupt as soon as IER enables it.
	 */
	xuart_irq_disable();
	ch->rx_in = 0;
	ch->rx_out = 0;
	ch->rx_count = 0;
	ch->tx_in = 0;
	ch->tx_out = 0;
	ch->tx_count = 0;
	(void)xuart_in(ch->base + UART_LSR);
	(void)xuart_in(ch->base + UART_DATA);
	xuart_gpio_ack(ch);
	xuart_out(ch->base + UART_IER, UART_IER_RX);
	xuart_irq_enable();

	file->private_data = ch;
	return 0;

out_unwind:
	/* No handler: leave the UART silent, as after close. IER is still 0,
	 * so the UART cannot interrupt and needs no interrupts-off section. */
	xuart_out(ch->base + UART_MCR, UART_MCR_DTR);
	ch->open_count--;
	return ret;
}

static int xuart_close(struct inode *inode, struct file *file)
{
	struct xuart_channel *ch = file->private_data;

	(void)inode;

	printk("<6>xuart_close\n");

	/* Interrupts off: the handler must not switch the transmit interrupt
	 * back on (WriteData writes IER) while the UART is being silenced. */
	xuart_irq_disable();
	xuart_out(ch->base + UART_IER, UART_IER_OFF);
	xuart_out(ch->base + UART_MCR, UART_MCR_DTR);
	xuart_irq_enable();

	/* free_irq may sleep, so it runs with interrupts on. With IER 0 a
	 * handler that runs before it finds no source: it acknowledges its
	 * status bit and reads MSR, and no bit is left latched without a
	 * handler. */
	free_irq(ch->irq, ch);

	/* The channel is given up only now that its handler is gone, as open
	 * takes it before request_irq: an open that comes in while free_irq
	 * sleeps finds it busy (EALREADY) rather than failing to register. */
	ch->open_count--;
	if (ch->open_count < 0)
		ch->open_count = 0;
	return 0;
}

/*
 * Puts back the oldest byte that xuart_read took but could not copy out.
 * If the ring filled up meanwhile, every byte it holds is newer than this
 * one, and the overflow policy drops it. Call with interrupts disabled.
 */
static void xuart_unread(struct xuart_channel *ch, unsigned char byte)
{
	if (ch->rx_count >= XUART_RING_SIZE)
		return;
	if (--ch->rx_out < 0)
		ch->rx_out = XUART_RING_SIZE - 1;
	ch->rx_buf[ch->rx_out] = byte;
	ch->rx_count++;
}

/*
 * Returns the bytes delivered (at most count), -1 when nothing is waiting,
 * or -EFAULT. A byte whose copy faults stays in the ring.
 */
static ssize_t xuart_read(struct file *file, char *buf, size_t count, loff_t *ppos)
{
	struct xuart_channel *ch = file->private_data;
	unsigned char byte;
	size_t done;

	(void)ppos;

	if (verify_area(VERIFY_WRITE, buf, count))
		return -EFAULT;

	/* Interrupts off: ReadData fills the ring the handler also fills. */
	xuart_irq_disable();
	(void)ReadData(ch, XUART_READ_LIMIT);
	xuart_irq_enable();

	if (ch->rx_count == 0) {
		printk("<6>no receive data\n");
		return -1;
	}
	if (count == 0)
		return 0;

	for (done = 0;;) {
		/* Interrupts off: take the oldest byte while the ring holds still. */
		xuart_irq_disable();
		byte = ch->rx_buf[ch->rx_out];
		ch->rx_count--;
		xuart_ring_advance(&ch->rx_out);
		xuart_irq_enable();

		if (__put_user(byte, (unsigned char *)buf + done)) {
			/* Interrupts off: the byte goes back in front of the ring. */
			xuart_irq_disable();
			xuart_unread(ch, byte);
			xuart_irq_enable();
			return done ? (ssize_t)done : -EFAULT;
		}
		done++;
		if (done >= count)
			return done;

		/* Interrupts off: the emptiness test and the index reset must not
		 * straddle a byte arriving. */
		xuart_irq_disable();
		if (ch->rx_count == 0) {
			ch->rx_in = 0;
			ch->rx_out = 0;
			xuart_irq_enable();
			return done;
		}
		xuart_irq_enable();
	}
}

/*
 * Returns the bytes queued (0 when the ring is full), or -EFAULT. A byte
 * whose fetch faults is not queued; the bytes before it are, and are sent.
 */
static ssize_t xuart_write(struct file *file, const char *buf, size_t count, loff_t *ppos)
{
	struct xuart_channel *ch = file->private_data;
	/* __get_user declares its temporary with the pointee's type and uses it
	 * as an asm output: the pointee must not be const. */
	unsigned char *from = (unsigned char *)buf;
	unsigned char byte;
	size_t queued = 0;
	int fault = 0;

	(void)ppos;

	if (verify_area(VERIFY_READ, buf, count))
		return -EFAULT;

	/* The handler only ever lowers tx_count, so a ring found full unlocked
	 * is no reason to fetch a byte. */
	while (ch->tx_count < XUART_RING_SIZE && queued < count) {
		if (__get_user(byte, from + queued)) {
			fault = 1;
			break;
		}
		/*
		 * Interrupts off: the handler takes from this ring. The room is
		 * tested again in here: the fetch may have slept on a page fault,
		 * and another task writing through this same file (after fork, or
		 * a second thread) may have filled the ring meanwhile.
		 */
		xuart_irq_disable();
		if (ch->tx_count >= XUART_RING_SIZE) {
			xuart_irq_enable();
			break;
		}
		ch->tx_buf[ch->tx_in] = byte;
		xuart_ring_advance(&ch->tx_in);
		ch->tx_count++;
		xuart_irq_enable();
		queued++;
	}

	/* Interrupts off: WriteData shares the ring and IER with the handler. */
	xuart_irq_disable();
	WriteData(ch);
	xuart_irq_enable();

	if (fault && queued == 0)
		return -EFAULT;
	return queued;
}

static int xuart_ioctl(struct inode *inode, struct file *file, unsigned int cmd, unsigned long arg)
{
	struct xuart_channel *ch = file->private_data;
	int *user_value = (int *)arg;
	int code;
	int waiting;
	unsigned short dll;
	unsigned short dlm;

	(void)inode;

	switch (cmd) {
	case XUART_SET_SPEED:
		if (verify_area(VERIFY_READ, user_value, sizeof(int)))
			return -EFAULT;
		if (__get_user(code, user_value))
			return -EFAULT;
		if ((unsigned int)code >= XUART_SPEED_CODES)
			return -EINVAL;
		/* Interrupts off: with LCR bit 7 set the handler would reach the latch. */
		xuart_irq_disable();
		xuart_set_divisor(ch, (unsigned int)code);
		xuart_irq_enable();
		ch->speed_code = code;
		return 0;

	case XUART_SHOW_DIVISOR:
		if (verify_area(VERIFY_WRITE, user_value, sizeof(int)))
			return -EFAULT;
		/* Interrupts off: with LCR bit 7 set the handler would reach the latch. */
		xuart_irq_disable();
		xuart_out(ch->base + UART_LCR, UART_LCR_DLAB);
		dll = xuart_in(ch->base + UART_DATA);
		dlm = xuart_in(ch->base + UART_IER);
		xuart_out(ch->base + UART_LCR, UART_LCR_8N1);
		xuart_irq_enable();
		printk("<6>pRSDATA = 0x%x \n", (unsigned int)dll);
		printk("<6>pRSDATA2 = 0x%x \n", (unsigned int)dlm);
		if (__put_user(ch->speed_code, user_value))
			return -EFAULT;
		return 0;

	case XUART_RX_WAITING:
		if (verify_area(VERIFY_WRITE, user_value, sizeof(int)))
			return -EFAULT;
		/* One aligned word; the handler only ever raises it. */
		waiting = ch->rx_count;
		(void)__put_user(waiting, user_value);
		return waiting;

	default:
		printk("<6>ioctl error\n");
		return -EINVAL;
	}
}

static struct file_operations xuart_fops = {
	owner: THIS_MODULE,
	read: xuart_read,
	write: xuart_write,
	ioctl: xuart_ioctl,
	open: xuart_open,
	release: xuart_close,
};

/* Read-modify-write of one GPIO register, logging the old value and the
 * value read back with the register's line. */
static void xuart_gpio_setup(unsigned long reg, unsigned short keep, unsigned short set,
			     const char *line)
{
	unsigned short value;

	value = xuart_in(reg);
	printk(line, (unsigned int)value);
	xuart_out(reg, (value & keep) | set);
	printk(line, (unsigned int)xuart_in(reg));
}

static int xuart_init(void)
{
	int ret;

	ret = register_chrdev(XUART_MAJOR, "auxuart", &xuart_fops);
	if (ret < 0) {
		printk("<5>ERR:auxuart:init_modlue: register_chardev ret=%d\n", ret);
		return ret;
	}

	switch (xuart_in(BOARD_VARIANT) & 0xC000) {
	case 0x8000:
		xuart[0].base = 0xBE000000UL;
		xuart[1].base = 0xBE800000UL;
		break;
	case 0x4000:
		xuart[0].base = 0xBF000000UL;
		xuart[1].base = 0xBF400000UL;
		break;
	default:
		unregister_chrdev(XUART_MAJOR, "auxuart");
		return -1;
	}

	/* Route GPIO lines 14 and 15 (the UART interrupts) to the processor. */
	xuart_gpio_setup(GPMD2REG, 0xFFFF, 0xF000, "<6>auxuart instaled.  GPMD2REG=%x\n");
	xuart_gpio_setup(GPMD1REG, 0x03FF, 0x0800, "<6>auxuart instaled.  GPMD1REG=%x\n");
	xuart_gpio_setup(GPINTTYPH, 0x0FFF, 0x5000, "<6>auxuart instaled.  GPINTTYPH=%x\n");
	/*
	 * A status bit the boot monitor left on lines 14 and 15, or one latched
	 * under their earlier trigger type, would be an interrupt pending with
	 * no handler once the lines are enabled and unmasked (none exists until
	 * the first open). Clear the two (write one to clear; the other lines'
	 * bits are written as 0 and kept) now that the type is set.
	 */
	xuart_out(GPINTSTAT, XUART_GPIO_BITS);
	xuart_gpio_setup(GPINTEN, 0xFFFF, XUART_GPIO_BITS, "<6>auxuart instaled.  GPINTEN=%x\n");
	xuart_gpio_setup(GPINTMSK, 0x3FFF, 0x0000, "<6>auxuart instaled.  GPINTMSK=%x\n");
	return 0;
}

int init_module(void)
{
	return xuart_init();
}

void cleanup_module(void)
{
	unsigned short value;

	unregister_chrdev(XUART_MAJOR, "auxuart");
	printk("<6>auxuart released\n");

	value = xuart_in(GPINTEN);
	printk("<6>auxuart released.  GPINTEN=%x\n", (unsigned int)value);
	xuart_out(GPINTEN, value & ~XUART_GPIO_BITS);

	value = xuart_in(GPINTMSK);
	printk("<6>auxuart released.  GPINTMSK=%x\n", (unsigned int)value);
	xuart_out(GPINTMSK, value | XUART_GPIO_BITS);
}
