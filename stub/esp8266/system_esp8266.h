/* RAM download and leaving the stub, on the ESP8266. */
#ifndef TOVASK_STUB_SYSTEM_ESP8266_H
#define TOVASK_STUB_SYSTEM_ESP8266_H

#include <stdbool.h>
#include <stdint.h>

bool system_ram_write(void* ctx, uint32_t addr, const uint8_t* data, uint32_t len);
void system_ram_jump(void* ctx, uint32_t entry);
void system_run_app(void* ctx);

#endif
