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

/* How much of what waits in the ring goes out now. */
typedef enum drain_mode {
    DRAIN_WHILE_FREE, /* whole pages while the flash is free; wait only when the ring is nearly full */
    DRAIN_PAGES,      /* every whole page, waiting for the flash as needed */
    DRAIN_ALL         /* everything, the last bytes padded to a word with 0xFF */
} drain_mode;

static bool async_erase(const stub_hal* hal) {
    return hal->flash_erase_start != 0 && hal->flash_busy != 0;
}

static bool async_program(const stub_hal* hal) {
    return hal->flash_program_start != 0 && hal->flash_busy != 0;
}

/* Wait until an erase or program started earlier is over, serving the UART meanwhile. */
static bool wait_ready(const stub_flash_writer* w, const stub_hal* hal) {
    if (hal->flash_busy == 0) {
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
    w->ring = 0;
    w->ring_end = 0;
    w->src = 0;
    w->lag = 0;
}

bool stub_flash_writer_use_ring(stub_flash_writer* w, const uint8_t* ring, uint32_t size) {
    if ((w->next & (STUB_FLASH_PAGE_SIZE - 1u)) != 0u || w->fill != 0u || w->accepted != 0u ||
        (size & (STUB_FLASH_PAGE_SIZE - 1u)) != 0u || size < 4u * STUB_FLASH_RING_MARGIN ||
        ((uintptr_t)ring & 3u) != 0u) {
        return false;
    }
    w->ring = ring;
    w->ring_end = ring + size;
    w->src = ring;
    w->lag = 0;
    return true;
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
                             : !wait_ready(w, hal) ? STUB_ERR_FLASH_ERASE
                                                   : stub_flash_erase_step(hal, &w->erased_to, w->erase_end);
        if (status != STUB_OK) {
            return status;
        }
        serve(w);
    }
    return STUB_OK;
}


/* A word that may alias the bytes it is read from. */
typedef uint32_t __attribute__((may_alias)) alias_word;

static bool all_erased(const uint8_t* data, uint32_t len) {
    uint32_t i = 0;
    if (((uintptr_t)data & 3u) == 0u) {
        const alias_word* words = (const alias_word*)(const void*)data;
        for (; i + 4u <= len; i += 4u) {
            if (*words++ != 0xFFFFFFFFu) {
                return false;
            }
        }
    }
    for (; i < len; ++i) {
        if (data[i] != ERASED) {
            return false;
        }
    }
    return true;
}

/* Program len bytes (a multiple of 4, within one page, word-aligned) at at, piece by piece,
 * skipping pieces that are all 0xFF (the range is erased first), each once the flash is done
 * with what was started before it. A started program may still run when this returns. */
