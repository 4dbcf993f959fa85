/* Erasing a sector-aligned flash range, with 64 KiB block erases wherever a whole aligned
 * block lies in the range (one block erase is much faster than sixteen sector erases). */
#ifndef TOVASK_STUB_FLASH_ERASE_H
#define TOVASK_STUB_FLASH_ERASE_H

#include <stdbool.h>
#include <stdint.h>

#include "protocol/loader_protocol.h"
#include "stub/core/stub_hal.h"

#ifdef __cplusplus
extern "C" {
#endif

#define STUB_FLASH_SECTOR_SIZE 0x1000u
#define STUB_FLASH_BLOCK_SIZE 0x10000u

/* The erase that comes next at at (sector-aligned, below end): a 64 KiB block when at is
 * block-aligned, the whole block lies below end and the hal can erase blocks; else a sector. */
uint32_t stub_flash_erase_unit(const stub_hal* hal, uint32_t at, uint32_t end);
/* Erase one sector or block at *at (sector-aligned, below end) and advance *at past it. */
stub_status stub_flash_erase_step(const stub_hal* hal, uint32_t* at, uint32_t end);
/* Erase [start, end); both sector-aligned. */
stub_status stub_flash_erase_range(const stub_hal* hal, uint32_t start, uint32_t end);

#ifdef __cplusplus
}
#endif

#endif
