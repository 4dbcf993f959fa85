/* Loads and stores of every width and signedness, packed and bit-field structures (which the
 * compiler must reach byte by byte on a core that traps on unaligned access), and structure
 * copies large enough to become block copies. */
#include "tests/xtensa_programs/programs/program.h"

typedef struct record {
    uint8_t tag;
    int8_t delta;
    uint16_t length;
    int16_t offset;
    uint32_t value;
    uint8_t name[13];
    int32_t words[9];
} record;

typedef struct __attribute__((packed, may_alias)) packed_header {
    uint8_t kind;
    uint32_t address; /* at offset 1: never aligned */
    uint16_t size;    /* at offset 5 */
    int32_t checksum; /* at offset 7 */
} packed_header;

typedef struct flags {
    uint32_t mode : 3;
    uint32_t enabled : 1;
    int32_t level : 5;
    uint32_t count : 12;
    uint32_t rest : 11;
} flags;

static uint8_t bytes[64];
static int8_t signed_bytes[16];
static uint16_t halves[32];
static int16_t signed_halves[16];
static uint32_t words[16];
static record records[3];
static packed_header headers[4];
static uint8_t stream[40];

static record make_record(uint32_t seed) {
    record r;
    r.tag = (uint8_t)seed;
    r.delta = (int8_t)(uint8_t)(seed >> 3);
    r.length = (uint16_t)(seed * 7u);
    r.offset = (int16_t)(uint16_t)(seed * 0x9E37u);
    r.value = seed * 0x01000193u;
    for (uint32_t i = 0; i < sizeof r.name; i++) {
        r.name[i] = (uint8_t)(seed + i * 11u);
    }
    for (uint32_t i = 0; i < 9u; i++) {
        r.words[i] = (int32_t)(seed ^ (i * 0x11111111u));
    }
    return r;
}

static uint32_t fold_record(const record* r) {
    uint32_t sum = r->tag;
    sum = sum * 131u + (uint32_t)(int32_t)r->delta;
    sum = sum * 131u + r->length;
    sum = sum * 131u + (uint32_t)(int32_t)r->offset;
    sum = sum * 131u + r->value;
    for (uint32_t i = 0; i < sizeof r->name; i++) {
        sum = sum * 131u + r->name[i];
    }
    for (uint32_t i = 0; i < 9u; i++) {
        sum = sum * 131u + (uint32_t)r->words[i];
    }
    return sum;
}

void compute(uint32_t* results) {
    program_out out = {results, 0u};
    uint32_t seed = program_opaque(0xC0FFEE11u);

    /* Byte stores then loads, unsigned and sign-extended. */
    for (uint32_t i = 0; i < sizeof bytes; i++) {
        bytes[i] = (uint8_t)(seed >> (i & 24u)) ^ (uint8_t)(i * 37u);
    }
    for (uint32_t i = 0; i < sizeof signed_bytes; i++) {
        signed_bytes[i] = (int8_t)bytes[i * 4u];
    }
    for (uint32_t i = 0; i < 16u; i++) {
        program_put(&out, (uint32_t)signed_bytes[i] ^ ((uint32_t)bytes[i * 4u + 1u] << 8));
    }
    /* Halfwords. */
    for (uint32_t i = 0; i < 32u; i++) {
        halves[i] = (uint16_t)(bytes[i * 2u] | bytes[i * 2u + 1u] << 8);
    }
    for (uint32_t i = 0; i < 16u; i++) {
        signed_halves[i] = (int16_t)halves[i * 2u + 1u];
        program_put(&out, (uint32_t)(int32_t)signed_halves[i] + ((uint32_t)halves[i * 2u] << 16));
    }
    /* Words built from the byte array read as little-endian. */
    for (uint32_t i = 0; i < 16u; i++) {
        words[i] = (uint32_t)bytes[i * 4u] | (uint32_t)bytes[i * 4u + 1u] << 8 |
                   (uint32_t)bytes[i * 4u + 2u] << 16 | (uint32_t)bytes[i * 4u + 3u] << 24;
        program_put(&out, words[i]);
    }

    /* Structure copies: by value, through pointers, and an array element swap. */
    for (uint32_t i = 0; i < 3u; i++) {
        records[i] = make_record(program_opaque(seed + i));
    }
    record held = records[0];
    records[0] = records[2];
    records[2] = held;
    records[1].name[program_opaque(5u)] = 0xA5u;
    for (uint32_t i = 0; i < 3u; i++) {
        program_put(&out, fold_record(&records[i]));
    }

    /* Packed structures: fields at odd offsets. */
    for (uint32_t i = 0; i < 4u; i++) {
        headers[i].kind = (uint8_t)(i + 1u);
        headers[i].address = 0x40100000u + i * 0x1234u;
        headers[i].size = (uint16_t)(0xFFF0u + i);
        headers[i].checksum = -(int32_t)(i * 1000u + 1u);
    }
    for (uint32_t i = 0; i < 4u; i++) {
        const packed_header* h = &headers[program_opaque(i)];
        program_put(&out, h->kind + h->address);
        program_put(&out, (uint32_t)h->size ^ (uint32_t)h->checksum);
    }
    /* Unaligned little-endian fields in a byte stream, as a packet parser reads them. */
    for (uint32_t i = 0; i < sizeof stream; i++) {
        stream[i] = (uint8_t)(i * 29u + 3u);
    }
    for (uint32_t at = 1; at + 4u <= sizeof stream; at += 5u) {
        const packed_header* h = (const packed_header*)(const void*)&stream[at - 1u];
        program_put(&out, h->address);
    }

    /* Bit fields, including a signed one. */
    flags f = {0};
    for (uint32_t i = 0; i < 8u; i++) {
        f.mode = i & 7u;
        f.enabled = !f.enabled;
        /* -16..12 fits the 5-bit field; the warning cannot see that. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
        f.level = (int32_t)(i * 4u) - 16;
#pragma GCC diagnostic pop
        f.count = (f.count + i * 509u) & 0xFFFu;
        f.rest = (f.rest ^ (seed >> i)) & 0x7FFu;
        program_put(&out, f.mode | f.enabled << 3 | (uint32_t)f.level << 4 | (uint32_t)f.count << 9 | (uint32_t)f.rest << 21);
        program_put(&out, (uint32_t)f.level);
    }

    /* Sub-word stores into a word, read back whole. */
    union {
        uint32_t word;
        uint16_t halves[2];
        uint8_t bytes[4];
    } mixed = {0u};
    mixed.bytes[program_opaque(1u)] = 0xBEu;
    mixed.halves[program_opaque(1u)] = 0xCAFEu;
    mixed.bytes[0] = 0x11u;
    program_put(&out, program_opaque(mixed.word));
    program_finish(&out);
}
