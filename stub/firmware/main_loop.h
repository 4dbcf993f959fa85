/* The firmware's main loop: greet the host, then feed received bytes to the protocol core and
 * let it carry on with deferred work, for ever. */
#ifndef TOVASK_STUB_MAIN_LOOP_H
#define TOVASK_STUB_MAIN_LOOP_H

#include "stub/core/stub_hal.h"

/* The hal's uart_read: whatever the UART has received, through the RX ring. */
uint32_t firmware_uart_read(void* ctx, uint8_t* out, uint32_t max);

/* Never returns. hal must stay alive for ever (make it static). */
void firmware_run(const stub_hal* hal) __attribute__((noreturn));

#endif
