/* The two C library functions the firmware provides itself (memory.c). */
#ifndef TOVASK_STUB_MEMORY_H
#define TOVASK_STUB_MEMORY_H

#include <stddef.h>

void* memset(void* dest, int value, size_t len);
void* memcpy(void* dest, const void* src, size_t len);

#endif
