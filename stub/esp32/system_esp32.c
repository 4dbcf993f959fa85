#include "stub/esp32/system_esp32.h"

#include "stub/esp32/rom_call.h"
#include "stub/esp32/uart_esp32.h"
#include "stub/firmware/ram_load.h"

/* RAM a download may go to: data RAM (SRAM2 and SRAM1) and instruction RAM (SRAM0, word
 * access only). */
static const ram_region ram_regions[] = {
    {0x3FFAE000u, 0x40000000u, false},
    {0x40070000u, 0x400A0000u, true},
};

bool system_ram_write(void* ctx, uint32_t addr, const uint8_t* data, uint32_t len) {
    (void)ctx;
    return ram_load(ram_regions, sizeof ram_regions / sizeof ram_regions[0], addr, data, len);
}

/* The answer to the finish command is queued: let it leave, then jump. Programs built for
 * this chip are windowed code starting with ENTRY, so the jump is a windowed call (call0
 * code ignores how it was called). Loaded code does not come back; if it does, stop here. */
void system_ram_jump(void* ctx, uint32_t entry) {
    (void)ctx;
    uart_drain();
    (void)ROM_CALL0(entry);
    for (;;) {
    }
}
