#include "stub/core/stub_flash_writer.h"

#include "stub/core/stub_bytes.h"
#include "stub/core/stub_flash_erase.h"

#define ERASED 0xFFu
/* Polls of a busy flash before the writer gives up: far longer than any erase takes. */
#define BUSY_POLLS 0x4000000u

/* unit is a power of two; the caller keeps value + unit inside 32 bits (flash ranges do). */
static uint32_t round_up(uint32_t value, uint32_t unit) {
    return (value + unit - 1u) & ~(unit - 1u);
}

void stub_flash_writer_set_service(stub_flash_writer* w, void (*service)(void* ctx), void* ctx) {
    w->service = service;
    w->service_ctx = ctx;
}

static void serve(const stub_flash_writer* w) {
    if (w->service != 0) {
        w->service(w->service_ctx);
    }
}

static bool async_erase(const stub_hal* hal) {
    return hal->flash_erase_start != 0 && hal->flash_busy != 0;
}

/* Wait until an erase started earlier is over, serving the UART meanwhile. */
static bool wait_ready(const stub_flash_writer* w, const stub_hal* hal) {
    if (!async_erase(hal)) {
        return true;
    }
    for (uint32_t polls = 0; hal->flash_busy(hal->ctx); ++polls) {
        if (polls == BUSY_POLLS) {
            return false;
        }
        serve(w);
    }
    return true;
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

/* Start the next erase of the range without waiting for it. */
static stub_status start_erase(stub_flash_writer* w, const stub_hal* hal) {
    if (!wait_ready(w, hal)) {
        return STUB_ERR_FLASH_ERASE;
    }
    uint32_t unit = stub_flash_erase_unit(hal, w->erased_to, w->erase_end);
    if (!hal->flash_erase_start(hal->ctx, w->erased_to, unit)) {
        return STUB_ERR_FLASH_ERASE;
    }
    w->erased_to += unit;
    return STUB_OK;
}

/* Erase ahead of the data, so a long range never waits for one long erase up front. */
static stub_status erase_until(stub_flash_writer* w, const stub_hal* hal, uint32_t limit) {
    while (w->erased_to < limit) {
        stub_status status = async_erase(hal) ? start_erase(w, hal)
                                              : stub_flash_erase_step(hal, &w->erased_to, w->erase_end);
        if (status != STUB_OK) {
            return status;
        }
        serve(w);
    }
    return STUB_OK;
}

stub_status stub_flash_writer_erase_ahead(stub_flash_writer* w, const stub_hal* hal) {
    if (!async_erase(hal) || w->accepted == 0 || w->erased_to >= w->erase_end || hal->flash_busy(hal->ctx)) {
        return STUB_OK;
    }
    return start_erase(w, hal);
}

static bool all_erased(const uint8_t* data, uint32_t len) {
    for (uint32_t i = 0; i < len; ++i) {
        if (data[i] != ERASED) {
            return false;
        }
    }
    return true;
}

/* Program the stage's first len bytes (a multiple of 4) and keep the rest: one page at a
 * time, so no single flash call is long, with the UART served in between. */
static stub_status program(stub_flash_writer* w, const stub_hal* hal, uint32_t len) {
    if (len == 0) {
        return STUB_OK;
    }
    stub_status status = erase_until(w, hal, w->next + len);
    if (status != STUB_OK) {
        return status;
    }
    for (uint32_t done = 0; done < len;) {
        uint32_t at = w->next + done;
        uint32_t piece = STUB_FLASH_PAGE_SIZE - (at & (STUB_FLASH_PAGE_SIZE - 1u));
        if (piece > len - done) {
            piece = len - done;
        }
        const uint8_t* data = w->stage.bytes + done;
        if (!all_erased(data, piece)) {
            if (!wait_ready(w, hal)) {
                return STUB_ERR_FLASH_WRITE;
            }
            if (!hal->flash_write(hal->ctx, at, data, piece)) {
                return STUB_ERR_FLASH_WRITE;
            }
        }
        serve(w);
        done += piece;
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
    serve(w); /* the data may have taken a while to make (inflating) */
    if (len == 0) {
        return STUB_OK; /* nothing to write must not even erase */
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
