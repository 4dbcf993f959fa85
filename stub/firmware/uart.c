/* UART0, polled. Every chip's UART has this register layout at its base; where the registers
 * are, the widths of the counts and of the divider, which clocks the UART can run from and the
 * few differences come from the chip's chip_config.h.
 * The protocol is stop-and-wait, so nothing arrives while the stub erases or writes; what does
 * arrive while it sends (read-back acknowledgements) is moved into the RX ring from every wait
 * below. */
#include "stub/firmware/uart.h"

#include "chip_config.h" /* the chip's own: each chip's build has its folder on the include path */
#include "stub/firmware/rx_ring.h"

#define UART_REG(offset) (*(volatile uint32_t*)(uintptr_t)(CHIP_UART_BASE + (offset)))
#define UART_RX_FIFO UART_REG(0x00)
#define UART_TX_FIFO (*(volatile uint32_t*)(uintptr_t)CHIP_UART_TX_FIFO)
#define UART_INT_ENA UART_REG(0x0C)
#define UART_INT_CLR UART_REG(0x10)
#define UART_CLKDIV UART_REG(0x14)
#define UART_STATUS UART_REG(0x1C)

#define RXFIFO_CNT(status) ((status) & CHIP_UART_RXFIFO_CNT_MASK)
#define TXFIFO_CNT(status) (((status) >> 16) & CHIP_UART_TXFIFO_CNT_MASK)
#define TX_FIFO_ROOM_LIMIT 126u /* push while fewer than this many bytes wait (FIFO holds 128) */
#define CLKDIV_INT_MASK CHIP_UART_CLKDIV_INT_MASK
#define CLKDIV_FRAG_SHIFT 20u
/* The clock's own prescaler ahead of the divider, where the chip has one (its mask is 0 where
 * not): it divides by its field + 1. */
#define SCLK_DIV_SHIFT 12u
#define UART_SCLK_CONF UART_REG(CHIP_UART_SCLK_CONF)
/* The divider in the steps the chip has: 1 where it is an integer, 16 with sixteenths. */
#define DIVIDER_STEPS (1u << CHIP_UART_CLKDIV_FRAC_BITS)

/* Polls before a wait for the transmitter gives up: far longer than 128 bytes take even at
 * 300 baud, so only a transmitter that never moves runs into it. */
#define TX_WAIT_POLLS 20000000u

static const uint32_t uart_clocks[] = CHIP_UART_CLOCKS;

void uart_service(void) {
    uint32_t count = chip_uart_rx_count(RXFIFO_CNT(UART_STATUS));
    while (count-- > 0u) {
        rx_ring_put((uint8_t)UART_RX_FIFO);
    }
}

void uart_init(void) {
    UART_INT_ENA = 0u;
    UART_INT_CLR = CHIP_UART_INT_ALL;
}

void uart_write(void* ctx, const uint8_t* data, uint32_t len) {
    (void)ctx;
    for (uint32_t i = 0; i < len; ++i) {
        uint32_t polls = 0;
        while (TXFIFO_CNT(UART_STATUS) >= TX_FIFO_ROOM_LIMIT && polls < TX_WAIT_POLLS) {
            uart_service();
            ++polls;
        }
        UART_TX_FIFO = data[i];
    }
}

/* The transmit FIFO empty and, where STATUS has the transmitter's state, the transmitter idle. */
static bool tx_idle(uint32_t status) {
    return TXFIFO_CNT(status) == 0u && (status & CHIP_UART_TX_BUSY) == 0u;
}

void uart_drain(void) {
    uint32_t polls = 0;
    while (!tx_idle(UART_STATUS) && polls < TX_WAIT_POLLS) {
        uart_service();
        ++polls;
    }
}

/* Where the status word has no transmitter state, the last byte may still be in the shift
 * register when the FIFO is empty: give it 200 µs more. */
