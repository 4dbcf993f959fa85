/* SPI flash of the ESP32 through the mask ROM's functions (via rom_call). */
#ifndef TOVASK_STUB_FLASH_ESP32_H
#define TOVASK_STUB_FLASH_ESP32_H

#include <stdbool.h>
#include <stdint.h>

#include "stub/core/stub_hal.h"

/* Flash size assumed until the host sends the real geometry: 16 MiB, the most a 24-bit
 * address reaches, so no range is refused before the host said otherwise. */
#define FLASH_DEFAULT_SIZE 0x1000000u

/* Attach the flash on the pins the eFuses name and set the default geometry. */
void flash_init(void);
bool flash_read(void* ctx, uint32_t addr, uint8_t* out, uint32_t len);
bool flash_write(void* ctx, uint32_t addr, const uint8_t* data, uint32_t len);
bool flash_erase_sector(void* ctx, uint32_t addr);
bool flash_erase_block(void* ctx, uint32_t addr);
bool flash_erase_chip(void* ctx);
bool flash_set_geometry(void* ctx, const stub_flash_geometry* geometry);
bool flash_attach(void* ctx, uint32_t pins);
/* Erases started through SPI1's fixed commands, polled while the UART is served. */
bool flash_erase_start(void* ctx, uint32_t addr, uint32_t size);
bool flash_busy(void* ctx);

#endif
