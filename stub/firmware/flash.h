/* The SPI flash through the chip's mask ROM functions: each chip's firmware layer defines these
 * (flash_<chip>.c). The core hands over 4-byte aligned addresses, lengths and DRAM buffers, as
 * the ROMs need. */
#ifndef TOVASK_STUB_FLASH_H
#define TOVASK_STUB_FLASH_H

#include <stdbool.h>
#include <stdint.h>

#include "stub/core/stub_hal.h"

/* Flash size assumed until the host sends the real geometry: 16 MiB, the most a 24-bit
 * address reaches, so no range is refused before the host said otherwise. */
#define FLASH_DEFAULT_SIZE 0x1000000u

/* At start: what the chip's ROM loader leaves undone, and the default geometry in the ROM's
 * descriptor. */
void flash_init(void);
bool flash_read(void* ctx, uint32_t addr, uint8_t* out, uint32_t len);
bool flash_write(void* ctx, uint32_t addr, const uint8_t* data, uint32_t len);
bool flash_erase_sector(void* ctx, uint32_t addr);
bool flash_erase_block(void* ctx, uint32_t addr);
bool flash_erase_chip(void* ctx);
bool flash_set_geometry(void* ctx, const stub_flash_geometry* geometry);
/* Only where the chip's ROM loader leaves the flash detached (its chip_config.h names it as
 * CHIP_SPI_ATTACH). */
bool flash_attach(void* ctx, uint32_t pins);
/* Start a sector or block erase through the flash controller's fixed commands; poll
 * flash_busy, serving the UART in between. */
bool flash_erase_start(void* ctx, uint32_t addr, uint32_t size);
bool flash_busy(void* ctx);
/* Start a page program of up to 32 bytes through the controller's page-program command; only
 * where the chip's chip_config.h names it as CHIP_FLASH_PROGRAM_START. */
bool flash_program_start(void* ctx, uint32_t addr, const uint8_t* data, uint32_t len);

#endif
