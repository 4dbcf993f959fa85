/*
 * Erases flash ranges one step at a time. Each step is a 64 KiB block where the position is
 * block-aligned and a whole block fits below the end, and a 4 KiB sector otherwise. A block is
 * erased through the hal's direct block erase when present, or else by starting the erase and
 * polling busy.
 */
#include "stub/core/stub_flash_erase.h"

uint32_t stub_flash_erase_unit(const stub_hal* hal, uint32_t at, uint32_t end) {
    bool blocks = hal->flash_erase_block != 0 || hal->flash_erase_start != 0;
    /* For example, at 0x10000 with end 0x30000 the step is a block, while at 0x11000 or with end
       0x18000 it is a sector. */
    if (blocks && (at & (STUB_FLASH_BLOCK_SIZE - 1u)) == 0 && end - at >= STUB_FLASH_BLOCK_SIZE) {
        return STUB_FLASH_BLOCK_SIZE;
    }
    return STUB_FLASH_SECTOR_SIZE;
}

stub_status stub_flash_erase_step(const stub_hal* hal, uint32_t* at, uint32_t end) {
    uint32_t unit = stub_flash_erase_unit(hal, *at, end);
    bool ok;
    if (unit == STUB_FLASH_BLOCK_SIZE && hal->flash_erase_block != 0) {
        ok = hal->flash_erase_block(hal->ctx, *at);
    } else if (unit == STUB_FLASH_BLOCK_SIZE) {
        /* Only the started erase can do blocks here: start it and wait for it. */
        ok = hal->flash_erase_start(hal->ctx, *at, unit);
        /* The poll count wraps to zero only after 2^32 busy polls, which counts as failure. */
        uint32_t polls = 0;
        while (ok && hal->flash_busy(hal->ctx)) {
            if (++polls == 0u) {
                ok = false;
            }
        }
    } else {
        ok = hal->flash_erase_sector(hal->ctx, *at);
    }
    /* *at stays put on failure. */
    if (!ok) {
        return STUB_ERR_FLASH_ERASE;
    }
    *at += unit;
    return STUB_OK;
}

stub_status stub_flash_erase_range(const stub_hal* hal, uint32_t start, uint32_t end) {
    uint32_t at = start;
    while (at < end) {
        stub_status status = stub_flash_erase_step(hal, &at, end);
        if (status != STUB_OK) {
            return status;
        }
    }
    return STUB_OK;
}
