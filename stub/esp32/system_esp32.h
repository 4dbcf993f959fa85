/* RAM download and leaving the stub, on the ESP32. */
#ifndef TOVASK_STUB_SYSTEM_ESP32_H
#define TOVASK_STUB_SYSTEM_ESP32_H

#include <stdbool.h>
#include <stdint.h>

bool system_ram_write(void* ctx, uint32_t addr, const uint8_t* data, uint32_t len);
void system_ram_jump(void* ctx, uint32_t entry);

#endif
