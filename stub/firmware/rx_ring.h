/* Bytes received on the UART, kept until the main loop hands them to the protocol core. The
 * chip's UART layer fills it from every busy-wait, so the 128-byte hardware FIFO cannot
 * overflow while the stub is busy sending. */
#ifndef TOVASK_STUB_RX_RING_H
#define TOVASK_STUB_RX_RING_H

#include <stdint.h>

/* A power of two. Far more than the host ever has in flight: it sends the next request only
 * after the answer, and read-back acknowledgements are 6-byte frames. */
#define RX_RING_SIZE 1024u

/* Store one byte; when the ring is full the byte is dropped and counted (the core then sees a
 * damaged frame and answers it with an error instead of hanging). */
void rx_ring_put(uint8_t byte);
/* Move up to max bytes out, oldest first; returns how many. */
uint32_t rx_ring_take(uint8_t* out, uint32_t max);
/* Bytes dropped because the ring was full, since start. */
uint32_t rx_ring_dropped(void);

#endif
