#include "stub/firmware/registers.h"

#include "stub/firmware/chip.h"

bool firmware_reg_read(void* ctx, uint32_t addr, uint32_t* value) {
    (void)ctx;
    if ((addr & 3u) != 0u) {
        return false;
    }
    *value = *(volatile uint32_t*)(uintptr_t)addr;
    return true;
}

bool firmware_reg_write(void* ctx, uint32_t addr, uint32_t value) {
    (void)ctx;
    if ((addr & 3u) != 0u) {
        return false;
    }
    *(volatile uint32_t*)(uintptr_t)addr = value;
    return true;
}

void firmware_delay_us(void* ctx, uint32_t us) {
    (void)ctx;
    uart_delay_us(us);
}
