/* What the shared firmware (stub/firmware/) is built with on the ESP32: its UART's place and
 * quirks, how the stub calls the ROM's delay, where the second block buffer lives and which
 * optional services the chip has. The ESP32's build has this folder on its include path. */
#ifndef TOVASK_STUB_CHIP_CONFIG_ESP32_H
#define TOVASK_STUB_CHIP_CONFIG_ESP32_H

#include <stdint.h>

#include "stub/esp32/rom_call.h"
#include "stub/firmware/flash.h"

/* UART0. Registers on the peripheral bus at 0x3FF40000; the receive FIFO is read only there,
 * the transmit FIFO is written only through the AHB alias 0x60000000 (chip errata: AHB reads
 * are unreliable, repeated peripheral-bus writes to one address can be lost). */
#define CHIP_UART_BASE 0x3FF40000u
#define CHIP_UART_TX_FIFO 0x60000000u
#define CHIP_UART_INT_ALL 0x7FFFFu /* INT_CLR: every interrupt of the UART */
/* STATUS.ST_UTX_OUT, bits 24..27: the transmitter's state, 0 when idle. */
#define CHIP_UART_TX_BUSY (0xFu << 24)
/* CLKDIV: the integer part in bits 0..19, sixteenths in bits 20..23. */
#define CHIP_UART_CLKDIV_FRAC_BITS 4u
#define CHIP_UART_CLKDIV_INT_MASK 0xFFFFFu
/* STATUS: RXFIFO_CNT in bits 0..7, TXFIFO_CNT in bits 16..23. */
#define CHIP_UART_RXFIFO_CNT_MASK 0xFFu
#define CHIP_UART_TXFIFO_CNT_MASK 0xFFu
/* No prescaler ahead of the divider. */
#define CHIP_UART_SCLK_CONF 0u
#define CHIP_UART_SCLK_DIV_MASK 0u
/* APB clocks the UART can run from under the ROM loader: the crystal, 40 or 26 MHz
 * (UNCONFIRMED); 40 MHz when the host gave no current rate to work it out from. */
#define CHIP_UART_CLOCKS {40000000u, 26000000u}
#define CHIP_UART_DEFAULT_CLOCK 40000000u

/* Bytes waiting in the receive FIFO. STATUS.RXFIFO_CNT is unreliable when the FIFO is read
 * through the peripheral bus, so the count comes from the FIFO pointers in MEM_RX_STATUS.
 * The status count is read first, the pointers after it: a byte arriving between the two
 * reads then shows in the pointers (counted) rather than turning "equal pointers, count 0"
 * into "equal pointers, count non-zero", which would read as a full FIFO of 128 bytes. */
static inline uint32_t chip_uart_rx_count(uint32_t status_count) {
    uint32_t pointers = *(volatile uint32_t*)(uintptr_t)(CHIP_UART_BASE + 0x60u);
    uint32_t rd = (pointers >> 2) & 0x7FFu;
    uint32_t wr = (pointers >> 13) & 0x7FFu;
    if (wr > rd) {
        return wr - rd;
    }
    if (wr < rd) {
        return wr + 128u - rd;
    }
    return status_count > 0u ? 128u : 0u;
}

static inline void chip_rom_delay_us(uint32_t us) {
    (void)ROM_CALL1(ROM_ETS_DELAY_US, us);
}

/* No RAM a download may reach is seen under a second address (the ESP32's SRAM1 instruction
 * alias is outside its RAM regions). */
#define CHIP_SRAM_IRAM_OFFSET 0u

/* SPI1's status buffer (RDSR's result), from its base. */
#define CHIP_SPI_RD_STATUS 0x10u

/* The 64 KiB of SRAM1 the rest of the stub lives in have no room for the second block buffer
 * of pipelined writes: it goes to the application data RAM (esp32.ld says why that is taken to
 * be free). */
#define CHIP_BLOCK_BUFFER_PLACEMENT __attribute__((section(".app_dram.block_buffer")))

/* The serial loader leaves the flash detached: the host's attach command is carried out. */
#define CHIP_SPI_ATTACH flash_attach
/* The host never asks an ESP32 stub to start the application. */
#define CHIP_RUN_APP 0
/* Page programs started through SPI1's page-program command (byte count in the address
 * register's top byte, data in W0..W7), as the vendor's own ROM patches drive it. */
#define CHIP_FLASH_PROGRAM_START flash_program_start

#endif
