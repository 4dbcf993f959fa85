/* The stub's streaming inflate and Adler-32 on real zlib streams (stored, fixed-code and
 * dynamic-code blocks), fed whole, a byte at a time and in odd-sized pieces, plus broken
 * streams that must be refused. */
#include <stdbool.h>

#include "stub/core/stub_adler32.h"
#include "stub/core/stub_bytes.h"
#include "stub/core/stub_inflate.h"
#include "tests/xtensa_programs/programs/program.h"
#include "zlib_vectors.h"

#define OUTPUT_CAPACITY 6144u

static stub_inflate inflater;
static uint8_t output[OUTPUT_CAPACITY];
static uint8_t damaged[sizeof zlib_dynamic];

typedef struct sink_state {
    uint32_t length;
    uint32_t calls;
} sink_state;

static bool collect(void* ctx, const uint8_t* data, uint32_t len) {
    sink_state* state = (sink_state*)ctx;
    if (len > OUTPUT_CAPACITY - state->length) {
        return false;
    }
    stub_copy(&output[state->length], data, len);
    state->length += len;
    state->calls++;
    return true;
}

/* Decodes `stream` fed in pieces of `piece` bytes and records what came out. */
static void decode(program_out* out, const uint8_t* stream, uint32_t size, uint32_t piece,
                   uint32_t plain_size, uint32_t plain_adler) {
    sink_state state = {0u, 0u};
    stub_inflate_init(&inflater, collect, &state);
    stub_inflate_result result = STUB_INFLATE_NEED_INPUT;
    for (uint32_t at = 0; at < size && result == STUB_INFLATE_NEED_INPUT; at += piece) {
        uint32_t len = size - at < piece ? size - at : piece;
        result = stub_inflate_feed(&inflater, stream + at, len);
    }
    uint32_t adler = stub_adler32(STUB_ADLER32_INIT, output, state.length);
    program_put(out, (uint32_t)result);
    program_put(out, state.length);
    program_put(out, adler);
    program_put(out, (uint32_t)(state.length == plain_size && adler == plain_adler && result == STUB_INFLATE_DONE));
    program_put(out, state.length >= 8u ? stub_le32(&output[state.length / 2u]) : 0u);
}

void compute(uint32_t* results) {
    program_out out = {results, 0u};
    static const uint32_t pieces[] = {0xFFFFFFFFu, 1u, 13u};
    for (uint32_t i = 0; i < 3u; i++) {
        uint32_t piece = program_opaque(pieces[i]);
        decode(&out, zlib_stored, sizeof zlib_stored, piece, zlib_stored_plain_size, zlib_stored_plain_adler32);
        decode(&out, zlib_fixed, sizeof zlib_fixed, piece, zlib_fixed_plain_size, zlib_fixed_plain_adler32);
        decode(&out, zlib_dynamic, sizeof zlib_dynamic, piece, zlib_dynamic_plain_size, zlib_dynamic_plain_adler32);
        decode(&out, zlib_huffman_only, sizeof zlib_huffman_only, piece, zlib_huffman_only_plain_size,
               zlib_huffman_only_plain_adler32);
    }
    /* A flipped bit in the middle of the data, a wrong checksum, a bad header, a cut stream
     * and bytes after the end. */
    stub_copy(damaged, zlib_dynamic, sizeof damaged);
    damaged[sizeof damaged / 2u] ^= 0x10u;
    decode(&out, damaged, sizeof damaged, 64u, zlib_dynamic_plain_size, zlib_dynamic_plain_adler32);
    stub_copy(damaged, zlib_dynamic, sizeof damaged);
    damaged[sizeof damaged - 1u] ^= 0x01u;
    decode(&out, damaged, sizeof damaged, 64u, zlib_dynamic_plain_size, zlib_dynamic_plain_adler32);
    stub_copy(damaged, zlib_dynamic, sizeof damaged);
    damaged[1] ^= 0x01u;
    decode(&out, damaged, sizeof damaged, 64u, zlib_dynamic_plain_size, zlib_dynamic_plain_adler32);
    decode(&out, zlib_fixed, sizeof zlib_fixed - 5u, 64u, zlib_fixed_plain_size, zlib_fixed_plain_adler32);
    stub_copy(damaged, zlib_stored, sizeof zlib_stored);
    damaged[sizeof zlib_stored] = 0u;
    decode(&out, damaged, sizeof zlib_stored + 1u, 64u, zlib_stored_plain_size, zlib_stored_plain_adler32);
    program_finish(&out);
}
