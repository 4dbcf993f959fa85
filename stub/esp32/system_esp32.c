/* Start-up and RAM download on the ESP32. */
#include "stub/esp32/rom_call.h"
#include "stub/firmware/chip.h"
#include "stub/firmware/ram_load.h"

/* RAM a download may go to: data RAM (SRAM2 and SRAM1) and instruction RAM (SRAM0, word
 * access only). */
const ram_region chip_ram_regions[] = {
    {0x3FFAE000u, 0x40000000u, false},
    {0x40070000u, 0x400A0000u, true},
};
const uint32_t chip_ram_region_count = sizeof chip_ram_regions / sizeof chip_ram_regions[0];

/* Nothing to do before the UART: the watchdogs are left alone, idle in download mode as far as
 * is known (UNCONFIRMED); their registers are outside the modelled hardware. */
void chip_start(void) {
}

/* Programs built for this chip are windowed code starting with ENTRY, so the jump is a
 * windowed call (call0 code ignores how it was called). */
void chip_enter(uint32_t entry) {
    (void)ROM_CALL0(entry);
}
