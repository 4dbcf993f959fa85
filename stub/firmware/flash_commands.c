#include "stub/firmware/flash_commands.h"

#include "chip_config.h" /* the chip's own: each chip's build has its folder on the include path */

#define SPI_REG(base, offset) (*(volatile uint32_t*)(uintptr_t)((base) + (offset)))
#define SPI_CMD 0x00u
#define SPI_ADDR 0x04u
#define SPI_RD_STATUS CHIP_SPI_RD_STATUS

/* Fixed commands: set one bit, the controller clears it when the command has gone out. */
#define CMD_WREN (1u << 30)
#define CMD_RDSR (1u << 27)
#define CMD_PP (1u << 25)
#define CMD_SE (1u << 24)
#define CMD_BE (1u << 23)

#define STATUS_BUSY 0x01u
#define STATUS_WEL 0x02u
#define BLOCK_SIZE 0x10000u
#define ADDRESS_MASK 0xFFFFFFu
#define PP_COUNT_SHIFT 24u /* the page program's byte count: the address register's top byte */

/* A command takes a few microseconds on the wire; these bounds only stop a controller that
 * never finishes from hanging the stub. */
#define CMD_POLLS 100000u
#define WEL_POLLS 1000u

static bool command(uint32_t base, uint32_t bits) {
    SPI_REG(base, SPI_CMD) = bits;
    for (uint32_t polls = 0; SPI_REG(base, SPI_CMD) != 0u; ++polls) {
        if (polls == CMD_POLLS) {
            return false;
        }
    }
    return true;
}

static bool read_status(uint32_t base, uint32_t* status) {
    SPI_REG(base, SPI_RD_STATUS) = 0u;
    if (!command(base, CMD_RDSR)) {
        return false;
    }
    *status = SPI_REG(base, SPI_RD_STATUS);
    return true;
}

bool flash_command_busy(uint32_t base) {
    uint32_t status;
    return !read_status(base, &status) || (status & STATUS_BUSY) != 0u;
}

/* An idle flash with its write-enable latch set: an erase or program is ignored without it. */
static bool write_enable(uint32_t base) {
    uint32_t status;
    if (!read_status(base, &status) || (status & STATUS_BUSY) != 0u || !command(base, CMD_WREN)) {
        return false;
    }
    for (uint32_t polls = 0;; ++polls) {
        if (!read_status(base, &status) || polls == WEL_POLLS) {
            return false;
        }
        if ((status & STATUS_WEL) != 0u) {
            return true;
        }
    }
}

bool flash_command_erase(uint32_t base, uint32_t addr, uint32_t size) {
    if (!write_enable(base)) {
        return false;
    }
    SPI_REG(base, SPI_ADDR) = addr & ADDRESS_MASK;
    return command(base, size == BLOCK_SIZE ? CMD_BE : CMD_SE);
}

bool flash_command_program(uint32_t base, uint32_t w0, uint32_t addr, const uint8_t* data, uint32_t len) {
    if (len == 0u || len > FLASH_COMMAND_PROGRAM_BYTES || (len & 3u) != 0u || ((uintptr_t)data & 3u) != 0u ||
        !write_enable(base)) {
        return false;
    }
    const uint32_t* words = (const uint32_t*)(const void*)data;
    for (uint32_t i = 0; i < len / 4u; ++i) {
        SPI_REG(base, w0 + 4u * i) = words[i];
    }
    SPI_REG(base, SPI_ADDR) = (addr & ADDRESS_MASK) | (len << PP_COUNT_SHIFT);
    return command(base, CMD_PP);
}
