/* ESP8266 mask ROM functions the stub calls, at their fixed addresses. The ROM is call0 code,
 * like the stub, so they are plain function pointers; the stub is built with -mlongcalls
 * because IRAM (0x4010xxxx) is out of CALL0's direct reach of the ROM (0x4000xxxx).
 * All SPI functions return 0 on success, 1 on error, 2 on timeout. */
#ifndef TOVASK_STUB_ROM_ESP8266_H
#define TOVASK_STUB_ROM_ESP8266_H

#include <stdint.h>

#define ROM_FN(type, address) ((type)(uintptr_t)(address))

typedef int (*rom_spi_read_fn)(uint32_t addr, void* dst, uint32_t size);
typedef int (*rom_spi_write_fn)(uint32_t addr, const uint32_t* src, uint32_t size);
typedef int (*rom_spi_erase_fn)(uint32_t index);
typedef int (*rom_spi_erase_chip_fn)(void);
typedef int (*rom_spi_param_cfg_fn)(uint32_t id, uint32_t chip_size, uint32_t block_size, uint32_t sector_size,
                                    uint32_t page_size, uint32_t status_mask);
typedef void (*rom_delay_us_fn)(uint32_t us);
typedef void (*rom_void_fn)(void);

/* addr, size multiples of 4; buffer word-aligned in DRAM; bound-checked against chip_size. */
#define rom_SPIRead ROM_FN(rom_spi_read_fn, 0x40004B1Cu)
#define rom_SPIWrite ROM_FN(rom_spi_write_fn, 0x40004A4Cu)
#define rom_SPIEraseSector ROM_FN(rom_spi_erase_fn, 0x40004A00u) /* 4 KiB sector index */
#define rom_SPIEraseBlock ROM_FN(rom_spi_erase_fn, 0x400049B4u)  /* 64 KiB block index */
#define rom_SPIEraseChip ROM_FN(rom_spi_erase_chip_fn, 0x40004984u)
#define rom_SPIParamCfg ROM_FN(rom_spi_param_cfg_fn, 0x40004C2Cu)
#define rom_ets_delay_us ROM_FN(rom_delay_us_fn, 0x40002ECCu)
#define rom_ets_wdt_disable ROM_FN(rom_void_fn, 0x400030F0u)
#define rom_software_reset ROM_FN(rom_void_fn, 0x4000264Cu)
#define rom_Cache_Read_Disable ROM_FN(rom_void_fn, 0x400047F0u)

#endif
