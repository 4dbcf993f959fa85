/* RAM download through the stub: copy into the chip's RAM, refusing anything that would
 * overwrite the running stub or that is not RAM at all. */
#ifndef TOVASK_STUB_RAM_LOAD_H
#define TOVASK_STUB_RAM_LOAD_H

#include <stdbool.h>
#include <stdint.h>

typedef struct ram_region {
    uint32_t start;
    uint32_t end;       /* exclusive */
    bool words_only;    /* instruction RAM: aligned 32-bit access only */
} ram_region;

/* Copy len bytes to addr when [addr, addr + len) lies inside one of the regions and clear of
 * the stub's text, data, bss and stack. In a words_only region addr must be a multiple of 4;
 * a last partial word is merged with what the RAM holds. */
bool ram_load(const ram_region* regions, uint32_t count, uint32_t addr, const uint8_t* data, uint32_t len);

#endif