void uart_finish(void) {
    uart_drain();
    if (CHIP_UART_TX_BUSY == 0u) {
        uart_delay_us(200u);
    }
}

void uart_delay_us(uint32_t us) {
    while (us > 0u) {
        uint32_t slice = us < 50u ? us : 50u; /* well under the ~1.4 ms a full FIFO takes at 921600 */
        chip_rom_delay_us(slice);
        uart_service();
        us -= slice;
    }
}

/* What the prescaler divides the UART clock by: 1 where the chip has none. */
static uint32_t sclk_divisor(void) {
    if (CHIP_UART_SCLK_DIV_MASK == 0u) {
        return 1u;
    }
    return ((UART_SCLK_CONF & CHIP_UART_SCLK_DIV_MASK) >> SCLK_DIV_SHIFT) + 1u;
}

/* The UART clock: the ROM loader set the divider for the rate it detected, so divider times
 * the current rate is the clock, up to rounding. Snap it to a known clock when one is within
 * 10 %, else trust the product. A chip with a single possible clock has that clock. */
static uint32_t uart_clock(uint32_t divider, uint32_t current) {
    if (sizeof uart_clocks / sizeof uart_clocks[0] == 1u) {
        return uart_clocks[0];
    }
    if (divider == 0u || current == 0u || current > 0xFFFFFFFFu / divider) {
        return CHIP_UART_DEFAULT_CLOCK;
    }
    uint32_t product = divider * current / DIVIDER_STEPS;
    for (uint32_t i = 0; i < sizeof uart_clocks / sizeof uart_clocks[0]; ++i) {
        uint32_t clock = uart_clocks[i];
        uint32_t diff = product > clock ? product - clock : clock - product;
        if (diff <= clock / 10u) {
            return clock;
        }
    }
    return product;
}

bool uart_change_baud(void* ctx, uint32_t baud, uint32_t current) {
    (void)ctx;
    uint32_t reg = UART_CLKDIV;
    /* The whole division from the clock to the rate, the prescaler's included (a CLKDIV of at
     * most 20 bits with 4 fraction bits times a prescaler of at most 256 where the chip has
     * one, whose CLKDIV is 12 bits: no overflow). */
    uint32_t old_divider =
        (((reg & CLKDIV_INT_MASK) << CHIP_UART_CLKDIV_FRAC_BITS) | ((reg >> CLKDIV_FRAG_SHIFT) & (DIVIDER_STEPS - 1u))) *
        sclk_divisor();
    uint32_t clock = uart_clock(old_divider, current);
    if (baud == 0u || baud > clock || clock > 0xFFFFFFFFu / DIVIDER_STEPS) {
        return false;
    }
    /* baud = clock * steps / divider */
    uint32_t divider = (clock * DIVIDER_STEPS + baud / 2u) / baud;
    uint32_t integer = divider >> CHIP_UART_CLKDIV_FRAC_BITS;
    if (integer == 0u || integer > CLKDIV_INT_MASK) {
        return false;
    }
    uart_drain();
    if (CHIP_UART_TX_BUSY == 0u) {
        /* The FIFO empty is not enough: the last byte may still be in the shift register, and
         * the status word has no transmitter state. Wait three characters (10 bits each) at the
         * old rate; the ROM's delay runs long rather than short under the ROM loader's clocks. */
        uint32_t old_baud = old_divider != 0u ? clock * DIVIDER_STEPS / old_divider : 0u;
        uint32_t char_us = old_baud != 0u ? (10000000u + old_baud - 1u) / old_baud : 10000u;
        uart_delay_us(3u * char_us);
    }
    if (CHIP_UART_SCLK_DIV_MASK != 0u) {
        UART_SCLK_CONF &= ~CHIP_UART_SCLK_DIV_MASK; /* prescaler 1: the divider below is all */
    }
    UART_CLKDIV = ((divider & (DIVIDER_STEPS - 1u)) << CLKDIV_FRAG_SHIFT) | integer;
    return true;
}
