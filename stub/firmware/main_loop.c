#include "stub/firmware/main_loop.h"

#include "stub/core/stub_core.h"
#include "stub/firmware/rx_ring.h"
#include "stub/firmware/uart.h"

/* About 58 KiB: static, never on the stack. */
static stub_state state;
static uint8_t received[128];

uint32_t firmware_uart_read(void* ctx, uint8_t* out, uint32_t max) {
    (void)ctx;
    uart_service();
    return rx_ring_take(out, max);
}

void firmware_run(const stub_hal* hal) {
    stub_init(&state, hal);
    stub_start(&state);
    for (;;) {
        uart_service();
        uint32_t n = rx_ring_take(received, sizeof received);
        if (n != 0u) {
            stub_rx(&state, received, n);
        }
        /* One step of deferred work per turn (at most one read-back packet), so the host's
         * acknowledgements are taken in between. */
        (void)stub_poll(&state);
    }
}