static stub_status program_piece(const stub_flash_writer* w, const stub_hal* hal, uint32_t at, const uint8_t* data,
                                 uint32_t len) {
    for (uint32_t done = 0; done < len;) {
        uint32_t n = len - done < STUB_FLASH_PROGRAM_PIECE ? len - done : STUB_FLASH_PROGRAM_PIECE;
        if (!all_erased(data + done, n)) {
            if (!wait_ready(w, hal)) {
                return STUB_ERR_FLASH_WRITE;
            }
            bool ok = async_program(hal) ? hal->flash_program_start(hal->ctx, at + done, data + done, n)
                                         : hal->flash_write(hal->ctx, at + done, data + done, n);
            if (!ok) {
                return STUB_ERR_FLASH_WRITE;
            }
            serve(w);
        }
        done += n;
    }
    return STUB_OK;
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
        status = program_piece(w, hal, at, w->stage.bytes + done, piece);
        if (status != STUB_OK) {
            return status;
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
    stub_status status = program(w, hal, padded);
    /* The range is whole only once its last program is over. */
    if (status == STUB_OK && !wait_ready(w, hal)) {
        status = STUB_ERR_FLASH_WRITE;
    }
    return status;
}

static stub_status drain_ring(stub_flash_writer* w, const stub_hal* hal, drain_mode mode) {
    const uint32_t ring_size = (uint32_t)(w->ring_end - w->ring);
    /* Started programs let the caller go on between pieces, blocking ones go a page at a time. */
    const uint32_t unit = async_program(hal) ? STUB_FLASH_PROGRAM_PIECE : STUB_FLASH_PAGE_SIZE;
    while (w->lag >= STUB_FLASH_PAGE_SIZE || (mode != DRAIN_WHILE_FREE && w->lag >= unit) ||
           (mode == DRAIN_ALL && w->lag > 0u)) {
        const bool must = mode != DRAIN_WHILE_FREE || w->lag > ring_size - STUB_FLASH_RING_MARGIN;
        const bool async = async_erase(hal) || async_program(hal);
        if (!must && async && hal->flash_busy(hal->ctx)) {
            return STUB_OK; /* the flash is busy: the bytes wait in the ring, the caller goes on */
        }
        uint32_t piece = w->lag < unit ? w->lag : unit;
        if (w->erased_to < w->next + piece) {
            stub_status status = !must && async_erase(hal) ? start_erase(w, hal) : erase_until(w, hal, w->next + piece);
            if (status != STUB_OK) {
                return status;
            }
            serve(w);
            continue;
        }
        stub_status status;
        if (piece == unit) {
            status = program_piece(w, hal, w->next, w->src, piece);
        } else {
            /* The range's last bytes: padded to a whole word in the stage. */
            uint32_t padded = (piece + 3u) & ~3u;
            stub_copy(w->stage.bytes, w->src, piece);
            stub_fill(w->stage.bytes + piece, ERASED, padded - piece);
            status = program_piece(w, hal, w->next, w->stage.bytes, padded);
        }
        if (status != STUB_OK) {
            return status;
        }
        w->src += piece;
        if (w->src == w->ring_end) {
            w->src = w->ring;
        }
        w->lag -= piece;
        w->next += piece;
        serve(w);
    }
    /* The range is whole only once its last program is over. */
    if (mode == DRAIN_ALL && !wait_ready(w, hal)) {
        return STUB_ERR_FLASH_WRITE;
    }
    return STUB_OK;
}

/* The next bytes of the ring: they stay where they are until programmed. */
static stub_status put_ring(stub_flash_writer* w, const stub_hal* hal, const uint8_t* data, uint32_t len) {
    const uint8_t* expected = w->src + w->lag;
    if (expected >= w->ring_end) {
        expected -= w->ring_end - w->ring;
    }
    if (data != expected || len > STUB_FLASH_RING_MARGIN / 2u) {
        return STUB_ERR_FLASH_WRITE; /* not the ring's next bytes: nothing sound to program */
    }
    w->lag += len;
    w->accepted += len;
    return drain_ring(w, hal, w->accepted == w->size ? DRAIN_ALL : DRAIN_WHILE_FREE);
}

stub_status stub_flash_writer_put(stub_flash_writer* w, const stub_hal* hal, const uint8_t* data,
                                  uint32_t len) {
    serve(w); /* the data may have taken a while to make (inflating) */
    if (len == 0) {
        return STUB_OK; /* nothing to write must not even erase */
    }
    if (w->ring != 0) {
        return put_ring(w, hal, data, len);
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
    if (w->ring != 0) {
        return drain_ring(w, hal, DRAIN_ALL);
    }
    return program_all(w, hal);
}

stub_status stub_flash_writer_erase_ahead(stub_flash_writer* w, const stub_hal* hal) {
    if (!async_erase(hal) || w->accepted == 0) {
        return STUB_OK;
    }
    /* What waits in the ring goes out first: until the next block arrives there is nothing
     * else to do, and the erase then runs while that block is inflated. */
    if (w->ring != 0) {
        stub_status status = drain_ring(w, hal, DRAIN_PAGES);
        if (status != STUB_OK) {
            return status;
        }
    }
    if (w->erased_to >= w->erase_end || hal->flash_busy(hal->ctx)) {
        return STUB_OK;
    }
    return start_erase(w, hal);
}
