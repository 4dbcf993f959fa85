/* The flasher stub's protocol core: SLIP framing, command dispatch, flash transfer (plain
 * and compressed), digests, erase, streamed read-back, baud change, registers and RAM
 * download. Portable freestanding C: no heap, no libc; all memory is in stub_state.
 *
 * Push-based, so the same core runs in a chip's main loop and inside a host simulator:
 *
 *     static stub_state state;           // about 58 KiB: keep it static, not on a stack
 *     stub_init(&state, &hal);           // hal must stay alive as long as state
 *     stub_start(&state);                // sends the greeting frame "OHAI"
 *     for (;;) {
 *         n = read whatever the UART has;
 *         stub_rx(&state, bytes, n);     // decodes frames, answers complete requests
 *         while (stub_poll(&state)) {}  // deferred work; call it also when nothing arrived
 *     }
 *
 * Answers are written through hal->uart_write from inside stub_rx (and stub_poll for the
 * read-back stream). Work that must wait until an answer has been queued (the baud switch,
 * the jump to loaded RAM code, starting the application, staying in the loader) happens in
 * stub_poll; stub_rx never calls those hooks. stub_busy tells whether stub_poll has work.
 *
 * Every answer is a response packet: direction 0x01, the request's opcode, a 16-bit data
 * length, a 32-bit value (the register for a register read, else 0), then the data, which
 * always ends with two status bytes: 0 0 on success, 1 and a stub_status code on failure. */
#ifndef TOVASK_STUB_CORE_H
#define TOVASK_STUB_CORE_H

#include <stdbool.h>
#include <stdint.h>

#include "protocol/loader_protocol.h"
#include "stub/core/stub_flash_writer.h"
#include "stub/core/stub_hal.h"
#include "stub/core/stub_inflate.h"
#include "stub/core/stub_md5.h"

#ifdef __cplusplus
extern "C" {
#endif

#define STUB_MAX_BLOCK_SIZE 16384u
/* The largest request: packet header, block header and one 16 KiB block. */
#define STUB_MAX_FRAME_SIZE (LOADER_PACKET_HEADER_SIZE + LOADER_BLOCK_HEADER_SIZE + STUB_MAX_BLOCK_SIZE)
/* Largest read-back packet, and the chunk in which digests read the flash. */
#define STUB_READ_CHUNK_SIZE 4096u
/* Packets sent ahead of the host's acknowledgements, whatever the host asks for. */
#define STUB_MAX_UNACKED 64u

/* What the stub is in the middle of between two requests. */
typedef enum stub_transfer {
    STUB_TRANSFER_NONE = 0,
    STUB_TRANSFER_FLASH,      /* after 0x02: plain blocks expected */
    STUB_TRANSFER_DEFLATE,    /* after 0x10: compressed blocks expected */
    STUB_TRANSFER_RAM         /* after 0x05: RAM blocks expected */
} stub_transfer;

/* Deferred actions that stub_poll carries out, one bit each. */
enum stub_pending {
    STUB_PENDING_BAUD = 1u << 0,
    STUB_PENDING_RAM_JUMP = 1u << 1,
    STUB_PENDING_RUN_APP = 1u << 2,
    STUB_PENDING_STAY_IN_LOADER = 1u << 3
};

typedef struct stub_read_stream {
    bool active;
    uint32_t address;     /* next flash address to send */
    uint32_t length;      /* total bytes asked for */
    uint32_t packet_size;
    uint32_t max_unacked; /* packets allowed ahead of the acknowledgements */
    uint32_t sent;        /* bytes sent so far */
    uint32_t acked;       /* highest byte count acknowledged by the host */
    stub_md5 md5;
} stub_read_stream;

typedef struct stub_state {
    const stub_hal* hal;
    uint32_t flash_size; /* bytes; the hal's default until set-params */

    /* SLIP receiver */
    bool rx_synced;   /* a frame delimiter has been seen; bytes before it are noise */
    bool rx_escape;   /* previous byte was the escape byte */
    bool rx_overflow; /* the current frame outgrew the buffer */
    bool rx_bad_escape;
    uint32_t rx_len;

    /* transfer in progress (flash, compressed flash or RAM) */
    stub_transfer transfer;
    uint32_t blocks_expected;
    uint32_t block_size;
    uint32_t next_sequence;
    uint32_t ram_address; /* RAM download: where the next block goes */
    uint32_t ram_left;    /* RAM download: bytes still announced */
    uint8_t write_status; /* why the flash writer refused inflated output (stub_status) */
    stub_flash_writer writer;

    /* pipelined writes (hal block_buffer and uart_read) */
    bool working;     /* a data block is being written from the block buffer */
    bool frame_held;  /* a frame completed meanwhile; it is run once the work is done */
    uint8_t deferred_status; /* a failure of that work, for the next command's answer */

    stub_read_stream read;

    uint32_t pending;      /* stub_pending bits */
    uint32_t pending_baud;
    uint32_t pending_baud_current; /* the rate the host gave as the current one */
    uint32_t pending_entry;

    union {
        uint32_t words[(STUB_MAX_FRAME_SIZE + 3u) / 4u];
        uint8_t bytes[STUB_MAX_FRAME_SIZE];
    } rx;
    union {
        uint32_t words[STUB_READ_CHUNK_SIZE / 4u + 1u];
        uint8_t bytes[STUB_READ_CHUNK_SIZE + 4u]; /* room to widen a read to whole words */
    } chunk;
    stub_inflate inflate;
} stub_state;

/* Prepare state to serve through hal. Sends nothing. */
void stub_init(stub_state* state, const stub_hal* hal);
/* Send the greeting: one SLIP frame holding exactly "OHAI". */
void stub_start(stub_state* state);
/* Feed n bytes received from the UART (any split: half frames, several frames). Complete
 * requests are executed and answered before this returns. Frames longer than the largest
 * request are dropped and answered with STUB_ERR_FRAME_TOO_LONG. While a read-back stream
 * runs, frames of 4 bytes are the host's acknowledgements; any other frame ends the stream
 * and is handled as a request. */
void stub_rx(stub_state* state, const uint8_t* bytes, uint32_t n);
/* Carry on with deferred work: send a read-back packet if the acknowledgements allow one
 * (then the digest frame once everything is acknowledged), switch the baud rate, jump to
 * RAM code, start the application or hand back to the loader. At most one packet per call,
 * so a chip's main loop keeps draining its receive FIFO between packets. Returns true when
 * it did something and wants to be called again at once, false when it is idle or waiting
 * for the host. Cheap when idle. */
bool stub_poll(stub_state* state);
/* Move bytes the UART received into the receiver while flash work runs (pipelined writes).
 * A frame that completes meanwhile is held until the work is done. */
void stub_service(stub_state* state);
/* True while stub_poll has something to do (read-back running or an action pending). */
bool stub_busy(const stub_state* state);

#ifdef __cplusplus
}
#endif

#endif
