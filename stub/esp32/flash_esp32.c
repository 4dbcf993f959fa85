#include "stub/firmware/flash.h"

#include "stub/esp32/rom_call.h"
#include "stub/firmware/flash_commands.h"

#define SPI_OK 0u
#define SPI1_BASE 0x3FF42000u /* the controller the ROM's flash functions drive */
#define SPI1_USER (*(volatile uint32_t*)(uintptr_t)(SPI1_BASE + 0x1Cu))
#define SPI1_USER1 (*(volatile uint32_t*)(uintptr_t)(SPI1_BASE + 0x20u))
#define USER_USR_DUMMY (1u << 29)
#define USER1_ADDR_BITLEN_SHIFT 26u
#define USER1_ADDR_BITLEN_MASK (0x3Fu << USER1_ADDR_BITLEN_SHIFT)

#define SPI1_W0 0x80u /* the controller's data buffer, W0..W15 */
/* Polls of a busy flash before a ROM call gives up on it: far longer than a page program. */
#define IDLE_POLLS 1000000u

static uint32_t address_of(const void* p) {
    return (uint32_t)(uintptr_t)p;
}

/* A page program started by flash_program_start may still run: the ROM's functions are called
 * on an idle flash only, whatever they do themselves first. */
static bool wait_idle(void) {
    for (uint32_t polls = 0; flash_command_busy(SPI1_BASE); ++polls) {
        if (polls == IDLE_POLLS) {
            return false;
        }
    }
    return true;
}

/* The controller is set up as the vendor's own flash code sets it before a write or an
 * erase: no dummy phase, a 24-bit address (bit length - 1 = 23). An earlier user command
 * (the host's flash id, a read) may have left them otherwise. */
static void prepare_controller(void) {
    SPI1_USER &= ~USER_USR_DUMMY;
    SPI1_USER1 = (SPI1_USER1 & ~USER1_ADDR_BITLEN_MASK) | (23u << USER1_ADDR_BITLEN_SHIFT);
}

/* Attach the flash on the pins the eFuses name, then the default geometry. */
void flash_init(void) {
    /* The serial loader leaves the flash detached until told otherwise; the host sends the
     * attach command to the stub only for non-default pins, so attach on the eFuse pins now. */
    uint32_t pins = ROM_CALL0(ROM_EFUSE_GET_SPICONFIG);
    (void)ROM_CALL2(ROM_SPIFLASH_ATTACH, pins, 0u);
    (void)rom_call(ROM_SPIFLASH_CONFIG_PARAM, 0u, FLASH_DEFAULT_SIZE, 0x10000u, 0x1000u, 0x100u, 0xFFFFu);
}

bool flash_read(void* ctx, uint32_t addr, uint8_t* out, uint32_t len) {
    (void)ctx;
    return wait_idle() && ROM_CALL3(ROM_SPIFLASH_READ, addr, address_of(out), len) == SPI_OK;
}

bool flash_write(void* ctx, uint32_t addr, const uint8_t* data, uint32_t len) {
    (void)ctx;
    return wait_idle() && ROM_CALL3(ROM_SPIFLASH_WRITE, addr, address_of(data), len) == SPI_OK;
}

bool flash_erase_sector(void* ctx, uint32_t addr) {
    (void)ctx;
    return wait_idle() && ROM_CALL1(ROM_SPIFLASH_ERASE_SECTOR, addr >> 12) == SPI_OK;
}

bool flash_erase_block(void* ctx, uint32_t addr) {
    (void)ctx;
    return wait_idle() && ROM_CALL1(ROM_SPIFLASH_ERASE_BLOCK, addr >> 16) == SPI_OK;
}

bool flash_erase_chip(void* ctx) {
    (void)ctx;
    return wait_idle() && ROM_CALL0(ROM_SPIFLASH_ERASE_CHIP) == SPI_OK;
}

bool flash_set_geometry(void* ctx, const stub_flash_geometry* g) {
    (void)ctx;
    return rom_call(ROM_SPIFLASH_CONFIG_PARAM, g->id, g->total_size, g->block_size, g->sector_size, g->page_size,
                    g->status_mask) == SPI_OK;
}

/* The ROM's attach returns nothing. */
bool flash_attach(void* ctx, uint32_t pins) {
    (void)ctx;
    (void)ROM_CALL2(ROM_SPIFLASH_ATTACH, pins, 0u);
    return true;
}

bool flash_erase_start(void* ctx, uint32_t addr, uint32_t size) {
    (void)ctx;
    prepare_controller();
    return flash_command_erase(SPI1_BASE, addr, size);
}

bool flash_program_start(void* ctx, uint32_t addr, const uint8_t* data, uint32_t len) {
    (void)ctx;
    prepare_controller();
    return flash_command_program(SPI1_BASE, SPI1_W0, addr, data, len);
}

bool flash_busy(void* ctx) {
    (void)ctx;
    return flash_command_busy(SPI1_BASE);
}
