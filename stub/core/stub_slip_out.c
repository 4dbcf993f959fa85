/*
 * Builds SLIP frames into the 64-byte batch held in stub_slip_out and hands each full batch to the
 * HAL's uart_write. On one stub_slip_out, stub_slip_begin comes first, then any number of
 * stub_slip_part calls, then stub_slip_end, which sends what is left.
 */
#include "stub/core/stub_slip_out.h"

#include "protocol/loader_protocol.h"

static void flush_batch(stub_slip_out* out) {
    if (out->fill > 0) {
        out->hal->uart_write(out->hal->ctx, out->batch, out->fill);
        out->fill = 0;
    }
}

static void put(stub_slip_out* out, uint8_t byte) {
    /* Flushing before storing keeps fill at most 64, and the frame's bytes reach the UART in the
       order they were put. */
    if (out->fill == sizeof out->batch) {
        flush_batch(out);
    }
    out->batch[out->fill++] = byte;
}

void stub_slip_begin(stub_slip_out* out, const stub_hal* hal) {
    out->hal = hal;
    out->fill = 0;
    put(out, LOADER_SLIP_END);
}

void stub_slip_part(stub_slip_out* out, const uint8_t* data, uint32_t len) {
    for (uint32_t i = 0; i < len; ++i) {
        /* Each END or ESC byte in the data becomes two bytes, so a frame can grow to twice its
           length plus the two END bytes. */
        if (data[i] == LOADER_SLIP_END) {
            put(out, LOADER_SLIP_ESC);
            put(out, LOADER_SLIP_ESC_END);
        } else if (data[i] == LOADER_SLIP_ESC) {
            put(out, LOADER_SLIP_ESC);
            put(out, LOADER_SLIP_ESC_ESC);
        } else {
            put(out, data[i]);
        }
    }
}

void stub_slip_end(stub_slip_out* out) {
    put(out, LOADER_SLIP_END);
    flush_batch(out);
}

void stub_slip_send(const stub_hal* hal, const uint8_t* data, uint32_t len) {
    stub_slip_out out;
    stub_slip_begin(&out, hal);
    stub_slip_part(&out, data, len);
    stub_slip_end(&out);
}
