#include "stub/firmware/flash_commands.h"

#define SPI_REG(base, offset) (*(volatile uint32_t*)(uintptr_t)((base) + (offset)))
#define SPI_CMD 0x00u
#define SPI_ADDR 0x04u
#define SPI_RD_STATUS 0x10u

/* Fixed commands: set one bit, the controller clears it when the command has gone out. */
#define CMD_WREN (1u << 30)
#define CMD_RDSR (1u << 27)
#define CMD_SE (1u << 24)
#define CMD_BE (1u << 23)

#define STATUS_BUSY 0x01u
#define STATUS_WEL 0x02u
#define BLOCK_SIZE 0x10000u
#define ADDRESS_MASK 0xFFFFFFu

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

bool flash_command_erase(uint32_t base, uint32_t addr, uint32_t size) {
    uint32_t status;
    if (!read_status(base, &status) || (status & STATUS_BUSY) != 0u || !command(base, CMD_WREN)) {
        return false;
    }
    /* The erase is ignored unless the write-enable latch is set: see it set first. */
    for (uint32_t polls = 0;; ++polls) {
        if (!read_status(base, &status) || polls == WEL_POLLS) {
            return false;
        }
        if ((status & STATUS_WEL) != 0u) {
            break;
        }
    }
    SPI_REG(base, SPI_ADDR) = addr & ADDRESS_MASK;
    return command(base, size == BLOCK_SIZE ? CMD_BE : CMD_SE);
}
