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

/* The RAM a download may go to, from the chip's memory map (its firmware layer defines both). */
extern const ram_region chip_ram_regions[];
extern const uint32_t chip_ram_region_count;

/* The hal's RAM download: ram_load into the chip's RAM regions. */
bool firmware_ram_write(void* ctx, uint32_t addr, const uint8_t* data, uint32_t len);
/* The answer to the finish command is queued: let it leave, then call the loaded code. It does
 * not come back; if it does, the stub stops there rather than run on with a state it has
 * changed. */
void firmware_ram_jump(void* ctx, uint32_t entry) __attribute__((noreturn));

#endif
