/* Register access and delays for the host's commands, the same on both chips. */
#ifndef TOVASK_STUB_REGISTERS_H
#define TOVASK_STUB_REGISTERS_H

#include <stdbool.h>
#include <stdint.h>

/* 32-bit volatile access; an address that is not a multiple of 4 is refused. */
bool firmware_reg_read(void* ctx, uint32_t addr, uint32_t* value);
bool firmware_reg_write(void* ctx, uint32_t addr, uint32_t value);
/* Busy-waits, keeping the receive FIFO drained. */
void firmware_delay_us(void* ctx, uint32_t us);

#endif
