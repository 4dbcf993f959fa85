/* SLIP framing of outgoing packets: 0xC0, the packet with 0xC0 and 0xDB escaped, 0xC0.
 * A frame is written in parts, so an answer's header, payload and status need no common
 * buffer; escaped bytes go to the UART in small batches. */
#ifndef TOVASK_STUB_SLIP_OUT_H
#define TOVASK_STUB_SLIP_OUT_H

#include <stdint.h>

#include "stub/core/stub_hal.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct stub_slip_out {
    const stub_hal* hal;
    uint32_t fill;
    uint8_t batch[64];
} stub_slip_out;

void stub_slip_begin(stub_slip_out* out, const stub_hal* hal);
void stub_slip_part(stub_slip_out* out, const uint8_t* data, uint32_t len);
void stub_slip_end(stub_slip_out* out);
/* A whole frame in one call. */
void stub_slip_send(const stub_hal* hal, const uint8_t* data, uint32_t len);

#ifdef __cplusplus
}
#endif

#endif
