#include "stub/core/stub_flash_erase.h"

#include <stdbool.h>

stub_status stub_flash_erase_step(const stub_hal* hal, uint32_t* at, uint32_t end) {
    bool block = hal->flash_erase_block != 0 && (*at & (STUB_FLASH_BLOCK_SIZE - 1u)) == 0 &&
                 end - *at >= STUB_FLASH_BLOCK_SIZE;
    bool ok = block ? hal->flash_erase_block(hal->ctx, *at) : hal->flash_erase_sector(hal->ctx, *at);
    if (!ok) {
        return STUB_ERR_FLASH_ERASE;
    }
    *at += block ? STUB_FLASH_BLOCK_SIZE : STUB_FLASH_SECTOR_SIZE;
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
