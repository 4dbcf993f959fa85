/* The firmware's main loop: greet the host, then feed received bytes to the protocol core and
 * let it carry on with deferred work, for ever. */
#ifndef TOVASK_STUB_MAIN_LOOP_H
#define TOVASK_STUB_MAIN_LOOP_H

#include "stub/core/stub_hal.h"

/* Never returns. hal must stay alive for ever (make it static). */
void firmware_run(const stub_hal* hal) __attribute__((noreturn));

#endif
