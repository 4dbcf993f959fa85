#include "stub/esp8266/system_esp8266.h"

#include "stub/esp8266/rom_esp8266.h"
#include "stub/esp8266/uart_esp8266.h"
#include "stub/firmware/ram_load.h"

/* RAM a download may go to: user DRAM and the ROM's RAM above it, and the 32 KiB of IRAM the
 * ROM leaves free (IRAM takes word access only). */
static const ram_region ram_regions[] = {
    {0x3FFE8000u, 0x40000000u, false},
    {0x40100000u, 0x40108000u, true},
};

bool system_ram_write(void* ctx, uint32_t addr, const uint8_t* data, uint32_t len) {
    (void)ctx;
    return ram_load(ram_regions, sizeof ram_regions / sizeof ram_regions[0], addr, data, len);
}

/* The answer to the finish command is queued: let it leave, then jump. Loaded code does not
 * come back; if it does, the stub stops here rather than run on with a state it has changed. */
void system_ram_jump(void* ctx, uint32_t entry) {
    (void)ctx;
    uart_drain();
    uart_delay_us(200u);
    ((void (*)(void))(uintptr_t)entry)();
    for (;;) {
    }
}

/* Start the application: reset the chip through the ROM, which boots from flash when the
 * boot-mode pins say so. Whether this reset samples the pins again is not known; if it does
 * not, the chip comes back in the serial loader and the application does not start. */
void system_run_app(void* ctx) {
    (void)ctx;
    uart_drain();
    uart_delay_us(200u);
    rom_software_reset();
    for (;;) {
    }
}
