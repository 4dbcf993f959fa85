/* memset and memcpy for the firmware, which links no C library: the compiler turns structure
 * initialisation and copies into calls to them. Byte-wise at the edges, whole words where both
 * sides are aligned (the lx106 traps on unaligned word access). For DRAM only: IRAM takes word
 * access alone, see ram_load.c. Built with -fno-tree-loop-distribute-patterns so the compiler
 * cannot turn these loops back into calls to themselves. */
#include "stub/firmware/memory.h"

#include <stdint.h>

void* memset(void* dest, int value, size_t len) {
    uint8_t* d = (uint8_t*)dest;
    uint8_t byte = (uint8_t)value;
    while (len > 0u && ((uintptr_t)d & 3u) != 0u) {
        *d++ = byte;
        --len;
    }
    uint32_t word = byte * 0x01010101u;
    while (len >= 4u) {
        *(uint32_t*)(void*)d = word;
        d += 4;
        len -= 4u;
    }
    while (len > 0u) {
        *d++ = byte;
        --len;
    }
    return dest;
}

void* memcpy(void* dest, const void* src, size_t len) {
    uint8_t* d = (uint8_t*)dest;
    const uint8_t* s = (const uint8_t*)src;
    if ((((uintptr_t)d ^ (uintptr_t)s) & 3u) == 0u) {
        while (len > 0u && ((uintptr_t)d & 3u) != 0u) {
            *d++ = *s++;
            --len;
        }
        while (len >= 4u) {
            *(uint32_t*)(void*)d = *(const uint32_t*)(const void*)s;
            d += 4;
            s += 4;
            len -= 4u;
        }
    }
    while (len > 0u) {
        *d++ = *s++;
        --len;
    }
    return dest;
}
