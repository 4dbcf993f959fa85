/*
 * Host register access, checked against the chip's memory table before any load or store; delays
 * go through the UART's delay so received bytes keep moving to the ring.
 */
#include "stub/firmware/registers.h"

#include "stub/firmware/uart.h"

static bool mapped(uint32_t addr, bool write) {
    if ((addr & 3u) != 0u) {
        return false;
    }
    for (uint32_t i = 0; i < chip_memory_ranges; ++i) {
        const chip_memory_range* range = &chip_memory[i];
        /* addr <= to - 4 makes the whole word fit: with to 0x2000 the last word accepted is at
           0x1FFC. The first range holding addr decides, so a read-only range refuses a write. */
        if (addr >= range->from && addr <= range->to - 4u) {
            return range->writable || !write;
        }
    }
    return false;
}

bool firmware_reg_read(void* ctx, uint32_t addr, uint32_t* value) {
    (void)ctx;
    if (!mapped(addr, false)) {
        return false;
    }
    *value = *(volatile uint32_t*)(uintptr_t)addr;
    return true;
}

bool firmware_reg_write(void* ctx, uint32_t addr, uint32_t value) {
    (void)ctx;
    if (!mapped(addr, true)) {
        return false;
    }
    *(volatile uint32_t*)(uintptr_t)addr = value;
    return true;
}

void firmware_delay_us(void* ctx, uint32_t us) {
    (void)ctx;
    uart_delay_us(us);
}
