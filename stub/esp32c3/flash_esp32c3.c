#include "stub/firmware/flash.h"

#include "stub/esp32c3/rom_esp32c3.h"
#include "stub/firmware/flash_commands.h"

#define SPI_OK 0
#define SPI1_BASE 0x60002000u /* the controller the ROM's flash functions drive */
/* The C3's user registers sit 4 lower than the ESP32's. */
#define SPI1_USER (*(volatile uint32_t*)(uintptr_t)(SPI1_BASE + 0x18u))
#define SPI1_USER1 (*(volatile uint32_t*)(uintptr_t)(SPI1_BASE + 0x1Cu))
#define USER_USR_DUMMY (1u << 29)
#define USER1_ADDR_BITLEN_SHIFT 26u
#define USER1_ADDR_BITLEN_MASK (0x3Fu << USER1_ADDR_BITLEN_SHIFT)

#define SPI1_W0 0x58u /* the controller's data buffer, W0..W15 */
/* Polls of a busy flash before a ROM call gives up on it: far longer than a page program. */
#define IDLE_POLLS 1000000u

static uint32_t* words(uint8_t* p) {
    return (uint32_t*)(void*)p;
}

static const uint32_t* const_words(const uint8_t* p) {
    return (const uint32_t*)(const void*)p;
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

/* The controller is set up for the fixed commands as on the ESP32: no dummy phase, a 24-bit
 * address (bit length - 1 = 23). An earlier user command (the host's flash id, a read) may
 * have left them otherwise. UNCONFIRMED that this sequence, the ESP32's with the C3's
 * offsets, is all SPI1 needs after the ROM's attach (docs/hardware-facts.md UC5; a first board
 * shows it by a pipelined write whose digest matches). */
static void prepare_controller(void) {
    SPI1_USER &= ~USER_USR_DUMMY;
    SPI1_USER1 = (SPI1_USER1 & ~USER1_ADDR_BITLEN_MASK) | (23u << USER1_ADDR_BITLEN_SHIFT);
}

/* Attach the flash on the pads the eFuses name, then the default geometry. */
void flash_init(void) {
    /* UNCONFIRMED that the serial loader leaves the flash detached, as the ESP32's does
     * (docs/hardware-facts.md UC7); the host sends the attach command to the stub only for
     * non-default pads, so attach now. */
    rom_spiflash_attach(rom_efuse_get_spiconfig(), false);
    (void)rom_spiflash_config_param(0u, FLASH_DEFAULT_SIZE, 0x10000u, 0x1000u, 0x100u, 0xFFFFu);
}

bool flash_read(void* ctx, uint32_t addr, uint8_t* out, uint32_t len) {
    (void)ctx;
    return wait_idle() && rom_spiflash_read(addr, words(out), (int32_t)len) == SPI_OK;
}

bool flash_write(void* ctx, uint32_t addr, const uint8_t* data, uint32_t len) {
    (void)ctx;
    return wait_idle() && rom_spiflash_write(addr, const_words(data), (int32_t)len) == SPI_OK;
}

bool flash_erase_sector(void* ctx, uint32_t addr) {
    (void)ctx;
    return wait_idle() && rom_spiflash_erase_sector(addr >> 12) == SPI_OK;
}

bool flash_erase_block(void* ctx, uint32_t addr) {
    (void)ctx;
    return wait_idle() && rom_spiflash_erase_block(addr >> 16) == SPI_OK;
}

bool flash_erase_chip(void* ctx) {
    (void)ctx;
    return wait_idle() && rom_spiflash_erase_chip() == SPI_OK;
}

bool flash_set_geometry(void* ctx, const stub_flash_geometry* g) {
    (void)ctx;
    return rom_spiflash_config_param(g->id, g->total_size, g->block_size, g->sector_size, g->page_size,
                                     g->status_mask) == SPI_OK;
}

/* The ROM's attach returns nothing. */
bool flash_attach(void* ctx, uint32_t pins) {
    (void)ctx;
    rom_spiflash_attach(pins, false);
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
