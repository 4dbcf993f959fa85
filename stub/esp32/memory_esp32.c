/* The ESP32's memory map, as far as register and memory commands may reach it. The RTC
 * memories are unconfirmed (docs/hardware-facts.md §2.1); everything else is in that map. */
#include "stub/firmware/registers.h"

const chip_memory_range chip_memory[] = {
    {0x3FF00000u, 0x3FF80000u, true},  /* peripherals on the DPORT/APB bus, the eFuses among them */
    {0x3FF80000u, 0x3FF82000u, true},  /* RTC fast memory (UNCONFIRMED) */
    {0x3FFAE000u, 0x40000000u, true},  /* SRAM2 and SRAM1, data bus (the ROM's own RAM among them) */
    {0x40000000u, 0x40070000u, false}, /* mask ROM */
    {0x40070000u, 0x400C0000u, true},  /* SRAM0 (cache part and instruction RAM), SRAM1 instruction alias */
    {0x400C0000u, 0x400C2000u, true},  /* RTC fast memory, instruction bus (UNCONFIRMED) */
    {0x50000000u, 0x50002000u, true},  /* RTC slow memory (UNCONFIRMED) */
    {0x60000000u, 0x60040000u, true},  /* peripherals on the AHB bus */
};
const uint32_t chip_memory_ranges = sizeof chip_memory / sizeof chip_memory[0];
