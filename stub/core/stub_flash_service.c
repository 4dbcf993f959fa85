/* Flash services: digest of a range, chip and region erase, geometry, SPI attach. */
#include "stub/core/stub_commands.h"

#include "stub/core/stub_bytes.h"
#include "stub/core/stub_flash_erase.h"

#define READ_FLASH_PIECE 1024u

stub_status stub_read_flash(stub_state* state, uint32_t addr, uint32_t len, const uint8_t** bytes) {
    /* The read is widened to whole words around the request, for example addr 0x1003 and len 5
       give head 3, start 0x1000 and span (3+5+3)&~3 = 8. */
    uint32_t head = addr & 3u;
    uint32_t start = addr - head;
    uint32_t span = (head + len + 3u) & ~3u;
    /* The limit applies to len and the range check to the widened span, so both ends of the
       aligned read must lie in the flash. */
    if (len > STUB_READ_CHUNK_SIZE || !stub_in_flash(state, start, span)) {
        return STUB_ERR_OUT_OF_RANGE;
    }
    /* In pieces, so work that serves the UART meanwhile (read-back) does it between them. */
    for (uint32_t done = 0; done < span; done += READ_FLASH_PIECE) {
        /* Every piece is READ_FLASH_PIECE bytes except possibly the last; span is a multiple of 4,
           so each piece stays word-sized. */
        uint32_t piece = span - done < READ_FLASH_PIECE ? span - done : READ_FLASH_PIECE;
        if (!state->hal->flash_read(state->hal->ctx, start + done, state->chunk.bytes + done, piece)) {
            return STUB_ERR_FLASH_READ;
        }
        /* The UART is served between pieces only while state->working is set. */
        if (state->working) {
            stub_service(state);
        }
    }
    *bytes = state->chunk.bytes + head;
    return STUB_OK;
}

stub_status stub_cmd_flash_md5(stub_state* state, const stub_request* request, stub_reply* reply) {
    uint32_t addr = stub_word(request, 0);
    uint32_t size = stub_word(request, 1);
    /* The whole range is checked once up front, so no chunk read below fails on range. */
    if (!stub_in_flash(state, addr, size)) {
        return STUB_ERR_OUT_OF_RANGE;
    }
    stub_md5 md5;
    stub_md5_init(&md5);
    while (size > 0) {
        /* Each chunk is at most STUB_READ_CHUNK_SIZE bytes, and stub_read_flash aligns it itself,
           so addr need not be word-aligned. */
        uint32_t len = size < STUB_READ_CHUNK_SIZE ? size : STUB_READ_CHUNK_SIZE;
        const uint8_t* bytes;
        stub_status status = stub_read_flash(state, addr, len, &bytes);
        if (status != STUB_OK) {
            return status;
        }
        stub_md5_update(&md5, bytes, len);
        addr += len;
        size -= len;
    }
    stub_md5_final(&md5, reply->data);
    reply->len = STUB_MD5_DIGEST_SIZE;
    return STUB_OK;
}

stub_status stub_cmd_erase_flash(stub_state* state, const stub_request* request, stub_reply* reply) {
    (void)request;
    (void)reply;
    const stub_hal* hal = state->hal;
    /* A pending transfer is ended before erasing; if that fails, its status is returned and
       nothing is erased. */
    stub_status status = stub_end_transfer(state);
    if (status != STUB_OK) {
        return status;
    }
    if (hal->flash_erase_chip == 0) {
        /* Without a chip erase, the range runs from 0 to flash_size rounded down to a sector. */
        return stub_flash_erase_range(hal, 0, state->flash_size & ~(STUB_FLASH_SECTOR_SIZE - 1u));
    }
    return hal->flash_erase_chip(hal->ctx) ? STUB_OK : STUB_ERR_FLASH_ERASE;
}

stub_status stub_cmd_erase_region(stub_state* state, const stub_request* request, stub_reply* reply) {
    (void)reply;
    uint32_t offset = stub_word(request, 0);
    uint32_t size = stub_word(request, 1);
    /* ORing the two values tests both for sector alignment at once; for example 0x1000 | 0x2001
       has low bits set and is refused. */
    if ((offset | size) & (STUB_FLASH_SECTOR_SIZE - 1u)) {
        return STUB_ERR_MISALIGNED;
    }
    if (!stub_in_flash(state, offset, size)) {
        return STUB_ERR_OUT_OF_RANGE;
    }
    return stub_flash_erase_range(state->hal, offset, offset + size);
}

stub_status stub_cmd_set_params(stub_state* state, const stub_request* request, stub_reply* reply) {
    (void)reply;
    stub_flash_geometry geometry;
    geometry.id = stub_word(request, 0);
    geometry.total_size = stub_word(request, 1);
    geometry.block_size = stub_word(request, 2);
    geometry.sector_size = stub_word(request, 3);
    geometry.page_size = stub_word(request, 4);
    geometry.status_mask = stub_word(request, 5);
    /* Only total_size is checked here, as nonzero and a sector multiple; the other words go to the
       hal as they are. */
    if (geometry.total_size == 0 || (geometry.total_size & (STUB_FLASH_SECTOR_SIZE - 1u)) != 0) {
        return STUB_ERR_BAD_PARAMETER;
    }
    const stub_hal* hal = state->hal;
    if (hal->flash_set_geometry != 0 && !hal->flash_set_geometry(hal->ctx, &geometry)) {
        return STUB_ERR_BAD_PARAMETER;
    }
    /* The size is kept only after the hal, if present, accepted the geometry. */
    state->flash_size = geometry.total_size;
    return STUB_OK;
}

/* The stub gets the pin word alone; the 8-byte form a ROM takes is accepted as well. */
stub_status stub_cmd_spi_attach(stub_state* state, const stub_request* request, stub_reply* reply) {
    (void)reply;
    /* Only the first word is used; an 8-byte request's second word is ignored. */
    if (request->len != 4u && request->len != 8u) {
        return STUB_ERR_BAD_LENGTH;
    }
    const stub_hal* hal = state->hal;
    if (hal->spi_attach != 0 && !hal->spi_attach(hal->ctx, stub_word(request, 0))) {
        return STUB_ERR_BAD_PARAMETER;
    }
    return STUB_OK;
}
