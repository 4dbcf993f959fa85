/* Flash transfer: plain and compressed begin/data/end, and the end of flash mode. */
#include "stub/core/stub_commands.h"

#include "stub/core/stub_bytes.h"
#include "stub/core/stub_dispatch.h"

#define END_REBOOT 0u

bool stub_in_flash(const stub_state* state, uint32_t addr, uint32_t len) {
    return (uint64_t)addr + len <= state->flash_size;
}

stub_status stub_end_transfer(stub_state* state) {
    stub_transfer was = state->transfer;
    state->transfer = STUB_TRANSFER_NONE;
    if (was == STUB_TRANSFER_FLASH || was == STUB_TRANSFER_DEFLATE) {
        return stub_flash_writer_finish(&state->writer, state->hal);
    }
    return STUB_OK;
}

/* Common part of both begins: size, blocks, block size, offset. */
static stub_status begin_transfer(stub_state* state, const stub_request* request, stub_transfer kind) {
    stub_status previous = stub_end_transfer(state);
    if (previous != STUB_OK) {
        return previous;
    }
    uint32_t size = stub_word(request, 0);
    uint32_t blocks = stub_word(request, 1);
    uint32_t block_size = stub_word(request, 2);
    uint32_t offset = stub_word(request, 3);
    if (block_size > STUB_MAX_BLOCK_SIZE || (block_size == 0 && blocks != 0)) {
        return STUB_ERR_BAD_PARAMETER;
    }
    if (!stub_in_flash(state, offset, size)) {
        return STUB_ERR_OUT_OF_RANGE;
    }
    stub_flash_writer_begin(&state->writer, offset, size);
    state->transfer = kind;
    state->blocks_expected = blocks;
    state->block_size = block_size;
    state->next_sequence = 0;
    return STUB_OK;
}

stub_status stub_cmd_flash_begin(stub_state* state, const stub_request* request, stub_reply* reply) {
    (void)reply;
    return begin_transfer(state, request, STUB_TRANSFER_FLASH);
}

/* The host pads the last plain block to the block size; what lies past the range is that padding. */
static stub_status write_plain(stub_state* state, const uint8_t* data, uint32_t len) {
    uint32_t room = stub_flash_writer_room(&state->writer);
    return stub_flash_writer_put(&state->writer, state->hal, data, len < room ? len : room);
}

static stub_status write_compressed(stub_state* state, const uint8_t* data, uint32_t len);

/* A checked data block. Pipelined (the hal has a second block buffer and lets the core read
 * the UART), the block is copied aside and answered at once, then written while the next
 * block arrives; a failure of that work is answered to the next command. Otherwise it is
 * written first and the answer tells how that went. */
static stub_status take_data(stub_state* state, const stub_request* request, stub_reply* reply,
                             stub_transfer kind) {
    stub_block block;
    stub_status status = stub_take_block(state, request, kind, &block);
    if (status != STUB_OK) {
        return status;
    }
    const stub_hal* hal = state->hal;
    if (hal->block_buffer == 0 || hal->uart_read == 0) {
        return kind == STUB_TRANSFER_FLASH ? write_plain(state, block.data, block.len)
                                           : write_compressed(state, block.data, block.len);
    }
    stub_copy(hal->block_buffer, block.data, block.len);
    stub_answer_ok(state, request->opcode);
    reply->silent = true;
    state->working = true;
    status = kind == STUB_TRANSFER_FLASH ? write_plain(state, hal->block_buffer, block.len)
                                         : write_compressed(state, hal->block_buffer, block.len);
    if (status == STUB_OK) {
        status = stub_flash_writer_erase_ahead(&state->writer, hal);
    }
    state->working = false;
    if (status != STUB_OK) {
        state->deferred_status = (uint8_t)status;
        state->transfer = STUB_TRANSFER_NONE; /* nothing more goes into this range */
    }
    return STUB_OK;
}

stub_status stub_cmd_flash_data(stub_state* state, const stub_request* request, stub_reply* reply) {
    return take_data(state, request, reply, STUB_TRANSFER_FLASH);
}

/* Inflated bytes go straight on to the flash writer. */
static bool write_inflated(void* ctx, const uint8_t* data, uint32_t len) {
    stub_state* state = (stub_state*)ctx;
    if (len > stub_flash_writer_room(&state->writer)) {
        state->write_status = STUB_ERR_TOO_MUCH_DATA;
        return false;
    }
    state->write_status = (uint8_t)stub_flash_writer_put(&state->writer, state->hal, data, len);
    return state->write_status == STUB_OK;
}

stub_status stub_cmd_deflate_begin(stub_state* state, const stub_request* request, stub_reply* reply) {
    (void)reply;
    stub_status status = begin_transfer(state, request, STUB_TRANSFER_DEFLATE);
    if (status == STUB_OK) {
        state->write_status = STUB_OK;
        stub_inflate_init(&state->inflate, write_inflated, state);
        /* Inflated bytes are programmed straight from the inflater's window, and may wait
         * there while the flash erases ahead (a range that does not start on a flash page is
         * copied through the writer's stage instead). */
        (void)stub_flash_writer_use_ring(&state->writer, state->inflate.window, STUB_INFLATE_WINDOW_SIZE);
    }
    return status;
}

static const stub_status inflate_failures[] = {
    [STUB_INFLATE_NEED_INPUT] = STUB_OK,
    [STUB_INFLATE_DONE] = STUB_OK,
    [STUB_INFLATE_BAD_HEADER] = STUB_ERR_INFLATE_HEADER,
    [STUB_INFLATE_BAD_BLOCK] = STUB_ERR_INFLATE_BLOCK,
    [STUB_INFLATE_BAD_CODE] = STUB_ERR_INFLATE_CODE,
    [STUB_INFLATE_BAD_DATA] = STUB_ERR_INFLATE_DATA,
    [STUB_INFLATE_BAD_CHECKSUM] = STUB_ERR_INFLATE_CHECKSUM,
    [STUB_INFLATE_TRAILING_DATA] = STUB_ERR_INFLATE_TRAILING,
    [STUB_INFLATE_SINK_FAILED] = STUB_ERR_FLASH_WRITE,
};

static stub_status write_compressed(stub_state* state, const uint8_t* data, uint32_t len) {
    stub_inflate_result result = stub_inflate_feed(&state->inflate, data, len);
    if (result == STUB_INFLATE_SINK_FAILED) {
        return (stub_status)state->write_status;
    }
    if (result == STUB_INFLATE_DONE && stub_flash_writer_room(&state->writer) != 0) {
        return STUB_ERR_INFLATE_SHORT;
    }
    return inflate_failures[result];
}

stub_status stub_cmd_deflate_data(stub_state* state, const stub_request* request, stub_reply* reply) {
    return take_data(state, request, reply, STUB_TRANSFER_DEFLATE);
}

/* Word 0 asks for a reboot, which here means staying in the loader; the application must not
 * start, so the hook runs once the answer is out. Any other word just leaves flash mode. */
stub_status stub_cmd_flash_end(stub_state* state, const stub_request* request, stub_reply* reply) {
    (void)reply;
    stub_status status = stub_end_transfer(state);
    if (status == STUB_OK && stub_word(request, 0) == END_REBOOT) {
        state->pending |= STUB_PENDING_STAY_IN_LOADER;
    }
    return status;
}
