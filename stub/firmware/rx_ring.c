/*
 * A single byte ring: rx_ring_put adds at head, rx_ring_take removes at tail, and both counters
 * only grow.
 */
#include "stub/firmware/rx_ring.h"

static struct {
    uint8_t bytes[RX_RING_SIZE];
    uint32_t head; /* next slot to write; free-running, wrapped by masking */
    uint32_t tail; /* next slot to read */
    uint32_t dropped;
} ring;

void rx_ring_put(uint8_t byte) {
    /* The unsigned difference stays right across a wrap past 2^32, since RX_RING_SIZE divides
       2^32. */
    if (ring.head - ring.tail >= RX_RING_SIZE) {
        ++ring.dropped;
        return;
    }
    ring.bytes[ring.head & (RX_RING_SIZE - 1u)] = byte;
    ++ring.head;
}

uint32_t rx_ring_take(uint8_t* out, uint32_t max) {
    uint32_t n = 0;
    while (n < max && ring.tail != ring.head) {
        out[n++] = ring.bytes[ring.tail & (RX_RING_SIZE - 1u)];
        ++ring.tail;
    }
    return n;
}

uint32_t rx_ring_dropped(void) {
    return ring.dropped;
}
