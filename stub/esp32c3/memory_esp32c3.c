/* The ESP32-C3's memory map, as far as register and memory commands may reach it. The flash
 * windows (0x3C000000, 0x42000000) are left out: they fault until the cache maps them. */
#include "stub/firmware/registers.h"

const chip_memory_range chip_memory[] = {
    {0x3FC80000u, 0x3FCE0000u, true},  /* SRAM, data bus (the ROM's own RAM at its top) */
    {0x3FF00000u, 0x3FF20000u, false}, /* mask ROM, data bus */
    {0x40000000u, 0x40060000u, false}, /* mask ROM, instruction bus */
    {0x40380000u, 0x403E0000u, true},  /* SRAM, instruction bus (the 16 KiB ICache below are not) */
    {0x50000000u, 0x50002000u, true},  /* RTC memory */
    {0x60000000u, 0x60100000u, true},  /* peripherals, the eFuses among them */
};
const uint32_t chip_memory_ranges = sizeof chip_memory / sizeof chip_memory[0];
