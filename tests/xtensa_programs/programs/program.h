/* What every test program shares. A program is one file with a compute() that fills the
 * result area; the same file is built for the Xtensa core (called from the start-up code)
 * and for the host (called by the test), and both result areas must match word for word. */
#ifndef TOVASK_XTENSA_PROGRAM_H
#define TOVASK_XTENSA_PROGRAM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Words in the result area; on the core it sits at PROGRAM_RESULTS_ADDRESS in data RAM. */
#define PROGRAM_RESULT_WORDS 256u
#define PROGRAM_RESULTS_ADDRESS 0x3FFE0000u

/* The entry of each program. The host build renames it per program (see CMakeLists.txt). */
void compute(uint32_t* results);

/* Hides a value from the optimiser, so the operations under test are done at run time on the
 * core instead of being folded at compile time. */
static inline uint32_t program_opaque(uint32_t value) {
    __asm__ volatile("" : "+r"(value));
    return value;
}

static inline uint64_t program_opaque64(uint64_t value) {
    uint32_t low = program_opaque((uint32_t)value);
    uint32_t high = program_opaque((uint32_t)(value >> 32));
    return ((uint64_t)high << 32) | low;
}

/* Appends values to the result area; writes beyond its end are dropped (the host test checks
 * the count it reports in the last word). */
typedef struct program_out {
    uint32_t* results;
    uint32_t count;
} program_out;

static inline void program_put(program_out* out, uint32_t value) {
    if (out->count < PROGRAM_RESULT_WORDS - 1u) {
        out->results[out->count] = value;
    }
    out->count++;
}

static inline void program_put64(program_out* out, uint64_t value) {
    program_put(out, (uint32_t)value);
    program_put(out, (uint32_t)(value >> 32));
}

/* Records how many values were produced in the last word of the area. */
static inline void program_finish(program_out* out) {
    out->results[PROGRAM_RESULT_WORDS - 1u] = out->count;
}

#ifdef __cplusplus
}
#endif

#endif
