/* UART0, polled. Registers on the peripheral bus at 0x3FF40000; the receive FIFO is read only
 * there, the transmit FIFO is written only through the AHB alias 0x60000000 (chip errata:
 * AHB reads are unreliable, repeated peripheral-bus writes to one address can be lost). The
 * receive count comes from the FIFO pointers, as STATUS.RXFIFO_CNT is unreliable when the
 * FIFO is read through the peripheral bus. */
#include "stub/esp32/uart_esp32.h"

#include "stub/esp32/rom_call.h"
#include "stub/firmware/chip.h"
#include "stub/firmware/rx_ring.h"

#define UART0_REG(offset) (*(volatile uint32_t*)(uintptr_t)(0x3FF40000u + (offset)))
#define UART_RX_FIFO UART0_REG(0x00)
#define UART_TX_FIFO (*(volatile uint32_t*)(uintptr_t)0x60000000u)
#define UART_INT_ENA UART0_REG(0x0C)
#define UART_INT_CLR UART0_REG(0x10)
#define UART_CLKDIV UART0_REG(0x14)
#define UART_STATUS UART0_REG(0x1C)
#define UART_MEM_RX_STATUS UART0_REG(0x60)

#define RXFIFO_CNT(status) ((status) & 0xFFu)
#define TXFIFO_CNT(status) (((status) >> 16) & 0xFFu)
#define ST_UTX_OUT(status) (((status) >> 24) & 0xFu)
#define TX_FIFO_ROOM_LIMIT 126u
#define FIFO_SIZE 128u
#define CLKDIV_INT_MASK 0xFFFFFu
#define CLKDIV_FRAG_SHIFT 20u

/* Polls before a wait for the transmitter gives up; see the ESP8266 layer. */
#define TX_WAIT_POLLS 20000000u

/* APB clocks the UART can run from under the ROM loader: the crystal, 40 or 26 MHz. */
static const uint32_t uart_clocks[] = {40000000u, 26000000u};
#define DEFAULT_UART_CLOCK 40000000u

/* The status count first, the pointers after it: a byte arriving between the two reads then
 * shows in the pointers (counted) rather than turning "equal pointers, count 0" into "equal
 * pointers, count non-zero", which would read as a full FIFO of 128 bytes. */
static uint32_t rx_count(void) {
    uint32_t fifo_count = RXFIFO_CNT(UART_STATUS);
    uint32_t pointers = UART_MEM_RX_STATUS;
    uint32_t rd = (pointers >> 2) & 0x7FFu;
    uint32_t wr = (pointers >> 13) & 0x7FFu;
    if (wr > rd) {
        return wr - rd;
    }
    if (wr < rd) {
        return wr + FIFO_SIZE - rd;
    }
    return fifo_count > 0u ? FIFO_SIZE : 0u;
}

void chip_uart_service(void) {
    uint32_t count = rx_count();
    while (count-- > 0u) {
        rx_ring_put((uint8_t)UART_RX_FIFO);
    }
}

void uart_init(void) {
    UART_INT_ENA = 0u;
    UART_INT_CLR = 0x7FFFFu;
}

void uart_write(void* ctx, const uint8_t* data, uint32_t len) {
    (void)ctx;
    for (uint32_t i = 0; i < len; ++i) {
        uint32_t polls = 0;
        while (TXFIFO_CNT(UART_STATUS) >= TX_FIFO_ROOM_LIMIT && polls < TX_WAIT_POLLS) {
            chip_uart_service();
            ++polls;
        }
        UART_TX_FIFO = data[i];
    }
}

void uart_drain(void) {
    uint32_t polls = 0;
    for (;;) {
        uint32_t status = UART_STATUS;
        if ((TXFIFO_CNT(status) == 0u && ST_UTX_OUT(status) == 0u) || polls >= TX_WAIT_POLLS) {
            return;
        }
        chip_uart_service();
        ++polls;
    }
}

void uart_delay_us(uint32_t us) {
    while (us > 0u) {
        uint32_t slice = us < 50u ? us : 50u;
        (void)ROM_CALL1(ROM_ETS_DELAY_US, slice);
        chip_uart_service();
        us -= slice;
    }
}

/* The UART clock from the ROM loader's divider (in 1/16 steps) and the current rate, snapped
 * to a known crystal clock when one is within 10 %, else the product itself. */
static uint32_t uart_clock(uint32_t divider16, uint32_t current) {
    if (divider16 == 0u || current == 0u || current > 0xFFFFFFFFu / divider16) {
        return DEFAULT_UART_CLOCK;
    }
    uint32_t product = divider16 * current / 16u;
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
    uint32_t old_divider16 = ((reg & CLKDIV_INT_MASK) << 4) | ((reg >> CLKDIV_FRAG_SHIFT) & 0xFu);
    uint32_t clock = uart_clock(old_divider16, current);
    if (baud == 0u || baud > clock || clock > 0xFFFFFFFFu / 16u) {
        return false;
    }
    /* baud = clock * 16 / (integer * 16 + fraction) */
    uint32_t divider16 = (clock * 16u + baud / 2u) / baud;
    if ((divider16 >> 4) == 0u || (divider16 >> 4) > CLKDIV_INT_MASK) {
        return false;
    }
    uart_drain(); /* FIFO empty and transmitter idle: the answer has left at the old rate */
    UART_CLKDIV = ((divider16 & 0xFu) << CLKDIV_FRAG_SHIFT) | (divider16 >> 4);
    return true;
}
