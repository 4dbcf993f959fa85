/* What the shared firmware (stub/firmware/) is built with on the ESP32-C3: its UART's place and
 * layout, how the stub calls the ROM's delay, its flash controller's status buffer and which
 * optional services the chip has. The ESP32-C3's build has this folder on its include path. */
#ifndef TOVASK_STUB_CHIP_CONFIG_ESP32C3_H
#define TOVASK_STUB_CHIP_CONFIG_ESP32C3_H

#include <stdbool.h>
#include <stdint.h>

#include "stub/esp32c3/rom_esp32c3.h"
#include "stub/firmware/flash.h"

/* UART0 at 0x60000000, its FIFO read (receive) and written (transmit) at +0. */
#define CHIP_UART_BASE 0x60000000u
#define CHIP_UART_TX_FIFO CHIP_UART_BASE
#define CHIP_UART_INT_ALL 0x7FFFFu /* INT_CLR: every interrupt of the UART */
/* STATUS has no transmitter state in the register layout we know (RXD b15 and TXD b31 are the
 * line levels): the shared UART code waits for the last byte instead. */
#define CHIP_UART_TX_BUSY 0u
/* CLKDIV: the integer part in bits 0..11, sixteenths (FRAG) in bits 20..23. */
#define CHIP_UART_CLKDIV_FRAC_BITS 4u
#define CHIP_UART_CLKDIV_INT_MASK 0xFFFu
/* STATUS: RXFIFO_CNT in bits 0..9, TXFIFO_CNT in bits 16..25. */
#define CHIP_UART_RXFIFO_CNT_MASK 0x3FFu
#define CHIP_UART_TXFIFO_CNT_MASK 0x3FFu
/* CLK_CONF (+0x78): SCLK_DIV_NUM, bits 12..19, divides the clock by its value + 1 ahead of
 * CLKDIV. The baud change writes it to 0, keeping the register's other bits (the clock
 * selection among them). */
#define CHIP_UART_SCLK_CONF 0x78u
#define CHIP_UART_SCLK_DIV_MASK (0xFFu << 12)
/* The ROM clocks the UART from the crystal, and the C3 has only a 40 MHz one: a single clock,
 * never worked out from the current rate. */
#define CHIP_UART_CLOCKS {40000000u}
#define CHIP_UART_DEFAULT_CLOCK 40000000u

/* STATUS.RXFIFO_CNT is the count of bytes waiting. */
static inline uint32_t chip_uart_rx_count(uint32_t status_count) {
    return status_count;
}

/* UNCONFIRMED (docs/hardware-facts.md UC3): the ROM's delay counts with the CPU clock it has on
 * record; which clock the CPU runs at under the ROM loader (20 or 40 MHz) is not known. The stub's delays only pad waits
 * for the line (200 us after the last byte, three characters before a baud change). */
static inline void chip_rom_delay_us(uint32_t us) {
    rom_ets_delay_us(us);
}

/* The SRAM is seen by both buses: IRAM address = DRAM address + this offset. A RAM download
 * is kept clear of the stub under either of its addresses. */
#define CHIP_SRAM_IRAM_OFFSET 0x700000u

/* SPI1's status buffer (RD_STATUS, RDSR's result in bits 0..15), from its base. */
#define CHIP_SPI_RD_STATUS 0x2Cu

/* The second block buffer of pipelined writes fits in the stub's data RAM with the rest. */
#define CHIP_BLOCK_BUFFER_PLACEMENT

/* UNCONFIRMED (docs/hardware-facts.md UC7): the serial loader leaves the flash detached, as the
 * ESP32's does: the stub attaches at start, and the host's attach command is carried out. */
#define CHIP_SPI_ATTACH flash_attach
/* The host never asks an ESP32-C3 stub to start the application. */
#define CHIP_RUN_APP 0
/* Page programs started through SPI1's page-program command (byte count in the address
 * register's top byte, data in W0..W7), as the vendor's flash driver drives it. */
#define CHIP_FLASH_PROGRAM_START flash_program_start

#endif
