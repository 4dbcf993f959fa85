#include "stub/firmware/flash.h"

#include "stub/esp8266/rom_esp8266.h"
#include "stub/firmware/flash_commands.h"

#define SPI_OK 0
#define SPI0_BASE 0x60000200u /* the flash controller, which the ROM's functions use too */

/* Cache off (it shares the flash controller), then the default geometry in the ROM's table. */
void flash_init(void) {
    rom_Cache_Read_Disable();
    /* The ROM bound-checks every access against the chip size in its descriptor, whose value
     * under the ROM loader is not known: set a generous one now, the host's real one later. */
    (void)rom_SPIParamCfg(0u, FLASH_DEFAULT_SIZE, 0x10000u, 0x1000u, 0x100u, 0xFFFFu);
}

bool flash_read(void* ctx, uint32_t addr, uint8_t* out, uint32_t len) {
    (void)ctx;
    return rom_SPIRead(addr, out, len) == SPI_OK;
}

bool flash_write(void* ctx, uint32_t addr, const uint8_t* data, uint32_t len) {
    (void)ctx;
    return rom_SPIWrite(addr, (const uint32_t*)(const void*)data, len) == SPI_OK;
}

bool flash_erase_sector(void* ctx, uint32_t addr) {
    (void)ctx;
    return rom_SPIEraseSector(addr >> 12) == SPI_OK;
}

bool flash_erase_block(void* ctx, uint32_t addr) {
    (void)ctx;
    return rom_SPIEraseBlock(addr >> 16) == SPI_OK;
}

bool flash_erase_chip(void* ctx) {
    (void)ctx;
    return rom_SPIEraseChip() == SPI_OK;
}

bool flash_set_geometry(void* ctx, const stub_flash_geometry* g) {
    (void)ctx;
    return rom_SPIParamCfg(g->id, g->total_size, g->block_size, g->sector_size, g->page_size, g->status_mask) ==
           SPI_OK;
}

bool flash_erase_start(void* ctx, uint32_t addr, uint32_t size) {
    (void)ctx;
    return flash_command_erase(SPI0_BASE, addr, size);
}

bool flash_busy(void* ctx) {
    (void)ctx;
    return flash_command_busy(SPI0_BASE);
}
