/* The ESP8266 stub: hardware set-up, then the shared main loop. */
#include "stub/esp8266/flash_esp8266.h"
#include "stub/esp8266/rom_esp8266.h"
#include "stub/esp8266/system_esp8266.h"
#include "stub/esp8266/uart_esp8266.h"
#include "stub/core/stub_core.h"
#include "stub/firmware/main_loop.h"
#include "stub/firmware/registers.h"

void chip_main(void) __attribute__((noreturn));

/* Pipelined writes (hal block_buffer with uart_read, flash_erase_start and flash_busy, which
 * this firmware has: firmware_uart_read, flash_erase_start, flash_busy) stay off for now: on
 * the paced board a compressed 1 MiB write at 921600 baud still loses a byte of the receive
 * FIFO now and then, so some step between two UART reads is longer than the FIFO's time.
 * uart_read alone keeps the FIFO drained while read-back packets are made. */

static const stub_hal hal = {
    .ctx = 0,
    .default_flash_size = FLASH_DEFAULT_SIZE,
    .uart_write = uart_write,
    .uart_change_baud = uart_change_baud,
    .flash_read = flash_read,
    .flash_write = flash_write,
    .flash_erase_sector = flash_erase_sector,
    .flash_erase_block = flash_erase_block,
    .flash_erase_chip = flash_erase_chip,
    .reg_read = firmware_reg_read,
    .reg_write = firmware_reg_write,
    .spi_attach = 0,         /* the ROM attached the flash already; nothing to do */
    .flash_set_geometry = flash_set_geometry,
    .ram_write = system_ram_write,
    .ram_jump = system_ram_jump,
    .delay_us = firmware_delay_us,
    .run_app = system_run_app,
    .stay_in_loader = 0,     /* stay in the stub, serving commands */
    .uart_read = firmware_uart_read,
};

/* Called by the start-up code with interrupts masked, its own stack and a zeroed .bss. */
void chip_main(void) {
    rom_ets_wdt_disable();
    uart_init();
    flash_init();
    firmware_run(&hal);
}
