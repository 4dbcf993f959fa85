#include "stub/core/stub_core.h"

#include "stub/core/stub_bytes.h"
#include "stub/core/stub_commands.h"
#include "stub/core/stub_dispatch.h"
#include "stub/core/stub_slip_out.h"

#define ACK_FRAME_SIZE 4u

static const uint8_t greeting[LOADER_STUB_GREETING_SIZE] = {'O', 'H', 'A', 'I'};

static void service_hook(void* ctx) {
    stub_service((stub_state*)ctx);
}

void stub_init(stub_state* state, const stub_hal* hal) {
    state->hal = hal;
    state->flash_size = hal->default_flash_size & ~3u; /* reads and writes widen to whole words */
    state->rx_synced = false;
    state->rx_escape = false;
    state->rx_overflow = false;
    state->rx_bad_escape = false;
    state->rx_len = 0;
    state->transfer = STUB_TRANSFER_NONE;
    state->blocks_expected = 0;
    state->block_size = 0;
    state->next_sequence = 0;
    state->ram_address = 0;
    state->ram_left = 0;
    state->write_status = STUB_OK;
    stub_flash_writer_begin(&state->writer, 0, 0);
    stub_flash_writer_set_service(&state->writer, hal->uart_read != 0 ? service_hook : 0, state);
    state->working = false;
    state->frame_held = false;
    state->deferred_status = STUB_OK;
    state->read.active = false;
    state->pending = 0;
    state->pending_baud = 0;
    state->pending_baud_current = 0;
    state->pending_entry = 0;
}

void stub_start(stub_state* state) {
    stub_slip_send(state->hal, greeting, sizeof greeting);
}

static void frame_complete(stub_state* state) {
    if (state->rx_len == 0 && !state->rx_overflow && !state->rx_bad_escape) {
        return; /* back-to-back delimiters */
    }
    if (state->working) {
        if (state->read.active && state->rx_len == ACK_FRAME_SIZE && !state->rx_overflow && !state->rx_bad_escape) {
            /* A read-back acknowledgement taken while the next packet is made. */
            stub_read_stream_ack(state, stub_le32(state->rx.bytes));
            state->rx_len = 0;
            state->rx_escape = false;
            return;
        }
        state->frame_held = true; /* the host waits for its answer: nothing more comes */
        return;
    }
    uint32_t len = state->rx_len;
    bool overflow = state->rx_overflow;
    bool bad_escape = state->rx_bad_escape;
    state->rx_len = 0;
    state->rx_overflow = false;
    state->rx_bad_escape = false;
    state->rx_escape = false;
    if (len == 0 && !overflow && !bad_escape) {
        return; /* back-to-back delimiters */
    }
    const uint8_t* frame = state->rx.bytes;
    if (state->read.active) {
        if (len == ACK_FRAME_SIZE && !overflow && !bad_escape) {
            stub_read_stream_ack(state, stub_le32(frame));
            return;
        }
        state->read.active = false; /* the host moved on: the stream is abandoned */
    }
    uint8_t opcode = len >= 2u ? frame[1] : 0u;
    if (overflow) {
        stub_answer_failure(state, opcode, STUB_ERR_FRAME_TOO_LONG);
    } else if (bad_escape) {
        stub_answer_failure(state, opcode, STUB_ERR_BAD_ESCAPE);
    } else {
        stub_dispatch_frame(state, frame, len);
    }
}

static void store(stub_state* state, uint8_t byte) {
    if (state->rx_len < STUB_MAX_FRAME_SIZE) {
        state->rx.bytes[state->rx_len++] = byte;
    } else {
        state->rx_overflow = true; /* keep the head, for the opcode of the failure answer */
    }
}

/* The plain bytes of a frame's body from bytes[i] on, straight into the frame buffer: the
 * bulk of a data block, without a call per byte. Returns where it stopped (n, or a SLIP
 * delimiter or escape). */
static uint32_t store_plain(stub_state* state, const uint8_t* bytes, uint32_t i, uint32_t n) {
    uint32_t len = state->rx_len;
    uint8_t* frame = state->rx.bytes;
    for (; i < n; ++i) {
        uint8_t byte = bytes[i];
        if (byte == LOADER_SLIP_END || byte == LOADER_SLIP_ESC) {
            break;
        }
        if (len == STUB_MAX_FRAME_SIZE) {
            state->rx_overflow = true; /* keep the head, for the opcode of the failure answer */
            continue;
        }
        frame[len++] = byte;
    }
    state->rx_len = len;
    return i;
}

void stub_rx(stub_state* state, const uint8_t* bytes, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        if (state->frame_held) {
            return; /* a host never sends ahead of the answer: this is noise */
        }
        if (state->rx_synced && !state->rx_escape) {
            i = store_plain(state, bytes, i, n);
            if (i == n) {
                return;
            }
        }
        uint8_t byte = bytes[i];
        if (byte == LOADER_SLIP_END) {
            if (state->rx_synced) {
                frame_complete(state);
            }
            state->rx_synced = true;
        } else if (!state->rx_synced) {
            /* noise before the first delimiter */
        } else if (state->rx_escape) {
            state->rx_escape = false;
            if (byte == LOADER_SLIP_ESC_END) {
                store(state, LOADER_SLIP_END);
            } else if (byte == LOADER_SLIP_ESC_ESC) {
                store(state, LOADER_SLIP_ESC);
            } else {
                state->rx_bad_escape = true;
            }
        } else if (byte == LOADER_SLIP_ESC) {
            state->rx_escape = true;
        } else {
            store(state, byte);
        }
    }
}

/* Actions that must wait until the answer that announced them is on its way. */
static bool run_pending(stub_state* state) {
    const stub_hal* hal = state->hal;
    uint32_t pending = state->pending;
    if (pending == 0) {
        return false;
    }
    state->pending = 0;
    if ((pending & STUB_PENDING_BAUD) != 0u) {
        if (hal->uart_change_baud != 0) {
            (void)hal->uart_change_baud(hal->ctx, state->pending_baud, state->pending_baud_current);
        } else if (hal->uart_set_baud != 0) {
            (void)hal->uart_set_baud(hal->ctx, state->pending_baud);
        }
    }
    if ((pending & STUB_PENDING_STAY_IN_LOADER) != 0u && hal->stay_in_loader != 0) {
        hal->stay_in_loader(hal->ctx);
    }
    if ((pending & STUB_PENDING_RAM_JUMP) != 0u && hal->ram_jump != 0) {
        hal->ram_jump(hal->ctx, state->pending_entry);
    }
    if ((pending & STUB_PENDING_RUN_APP) != 0u && hal->run_app != 0) {
        hal->run_app(hal->ctx);
    }
    return true;
}

#define SERVICE_CHUNK 128u

void stub_service(stub_state* state) {
    const stub_hal* hal = state->hal;
    if (hal->uart_read == 0 || !state->working) {
        return; /* outside such work, received bytes go through stub_rx as usual */
    }
    uint8_t bytes[SERVICE_CHUNK];
    uint32_t n;
    while ((n = hal->uart_read(hal->ctx, bytes, SERVICE_CHUNK)) != 0u) {
        stub_rx(state, bytes, n);
    }
}

bool stub_poll(stub_state* state) {
    if (state->frame_held && !state->working) {
        state->frame_held = false;
        frame_complete(state);
        return true;
    }
    bool worked = run_pending(state);
    if (state->read.active) {
        worked = stub_read_stream_poll(state) || worked;
    }
    return worked;
}

bool stub_busy(const stub_state* state) {
    return state->read.active || state->pending != 0 || state->frame_held;
}
