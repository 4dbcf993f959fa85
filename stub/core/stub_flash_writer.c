#include "stub/core/stub_flash_writer.h"

#include "stub/core/stub_bytes.h"
#include "stub/core/stub_flash_erase.h"

#define ERASED 0xFFu

/* unit is a power of two; the caller keeps value + unit inside 32 bits (flash ranges do). */
static uint32_t round_up(uint32_t value, uint32_t unit) {
    return (value + unit - 1u) & ~(unit - 1u);
}

void stub_flash_writer_begin(stub_flash_writer* w, uint32_t offset, uint32_t size) {
    uint32_t head = offset & 3u;
    w->size = size;
    w->accepted = 0;
    w->end = offset + size;
    w->next = offset - head;
    /* Bytes ahead of an unaligned start are programmed as 0xFF, leaving flash as it is. */
    stub_fill(w->stage.bytes, ERASED, head);
    w->fill = head;
    w->erased_to = offset & ~(STUB_FLASH_SECTOR_SIZE - 1u);
    w->erase_end = size == 0 ? w->erased_to : round_up(w->end, STUB_FLASH_SECTOR_SIZE);
}

uint32_t stub_flash_writer_room(const stub_flash_writer* w) {
    return w->size - w->accepted;
}

/* Erase ahead of the data, so a long range never waits for one long erase up front. */
static stub_status erase_until(stub_flash_writer* w, const stub_hal* hal, uint32_t limit) {
    while (w->erased_to < limit) {
        stub_status status = stub_flash_erase_step(hal, &w->erased_to, w->erase_end);
        if (status != STUB_OK) {
            return status;
        }
    }
    return STUB_OK;
}

/* Program the stage's first len bytes (a multiple of 4) and keep the rest. */
static stub_status program(stub_flash_writer* w, const stub_hal* hal, uint32_t len) {
    if (len == 0) {
        return STUB_OK;
    }
    stub_status status = erase_until(w, hal, w->next + len);
    if (status != STUB_OK) {
        return status;
    }
    if (!hal->flash_write(hal->ctx, w->next, w->stage.bytes, len)) {
        return STUB_ERR_FLASH_WRITE;
    }
    w->next += len;
    w->fill -= len;
    stub_copy(w->stage.bytes, w->stage.bytes + len, w->fill);
    return STUB_OK;
}

/* Pad the staged tail to a whole word and program everything. */
static stub_status program_all(stub_flash_writer* w, const stub_hal* hal) {
    uint32_t padded = (w->fill + 3u) & ~3u;
    stub_fill(w->stage.bytes + w->fill, ERASED, padded - w->fill);
    w->fill = padded;
    return program(w, hal, padded);
}

stub_status stub_flash_writer_put(stub_flash_writer* w, const stub_hal* hal, const uint8_t* data,
                                  uint32_t len) {
    if (len == 0) {
        return STUB_OK; /* an empty range must not even erase */
    }
    while (len > 0) {
        uint32_t take = STUB_FLASH_STAGE_SIZE - w->fill;
        if (take > len) {
            take = len;
        }
        stub_copy(w->stage.bytes + w->fill, data, take);
        w->fill += take;
        w->accepted += take;
        data += take;
        len -= take;
        if (w->fill == STUB_FLASH_STAGE_SIZE) {
            stub_status status = program(w, hal, STUB_FLASH_STAGE_SIZE);
            if (status != STUB_OK) {
                return status;
            }
        }
    }
    if (w->accepted == w->size) {
        return program_all(w, hal);
    }
    return STUB_OK;
}

stub_status stub_flash_writer_finish(stub_flash_writer* w, const stub_hal* hal) {
    if (w->accepted == 0) {
        return STUB_OK; /* nothing of the range arrived: leave the flash untouched */
    }
    return program_all(w, hal);
}
