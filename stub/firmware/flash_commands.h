/* Erases started through the SPI flash controller's fixed commands, for erasing while the
 * UART is served: write enable, then a sector or block erase, and the status read that says
 * when the flash is done. The ROM's erase functions send the same commands but wait for the
 * end of the erase, during which a UART receiving at full speed would overflow. */
#ifndef TOVASK_STUB_FLASH_COMMANDS_H
#define TOVASK_STUB_FLASH_COMMANDS_H

#include <stdbool.h>
#include <stdint.h>

/* base: the controller's registers (command +0x00, address +0x04, status buffer +0x10).
 * Start erasing the 4 KiB sector or 64 KiB block (size) at addr, which is aligned to it; false
 * when the flash is busy, refuses the write enable or the controller does not finish. */
bool flash_command_erase(uint32_t base, uint32_t addr, uint32_t size);
/* True while the flash reports itself busy (or the status cannot be read). */
bool flash_command_busy(uint32_t base);

#endif
