/* The ESP32 stub: hardware set-up, then the shared main loop. */
#include "stub/esp32/flash_esp32.h"
#include "stub/esp32/system_esp32.h"
#include "stub/esp32/uart_esp32.h"
#include "stub/core/stub_core.h"
#include "stub/firmware/main_loop.h"
#include "stub/firmware/registers.h"

void chip_main(void) __attribute__((noreturn));

/* Pipelined writes: a data block is answered once checked and written from this second block
 * buffer while the next one arrives, with erases started by command and the UART drained
 * between every step of the work (firmware_uart_read, flash_erase_start, flash_busy). The
 * 64 KiB of SRAM1 the rest of the stub lives in have no room for it: it goes to the
 * application data RAM (the linker script says why that is taken to be free). */
static uint32_t block_buffer[STUB_MAX_BLOCK_SIZE / 4u] __attribute__((section(".app_dram.block_buffer")));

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
    .spi_attach = flash_attach,
    .flash_set_geometry = flash_set_geometry,
    .ram_write = system_ram_write,
    .ram_jump = system_ram_jump,
    .delay_us = firmware_delay_us,
    .run_app = 0,            /* the host never asks an ESP32 stub to start the application */
    .stay_in_loader = 0,     /* stay in the stub, serving commands */
    .uart_read = firmware_uart_read,
    .block_buffer = (uint8_t*)block_buffer,
    .flash_erase_start = flash_erase_start,
    .flash_busy = flash_busy,
};

/* Called by the start-up code with interrupts masked, one live register window, its own
 * stack and a zeroed .bss. */
void chip_main(void) {
    uart_init();
    flash_init();
    firmware_run(&hal);
}
