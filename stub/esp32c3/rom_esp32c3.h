/* ESP32-C3 mask ROM functions the stub calls, at their fixed addresses (the ROM's linker script
 * for ECO version 0 and up). The ROM is RISC-V code with the same calling convention as the
 * stub (ilp32: arguments in a0.., result in a0), so they are plain function pointers. These and
 * no others: the simulated board serves exactly this list. The flash functions return 0 on
 * success, 1 on error, 2 on timeout. */
#ifndef TOVASK_STUB_ROM_ESP32C3_H
#define TOVASK_STUB_ROM_ESP32C3_H

#include <stdbool.h>
#include <stdint.h>

#define ROM_FN(type, address) ((type)(uintptr_t)(address))

typedef int (*rom_spiflash_read_fn)(uint32_t addr, uint32_t* dst, int32_t len);
typedef int (*rom_spiflash_write_fn)(uint32_t addr, const uint32_t* src, int32_t len);
typedef int (*rom_spiflash_erase_fn)(uint32_t index);
typedef int (*rom_spiflash_erase_chip_fn)(void);
typedef int (*rom_spiflash_config_param_fn)(uint32_t id, uint32_t chip_size, uint32_t block_size,
                                            uint32_t sector_size, uint32_t page_size, uint32_t status_mask);
typedef void (*rom_spiflash_attach_fn)(uint32_t pins, bool legacy);
typedef uint32_t (*rom_efuse_get_spiconfig_fn)(void);
typedef void (*rom_delay_us_fn)(uint32_t us);

/* addr and len multiples of 4, buffers word-aligned; bound-checked against the chip size in
 * the ROM's flash descriptor (set by config_param). */
#define rom_spiflash_read ROM_FN(rom_spiflash_read_fn, 0x40000130u)
#define rom_spiflash_write ROM_FN(rom_spiflash_write_fn, 0x4000012Cu)
#define rom_spiflash_erase_sector ROM_FN(rom_spiflash_erase_fn, 0x40000128u) /* 4 KiB sector index */
#define rom_spiflash_erase_block ROM_FN(rom_spiflash_erase_fn, 0x40000124u)  /* 64 KiB block index */
#define rom_spiflash_erase_chip ROM_FN(rom_spiflash_erase_chip_fn, 0x40000120u)
#define rom_spiflash_config_param ROM_FN(rom_spiflash_config_param_fn, 0x40000134u)
/* pins: 0 for the default pads, else five 6-bit GPIO numbers (clk, q, d, cs0, hd). */
#define rom_spiflash_attach ROM_FN(rom_spiflash_attach_fn, 0x40000164u)
/* The flash pads the eFuses name, in attach's form. */
#define rom_efuse_get_spiconfig ROM_FN(rom_efuse_get_spiconfig_fn, 0x4000071Cu)
#define rom_ets_delay_us ROM_FN(rom_delay_us_fn, 0x40000050u)

#endif
