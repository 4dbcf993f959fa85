/* What the shared firmware (stub/firmware/) is built with on the ESP8266: its UART, how the
 * stub calls the ROM's delay and which optional services the chip has. The ESP8266's build has
 * this folder on its include path. */
#ifndef TOVASK_STUB_CHIP_CONFIG_ESP8266_H
#define TOVASK_STUB_CHIP_CONFIG_ESP8266_H

#include <stdint.h>

#include "stub/esp8266/rom_esp8266.h"
#include "stub/esp8266/system_esp8266.h"

/* UART0 at 0x60000000, its FIFO read and written at +0. */
#define CHIP_UART_BASE 0x60000000u
#define CHIP_UART_TX_FIFO CHIP_UART_BASE
#define CHIP_UART_INT_ALL 0x1FFu
/* STATUS has no transmitter state: nothing says when the last byte has left the shift
 * register (the shared UART code waits for it instead). */
#define CHIP_UART_TX_BUSY 0u
#define CHIP_UART_CLKDIV_FRAC_BITS 0u /* CLKDIV is a plain integer divider, bits 0..19 */
#define CHIP_UART_CLKDIV_INT_MASK 0xFFFFFu
/* STATUS: RXFIFO_CNT in bits 0..7, TXFIFO_CNT in bits 16..23. */
#define CHIP_UART_RXFIFO_CNT_MASK 0xFFu
#define CHIP_UART_TXFIFO_CNT_MASK 0xFFu
/* No prescaler ahead of the divider. */
#define CHIP_UART_SCLK_CONF 0u
#define CHIP_UART_SCLK_DIV_MASK 0u
/* UART clocks a board can have under the ROM loader: 80 MHz scaled by 26/40 with the usual
 * 26 MHz crystal, or 80 MHz with a 40 MHz crystal (UNCONFIRMED). 52 MHz when the host gave no
 * current rate to work it out from. */
#define CHIP_UART_CLOCKS {52000000u, 80000000u}
#define CHIP_UART_DEFAULT_CLOCK 52000000u

/* STATUS.RXFIFO_CNT is the count of bytes waiting. */
static inline uint32_t chip_uart_rx_count(uint32_t status_count) {
    return status_count;
}

static inline void chip_rom_delay_us(uint32_t us) {
    rom_ets_delay_us(us);
}

/* No RAM is seen under a second address. */
#define CHIP_SRAM_IRAM_OFFSET 0u

/* The flash controller's status buffer (RDSR's result), from its base. */
#define CHIP_SPI_RD_STATUS 0x10u

/* The second block buffer of pipelined writes fits in user DRAM with the rest of the stub. */
#define CHIP_BLOCK_BUFFER_PLACEMENT

/* The ROM attached the flash already: an attach command has nothing to do. */
#define CHIP_SPI_ATTACH 0
#define CHIP_RUN_APP system_run_app
/* UNCONFIRMED: how SPI0's page-program command takes its byte count and data on this chip is
 * known only from a third-party reconstruction of the ROM, so pages go through the ROM's
 * SPIWrite, 32 bytes per call (the core's STUB_FLASH_PROGRAM_PIECE), which waits for each. */
#define CHIP_FLASH_PROGRAM_START 0

#endif
