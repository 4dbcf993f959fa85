/* What each chip's firmware layer provides to the shared firmware pieces, besides its
 * chip_config.h (facts known when building), its flash functions (flash.h) and its memory
 * tables (registers.h, ram_load.h). */
#ifndef TOVASK_STUB_CHIP_H
#define TOVASK_STUB_CHIP_H

#include <stdint.h>

/* The first thing the firmware does, before the UART and the flash are set up. */
void chip_start(void);

/* Call code loaded into RAM at entry, the way programs built for the chip expect to be
 * called. */
void chip_enter(uint32_t entry);

#endif
