/* Start-up, RAM download and leaving the stub, on the ESP8266. */
#include "stub/esp8266/system_esp8266.h"

#include "stub/esp8266/rom_esp8266.h"
#include "stub/firmware/chip.h"
#include "stub/firmware/ram_load.h"
#include "stub/firmware/uart.h"

/* RAM a download may go to: user DRAM and the ROM's RAM above it, and the 32 KiB of IRAM the
 * ROM leaves free (IRAM takes word access only). */
const ram_region chip_ram_regions[] = {
    {0x3FFE8000u, 0x40000000u, false},
    {0x40100000u, 0x40108000u, true},
};
const uint32_t chip_ram_region_count = sizeof chip_ram_regions / sizeof chip_ram_regions[0];

/* Whether the hardware watchdog runs in download mode is not known: stop it, so a long erase
 * cannot reset the chip. */
void chip_start(void) {
    rom_ets_wdt_disable();
}

/* The ROM and the programs built for it are call0 code: a plain call. */
void chip_enter(uint32_t entry) {
    ((void (*)(void))(uintptr_t)entry)();
}

/* Start the application: reset the chip through the ROM, which boots from flash when the
 * boot-mode pins say so. Whether this reset samples the pins again is not known; if it does
 * not, the chip comes back in the serial loader and the application does not start. */
void system_run_app(void* ctx) {
    (void)ctx;
    uart_finish();
    rom_software_reset();
    for (;;) {
    }
}
