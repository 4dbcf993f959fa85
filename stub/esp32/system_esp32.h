/* Registers, delays and RAM download on the ESP32. */
#ifndef TOVASK_STUB_SYSTEM_ESP32_H
#define TOVASK_STUB_SYSTEM_ESP32_H

#include <stdbool.h>
#include <stdint.h>

bool system_reg_read(void* ctx, uint32_t addr, uint32_t* value);
bool system_reg_write(void* ctx, uint32_t addr, uint32_t value);
void system_delay_us(void* ctx, uint32_t us);
bool system_ram_write(void* ctx, uint32_t addr, const uint8_t* data, uint32_t len);
void system_ram_jump(void* ctx, uint32_t entry);

#endif
