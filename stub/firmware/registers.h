/* Register access and delays for the host's commands, the same on both chips. */
#ifndef TOVASK_STUB_REGISTERS_H
#define TOVASK_STUB_REGISTERS_H

#include <stdbool.h>
#include <stdint.h>

/* Address ranges a chip answers to, [from, to), from its memory map: RAM, mask ROM and the
 * peripheral registers. Anything else (0x0, an unmapped hole, the flash windows before the
 * cache maps them) would take an exception on the chip and end the stub. */
typedef struct chip_memory_range {
    uint32_t from;
    uint32_t to;
    bool writable;
} chip_memory_range;

/* Each chip's table (its firmware layer defines both). */
extern const chip_memory_range chip_memory[];
extern const uint32_t chip_memory_ranges;

/* 32-bit volatile access; an address that is not a multiple of 4, or whose word lies outside
 * the chip's memory map (for a write: outside what can be written), is refused. */
bool firmware_reg_read(void* ctx, uint32_t addr, uint32_t* value);
bool firmware_reg_write(void* ctx, uint32_t addr, uint32_t value);
/* Busy-waits, keeping the receive FIFO drained. */
void firmware_delay_us(void* ctx, uint32_t us);

#endif
