/* UART0 at 0x60000000, polled. The protocol is stop-and-wait, so nothing arrives while the
 * stub erases or writes; what does arrive while it sends (read-back acknowledgements) is moved
 * into the RX ring from every wait below. */
#include "stub/esp8266/uart_esp8266.h"

#include "stub/esp8266/rom_esp8266.h"
#include "stub/firmware/chip.h"
#include "stub/firmware/rx_ring.h"

#define UART0_REG(offset) (*(volatile uint32_t*)(uintptr_t)(0x60000000u + (offset)))
#define UART_FIFO UART0_REG(0x00)
#define UART_INT_ENA UART0_REG(0x0C)
#define UART_INT_CLR UART0_REG(0x10)
#define UART_CLKDIV UART0_REG(0x14)
#define UART_STATUS UART0_REG(0x1C)

#define RXFIFO_CNT(status) ((status) & 0xFFu)
#define TXFIFO_CNT(status) (((status) >> 16) & 0xFFu)
#define TX_FIFO_ROOM_LIMIT 126u /* push while fewer than this many bytes wait (FIFO holds 128) */
#define CLKDIV_MASK 0xFFFFFu

/* Polls before a wait for the transmitter gives up: far longer than 128 bytes take even at
 * 300 baud, so only a transmitter that never moves runs into it. */
#define TX_WAIT_POLLS 20000000u

/* UART clocks a board can have under the ROM loader: 80 MHz scaled by 26/40 with the usual
 * 26 MHz crystal, or 80 MHz with a 40 MHz crystal. */
static const uint32_t uart_clocks[] = {52000000u, 80000000u};
#define DEFAULT_UART_CLOCK 52000000u

void chip_uart_service(void) {
    uint32_t count = RXFIFO_CNT(UART_STATUS);
    while (count-- > 0u) {
        rx_ring_put((uint8_t)UART_FIFO);
    }
}

void uart_init(void) {
    UART_INT_ENA = 0u;
    UART_INT_CLR = 0x1FFu;
}

void uart_write(void* ctx, const uint8_t* data, uint32_t len) {
    (void)ctx;
    for (uint32_t i = 0; i < len; ++i) {
        uint32_t polls = 0;
        while (TXFIFO_CNT(UART_STATUS) >= TX_FIFO_ROOM_LIMIT && polls < TX_WAIT_POLLS) {
            chip_uart_service();
            ++polls;
        }
        UART_FIFO = data[i];
    }
}

void uart_drain(void) {
    uint32_t polls = 0;
    while (TXFIFO_CNT(UART_STATUS) != 0u && polls < TX_WAIT_POLLS) {
        chip_uart_service();
        ++polls;
    }
}

void uart_delay_us(uint32_t us) {
    while (us > 0u) {
        uint32_t slice = us < 50u ? us : 50u; /* well under the ~1.4 ms a full FIFO takes at 921600 */
        rom_ets_delay_us(slice);
        chip_uart_service();
        us -= slice;
    }
}

/* The UART clock: the ROM loader set the divider for the rate it detected, so divider times
 * the current rate is the clock, up to rounding. Snap it to a known clock when one is within
 * 10 %, else trust the product. */
static uint32_t uart_clock(uint32_t divider, uint32_t current) {
    if (divider == 0u || current == 0u || current > 0xFFFFFFFFu / divider) {
        return DEFAULT_UART_CLOCK;
    }
    uint32_t product = divider * current;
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
    uint32_t old_divider = UART_CLKDIV & CLKDIV_MASK;
    uint32_t clock = uart_clock(old_divider, current);
    if (baud == 0u || baud > clock) {
        return false;
    }
    uint32_t divider = (clock + baud / 2u) / baud;
    if (divider == 0u || divider > CLKDIV_MASK) {
        return false;
    }
    /* The FIFO empty is not enough: the last byte may still be in the shift register, and
     * the status word has no transmitter state. Wait three characters (10 bits each) at the
     * old rate; the ROM's delay runs long rather than short under the ROM loader's clocks. */
    uart_drain();
    uint32_t old_baud = old_divider != 0u ? clock / old_divider : 0u;
    uint32_t char_us = old_baud != 0u ? (10000000u + old_baud - 1u) / old_baud : 10000u;
    uart_delay_us(3u * char_us);
    UART_CLKDIV = divider;
    return true;
}
