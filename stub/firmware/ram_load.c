/*
 * Copies host downloads into the chip's RAM. ram_load first refuses a range that wraps past 2^32
 * or meets any part of the running stub, checking both SRAM aliases where the chip has two. It
 * then writes into the first table region that holds the whole range: bytes go through memcpy, or
 * through copy_words in words_only regions. firmware_ram_write binds ram_load to the chip's table;
 * firmware_ram_jump flushes the UART and enters the loaded code.
 */
#include "stub/firmware/ram_load.h"

#include "chip_config.h" /* the chip's own: each chip's build has its folder on the include path */
#include "stub/firmware/chip.h"
#include "stub/firmware/memory.h"
#include "stub/firmware/stub_layout.h"
#include "stub/firmware/uart.h"

/* Half-open ranges meet when each starts before the other ends: 0x100..0x110 against 0x10C..0x200
   overlaps, while 0x100..0x10C against it does not. */
static bool overlaps(uint32_t addr, uint32_t end, const char* start_sym, const char* end_sym) {
    return addr < (uint32_t)(uintptr_t)end_sym && end > (uint32_t)(uintptr_t)start_sym;
}

static bool touches_stub_at(uint32_t addr, uint32_t end) {
    return overlaps(addr, end, _text_start, _text_end) || overlaps(addr, end, _data_start, _data_end) ||
           overlaps(addr, end, _bss_start, _bss_end) || overlaps(addr, end, _stack_bottom, _stack_top);
}

/* Where the chip's SRAM is seen by both buses, a range is also checked under its other address:
 * a download to the data alias of the stub's code (or the reverse) would overwrite it too. */
static bool touches_stub(uint32_t addr, uint32_t end) {
    if (touches_stub_at(addr, end)) {
        return true;
    }
    if (CHIP_SRAM_IRAM_OFFSET == 0u) {
        return false;
    }
    /* The range may be given under either alias, so both the shift up and the shift down by
       CHIP_SRAM_IRAM_OFFSET are checked. */
    return touches_stub_at(addr + CHIP_SRAM_IRAM_OFFSET, end + CHIP_SRAM_IRAM_OFFSET) ||
           touches_stub_at(addr - CHIP_SRAM_IRAM_OFFSET, end - CHIP_SRAM_IRAM_OFFSET);
}

static void copy_words(uint32_t addr, const uint8_t* data, uint32_t len) {
    volatile uint32_t* word = (volatile uint32_t*)(uintptr_t)addr;
    while (len > 0u) {
        /* Each pass stores one whole word; only a last word of fewer than 4 bytes reads the RAM
           first, so its bytes past len keep their value. For len 6: one full word, then a word
           with its low 2 bytes replaced. */
        uint32_t n = len < 4u ? len : 4u;
        uint32_t value = n < 4u ? *word : 0u;
        for (uint32_t i = 0; i < n; ++i) {
            value &= ~(0xFFu << (8u * i));
            value |= (uint32_t)data[i] << (8u * i);
        }
        *word++ = value;
        data += n;
        len -= n;
    }
}

bool ram_load(const ram_region* regions, uint32_t count, uint32_t addr, const uint8_t* data, uint32_t len) {
    if (len == 0u) {
        return true;
    }
    uint32_t end = addr + len;
    if (end < addr || touches_stub(addr, end)) {
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const ram_region* r = &regions[i];
        if (addr < r->start || end > r->end) {
            continue;
        }
        if (r->words_only) {
            if ((addr & 3u) != 0u) {
                return false;
            }
            copy_words(addr, data, len);
        } else {
            memcpy((void*)(uintptr_t)addr, data, len);
        }
        return true;
    }
    return false;
}

bool firmware_ram_write(void* ctx, uint32_t addr, const uint8_t* data, uint32_t len) {
    (void)ctx;
    return ram_load(chip_ram_regions, chip_ram_region_count, addr, data, len);
}

void firmware_ram_jump(void* ctx, uint32_t entry) {
    (void)ctx;
    uart_finish();
    chip_enter(entry);
    for (;;) {
    }
}
