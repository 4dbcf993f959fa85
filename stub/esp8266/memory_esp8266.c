/* The ESP8266's memory map, as far as register and memory commands may reach it. */
#include "stub/firmware/registers.h"

const chip_memory_range chip_memory[] = {
    {0x3FF00000u, 0x3FF01000u, true},  /* DPORT registers, the OTP words among them */
    {0x3FFE8000u, 0x40000000u, true},  /* data RAM, the ROM's own RAM at its top */
    {0x40000000u, 0x40010000u, false}, /* mask ROM */
    {0x40100000u, 0x40110000u, true},  /* instruction RAM (the top 32 KiB may serve as flash cache) */
    {0x60000000u, 0x60002000u, true},  /* peripherals: UART0, SPI, GPIO, timer, RTC, IO_MUX, WDT, UART1 */
};
const uint32_t chip_memory_ranges = sizeof chip_memory / sizeof chip_memory[0];
