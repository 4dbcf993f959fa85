/* Registers, baud rate, RAM download and starting the application. */
#include "stub/core/stub_commands.h"

/* Any other flag value ends a RAM download without a jump. */
#define RAM_JUMP_FLAG 0u

stub_status stub_cmd_read_reg(stub_state* state, const stub_request* request, stub_reply* reply) {
    const stub_hal* hal = state->hal;
    uint32_t addr = stub_word(request, 0);
    /* Checked before alignment, so a board without register reads answers NOT_SUPPORTED even for a
       misaligned address. */
    if (hal->reg_read == 0) {
        return STUB_ERR_NOT_SUPPORTED;
    }
    if ((addr & 3u) != 0) {
        return STUB_ERR_MISALIGNED;
    }
    /* The register's value goes back in reply->value; a refused read gives STUB_ERR_REGISTER. */
    return hal->reg_read(hal->ctx, addr, &reply->value) ? STUB_OK : STUB_ERR_REGISTER;
}

/* new = (old & ~mask) | (value & mask); a full mask writes without reading first. */
stub_status stub_cmd_write_reg(stub_state* state, const stub_request* request, stub_reply* reply) {
    (void)reply;
    const stub_hal* hal = state->hal;
    uint32_t addr = stub_word(request, 0);
    uint32_t value = stub_word(request, 1);
    uint32_t mask = stub_word(request, 2);
    uint32_t delay_us = stub_word(request, 3);
    /* A partial mask needs the old value, so reg_read is required unless the mask is 0xFFFFFFFF. */
    if (hal->reg_write == 0 || (mask != 0xFFFFFFFFu && hal->reg_read == 0)) {
        return STUB_ERR_NOT_SUPPORTED;
    }
    if ((addr & 3u) != 0) {
        return STUB_ERR_MISALIGNED;
    }
    if (mask != 0xFFFFFFFFu) {
        uint32_t old;
        if (!hal->reg_read(hal->ctx, addr, &old)) {
            return STUB_ERR_REGISTER;
        }
        /* Example: mask 0x0000FF00, old 0x12345678 and value 0x0000AB00 give 0x1234AB78. */
        value = (old & ~mask) | (value & mask);
    }
    if (!hal->reg_write(hal->ctx, addr, value)) {
        return STUB_ERR_REGISTER;
    }
    /* The delay follows only a successful write; without a delay_us in the HAL a requested delay
       is skipped and the answer is still OK. */
    if (delay_us != 0 && hal->delay_us != 0) {
        hal->delay_us(hal->ctx, delay_us);
    }
    return STUB_OK;
}

/* Answered at the old rate; stub_poll switches once the answer is queued. */
stub_status stub_cmd_change_baud(stub_state* state, const stub_request* request, stub_reply* reply) {
    (void)reply;
    uint32_t baud = stub_word(request, 0);
    /* Either baud hook is enough to accept the command. */
    if (state->hal->uart_set_baud == 0 && state->hal->uart_change_baud == 0) {
        return STUB_ERR_NOT_SUPPORTED;
    }
    if (baud == 0) {
        return STUB_ERR_BAD_PARAMETER;
    }
    /* Nothing changes yet: the new rate and the second word, the host's stated current rate, wait
       for stub_poll. */
    state->pending_baud = baud;
    state->pending_baud_current = stub_word(request, 1);
    state->pending |= STUB_PENDING_BAUD;
    return STUB_OK;
}

stub_status stub_cmd_mem_begin(stub_state* state, const stub_request* request, stub_reply* reply) {
    (void)reply;
    uint32_t size = stub_word(request, 0);
    uint32_t blocks = stub_word(request, 1);
    uint32_t block_size = stub_word(request, 2);
    uint32_t offset = stub_word(request, 3);
    if (state->hal->ram_write == 0) {
        return STUB_ERR_NOT_SUPPORTED;
    }
    /* A transfer still open is ended first; if ending it fails, that status is the answer and no
       RAM download starts. */
    stub_status previous = stub_end_transfer(state);
    if (previous != STUB_OK) {
        return previous;
    }
    /* block_size 0 is accepted only with zero blocks. */
    if (block_size > STUB_MAX_BLOCK_SIZE || (block_size == 0 && blocks != 0)) {
        return STUB_ERR_BAD_PARAMETER;
    }
    /* The 64-bit sum cannot wrap: the end may be exactly 2^32 (offset 0xFFFFF000, size 0x1000) but
       no further. */
    if ((uint64_t)offset + size > 0x100000000u) {
        return STUB_ERR_OUT_OF_RANGE;
    }
    state->transfer = STUB_TRANSFER_RAM;
    state->blocks_expected = blocks;
    state->block_size = block_size;
    state->next_sequence = 0;
    state->ram_address = offset;
    state->ram_left = size;
    return STUB_OK;
}

stub_status stub_cmd_mem_data(stub_state* state, const stub_request* request, stub_reply* reply) {
    (void)reply;
    stub_block block;
    stub_status status = stub_take_block(state, request, STUB_TRANSFER_RAM, &block);
    if (status != STUB_OK) {
        return status;
    }
    /* ram_left counts down from the size mem_begin announced, so the total written never exceeds
       it. */
    if (block.len > state->ram_left) {
        return STUB_ERR_TOO_MUCH_DATA;
    }
    const stub_hal* hal = state->hal;
    if (!hal->ram_write(hal->ctx, state->ram_address, block.data, block.len)) {
        return STUB_ERR_RAM_WRITE;
    }
    /* Advanced only after a successful write, so a refused block leaves the position unchanged. */
    state->ram_address += block.len;
    state->ram_left -= block.len;
    return STUB_OK;
}

/* Flag 0 means jump to the entry point, after the answer has gone out. */
stub_status stub_cmd_mem_end(stub_state* state, const stub_request* request, stub_reply* reply) {
    (void)reply;
    uint32_t flag = stub_word(request, 0);
    uint32_t entry = stub_word(request, 1);
    /* Only a RAM transfer is ended here; any other transfer kind is left as it is. */
    if (state->transfer == STUB_TRANSFER_RAM) {
        state->transfer = STUB_TRANSFER_NONE;
    }
    if (flag == RAM_JUMP_FLAG) {
        /* The transfer has already been closed by the time this refusal is returned. */
        if (state->hal->ram_jump == 0) {
            return STUB_ERR_NOT_SUPPORTED;
        }
        state->pending_entry = entry;
        state->pending |= STUB_PENDING_RAM_JUMP;
    }
    return STUB_OK;
}

stub_status stub_cmd_run_user_code(stub_state* state, const stub_request* request, stub_reply* reply) {
    (void)request;
    /* No answer is sent; the application start is only marked pending, and the request's words are
       not read. */
    reply->silent = true;
    state->pending |= STUB_PENDING_RUN_APP;
    return STUB_OK;
}
