/* Erases and page programs started through the SPI flash controller's fixed commands, for
 * flash work while the UART is served: write enable, then a sector or block erase or a page
 * program from the controller's data buffer, and the status read that says when the flash is
 * done. The ROM's functions send the same commands but wait for the end of each, during which
 * a UART receiving at full speed would overflow. */
#ifndef TOVASK_STUB_FLASH_COMMANDS_H
#define TOVASK_STUB_FLASH_COMMANDS_H

#include <stdbool.h>
#include <stdint.h>

/* base: the controller's registers (command +0x00, address +0x04, the status buffer at the
 * chip's CHIP_SPI_RD_STATUS).
 * Start erasing the 4 KiB sector or 64 KiB block (size) at addr, which is aligned to it; false
 * when the flash is busy, refuses the write enable or the controller does not finish. */
bool flash_command_erase(uint32_t base, uint32_t addr, uint32_t size);
/* The most a page program takes: the controller sends it from its first eight data words. */
#define FLASH_COMMAND_PROGRAM_BYTES 32u
/* Start programming len bytes (a multiple of 4, at most FLASH_COMMAND_PROGRAM_BYTES, within one
 * flash page; data word-aligned) at addr, with the controller's data buffer at base + w0;
 * false when the flash is busy, refuses the write enable or the controller does not finish. */
bool flash_command_program(uint32_t base, uint32_t w0, uint32_t addr, const uint8_t* data, uint32_t len);
/* True while the flash reports itself busy (or the status cannot be read). */
bool flash_command_busy(uint32_t base);

#endif
