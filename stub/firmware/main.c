/* The stub on a chip: the hardware table the protocol core drives, the set-up, then the main
 * loop. */
#include "chip_config.h" /* the chip's own: each chip's build has its folder on the include path */
#include "stub/core/stub_core.h"
#include "stub/firmware/chip.h"
#include "stub/firmware/flash.h"
#include "stub/firmware/main_loop.h"
#include "stub/firmware/ram_load.h"
#include "stub/firmware/registers.h"
#include "stub/firmware/uart.h"

void firmware_main(void) __attribute__((noreturn));

/* Pipelined writes: a data block is answered once checked and written from this second block
 * buffer while the next one arrives, with erases (and, where the chip allows, page programs)
 * started by command and the UART drained between every step of the work
 * (firmware_uart_read, flash_erase_start, flash_program_start, flash_busy). */
static uint32_t block_buffer[STUB_MAX_BLOCK_SIZE / 4u] CHIP_BLOCK_BUFFER_PLACEMENT;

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
    .spi_attach = CHIP_SPI_ATTACH,
    .flash_set_geometry = flash_set_geometry,
    .ram_write = firmware_ram_write,
    .ram_jump = firmware_ram_jump,
    .delay_us = firmware_delay_us,
    .run_app = CHIP_RUN_APP,
    .stay_in_loader = 0, /* stay in the stub, serving commands */
    .uart_read = firmware_uart_read,
    .block_buffer = (uint8_t*)block_buffer,
    .flash_erase_start = flash_erase_start,
    .flash_busy = flash_busy,
    .flash_program_start = CHIP_FLASH_PROGRAM_START,
};

/* Called by the start-up code (start_<architecture>.S) with interrupts masked, its own stack
 * and a zeroed .bss; on the ESP32 also with one live register window. */
void firmware_main(void) {
    chip_start();
    uart_init();
    flash_init();
    firmware_run(&hal);
}
