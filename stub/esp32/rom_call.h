/* Calls into the ESP32 mask ROM, which is windowed-ABI code, from the stub's call0 code. */
#ifndef TOVASK_STUB_ROM_CALL_H
#define TOVASK_STUB_ROM_CALL_H

#include <stdint.h>

/* Call the windowed function at fn with up to six word arguments (unused ones are ignored by
 * the callee) and return its a2. Preserves everything the call0 ABI expects preserved. */
uint32_t rom_call(uint32_t fn, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f);

#define ROM_CALL0(fn) rom_call((fn), 0u, 0u, 0u, 0u, 0u, 0u)
#define ROM_CALL1(fn, a) rom_call((fn), (a), 0u, 0u, 0u, 0u, 0u)
#define ROM_CALL2(fn, a, b) rom_call((fn), (a), (b), 0u, 0u, 0u, 0u)
#define ROM_CALL3(fn, a, b, c) rom_call((fn), (a), (b), (c), 0u, 0u, 0u)

/* The ROM functions the stub uses (all return 0 on success for the flash ones). */
#define ROM_SPIFLASH_ATTACH 0x40062A6Cu       /* (uint32 pins, bool legacy) */
#define ROM_EFUSE_GET_SPICONFIG 0x40008658u   /* uint32 (void) */
#define ROM_SPIFLASH_CONFIG_PARAM 0x40063238u /* (id, size, block, sector, page, status mask) */
#define ROM_SPIFLASH_READ 0x40062ED8u         /* (addr, uint32 *dst, len) */
#define ROM_SPIFLASH_WRITE 0x40062D50u        /* (addr, const uint32 *src, len) */
#define ROM_SPIFLASH_ERASE_SECTOR 0x40062CCCu /* (4 KiB sector index) */
#define ROM_SPIFLASH_ERASE_BLOCK 0x40062C4Cu  /* (64 KiB block index) */
#define ROM_SPIFLASH_ERASE_CHIP 0x40062C14u   /* (void) */
#define ROM_ETS_DELAY_US 0x40008534u          /* (uint32 us) */
#define ROM_SOFTWARE_RESET 0x4000824Cu        /* (void) */

#endif
