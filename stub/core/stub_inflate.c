#include "stub/core/stub_inflate.h"

#include "stub/core/stub_adler32.h"
#include "stub/core/stub_bytes.h"

/* Every stage reads what it needs atomically, or leaves the bits in the buffer and waits for
 * the next piece of input: a stream may be cut at any byte. */
enum inflate_mode {
    MODE_HEADER,
    MODE_BLOCK,
    MODE_STORED_LENGTH,
    MODE_STORED_COPY,
    MODE_TABLE_COUNTS,
    MODE_CODE_LENGTH_CODES,
    MODE_CODE_LENGTHS,
    MODE_CODE_LENGTH_REPEAT,
    MODE_SYMBOL,
    MODE_LENGTH_EXTRA,
    MODE_DISTANCE_SYMBOL,
    MODE_DISTANCE_EXTRA,
    MODE_TRAILER,
    MODE_DONE,
    MODE_FAILED
};

#define MAX_CODE_BITS 15u
#define LITERAL_SYMBOLS 286u
#define DISTANCE_SYMBOLS 30u
#define FIXED_LITERAL_SYMBOLS 288u
#define CODE_LENGTH_SYMBOLS 19u
#define END_OF_BLOCK 256u

static const uint16_t length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                         31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
static const uint8_t length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                         2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
static const uint16_t distance_base[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                           33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                           1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
static const uint8_t distance_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                           6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
/* Order in which the code-length code's lengths are sent. */
static const uint8_t code_length_order[CODE_LENGTH_SYMBOLS] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                               11, 4,  12, 3, 13, 2, 14, 1, 15};

typedef struct input {
    const uint8_t* next;
    uint32_t left;
} input;

/* Make at least n (at most 32) bits available; false when the input ran out first. */
static bool need_bits(stub_inflate* s, input* in, uint32_t n) {
    while (s->bit_count < n) {
        if (in->left == 0) {
            return false;
        }
        s->bit_buffer |= (uint32_t)*in->next << s->bit_count;
        ++in->next;
        --in->left;
        s->bit_count += 8u;
    }
    return true;
}

/* Take n (at most 16) bits, least significant first. */
static uint32_t take_bits(stub_inflate* s, uint32_t n) {
    uint32_t value = s->bit_buffer & ((1u << n) - 1u);
    s->bit_buffer = n < 32u ? s->bit_buffer >> n : 0u;
    s->bit_count -= n;
    return value;
}

static void drop_to_byte(stub_inflate* s) {
    (void)take_bits(s, s->bit_count & 7u);
}

/* Build a canonical code from code lengths. Returns 0 for a complete code, a positive count
 * of unused codes for an incomplete one, negative for an over-subscribed one. */
static int32_t build_code(stub_huffman* code, const uint8_t* lengths, uint32_t n) {
    uint16_t offsets[MAX_CODE_BITS + 1u];
    for (uint32_t len = 0; len <= MAX_CODE_BITS; ++len) {
        code->count[len] = 0;
    }
    for (uint32_t symbol = 0; symbol < n; ++symbol) {
        ++code->count[lengths[symbol]];
    }
    if (code->count[0] == n) {
        return 0;
    }
    int32_t left = 1;
    for (uint32_t len = 1; len <= MAX_CODE_BITS; ++len) {
        left = left * 2 - (int32_t)code->count[len];
        if (left < 0) {
            return left;
        }
    }
    offsets[1] = 0;
    for (uint32_t len = 1; len < MAX_CODE_BITS; ++len) {
        offsets[len + 1u] = (uint16_t)(offsets[len] + code->count[len]);
    }
    for (uint32_t symbol = 0; symbol < n; ++symbol) {
        if (lengths[symbol] != 0) {
            code->symbol[offsets[lengths[symbol]]++] = (uint16_t)symbol;
        }
    }
    return left;
}

/* A literal/length or distance code may be incomplete only when it has a single code. */
static bool usable_code(stub_huffman* code, const uint8_t* lengths, uint32_t n) {
    int32_t left = build_code(code, lengths, n);
    return left == 0 || (left > 0 && n - code->count[0] == 1u);
}

enum { DECODE_NEED_INPUT = -1, DECODE_INVALID = -2 };

/* Decode one symbol, consuming its bits only once the whole code is in hand. */
static int32_t decode_symbol(stub_inflate* s, input* in, const stub_huffman* code) {
    uint32_t value = 0;
    uint32_t first = 0;
    uint32_t index = 0;
    for (uint32_t len = 1; len <= MAX_CODE_BITS; ++len) {
        if (!need_bits(s, in, len)) {
            return DECODE_NEED_INPUT;
        }
        value |= (s->bit_buffer >> (len - 1u)) & 1u;
        uint32_t count = code->count[len];
        if (value >= first && value - first < count) {
            (void)take_bits(s, len);
            return code->symbol[index + (value - first)];
        }
        index += count;
        first = (first + count) << 1;
        value <<= 1;
    }
    return DECODE_INVALID;
}

/* Table entries written (and code bits reversed) between two empty calls of the sink: a
 * block's two tables take long enough to fill that the UART needs serving meanwhile. */
#define FAST_WORK_PER_PAUSE 128u

/* Fill a look-up table from a built code: each code of up to FAST_BITS bits fills every entry
 * whose low bits are that code as it arrives (first bit lowest). False if the sink refused
 * one of the empty calls made on the way. */
static bool build_fast(stub_inflate* s, uint16_t* fast, const stub_huffman* code) {
    for (uint32_t i = 0; i < (1u << STUB_INFLATE_FAST_BITS); ++i) {
        fast[i] = 0;
    }
    uint32_t work = FAST_WORK_PER_PAUSE;
    uint32_t first = 0;
    uint32_t index = 0;
    for (uint32_t len = 1; len <= STUB_INFLATE_FAST_BITS; ++len) {
        uint32_t count = code->count[len];
        for (uint32_t k = 0; k < count; ++k) {
            if (work >= FAST_WORK_PER_PAUSE) {
                if (!s->sink(s->sink_ctx, 0, 0)) {
                    return false;
                }
                work = 0;
            }
            uint32_t value = first + k;
            uint32_t reversed = 0;
            for (uint32_t bit = 0; bit < len; ++bit) {
                reversed |= ((value >> bit) & 1u) << (len - 1u - bit);
            }
            uint16_t entry = (uint16_t)((code->symbol[index + k] << 4) | len);
            for (uint32_t at = reversed; at < (1u << STUB_INFLATE_FAST_BITS); at += 1u << len) {
                fast[at] = entry;
            }
            work += len + (1u << (STUB_INFLATE_FAST_BITS - len));
        }
        index += count;
        first = (first + count) << 1;
    }
    return true;
}

/* Both tables of the block's codes. */
static bool build_fast_tables(stub_inflate* s) {
    return build_fast(s, s->literal_fast, &s->literal_code) && build_fast(s, s->distance_fast, &s->distance_code);
}

/* Decode one symbol through its look-up table when the code is short and its bits are in
 * hand, else bit by bit. Bits above bit_count are always zero, so a table entry whose length
 * fits in bit_count is the code those bits begin with. */
static int32_t decode_fast(stub_inflate* s, input* in, const stub_huffman* code, const uint16_t* fast) {
    /* As many whole bytes as the buffer takes; running short of input is fine here. */
    (void)need_bits(s, in, 25u);
    uint32_t entry = fast[s->bit_buffer & ((1u << STUB_INFLATE_FAST_BITS) - 1u)];
    uint32_t len = entry & 15u;
    if (entry != 0u && len <= s->bit_count) {
        s->bit_buffer >>= len;
        s->bit_count -= len;
        return (int32_t)(entry >> 4);
    }
    return decode_symbol(s, in, code);
}

static bool flush_window(stub_inflate* s) {
    if (s->window_pos > s->window_sent) {
        const uint8_t* piece = s->window + s->window_sent;
        uint32_t len = s->window_pos - s->window_sent;
        s->adler = stub_adler32(s->adler, piece, len);
        s->window_sent = s->window_pos;
        if (!s->sink(s->sink_ctx, piece, len)) {
            return false;
        }
    }
    if (s->window_pos == STUB_INFLATE_WINDOW_SIZE) {
        s->window_pos = 0;
        s->window_sent = 0;
    }
    return true;
}

/* Output goes to the sink every FLUSH_BYTES, so the sink sees the stream often (the flash
 * writer serves the UART from it) and never waits for a whole window. A power of two that
 * divides the window. */
#define FLUSH_BYTES 64u

static bool put_byte(stub_inflate* s, uint8_t byte) {
    s->window[s->window_pos++] = byte;
    if (s->produced < STUB_INFLATE_WINDOW_SIZE) {
        ++s->produced;
    }
    return (s->window_pos & (FLUSH_BYTES - 1u)) != 0u || flush_window(s);
}

static bool build_fixed_codes(stub_inflate* s) {
    uint32_t symbol = 0;
    for (; symbol < 144u; ++symbol) {
        s->lengths[symbol] = 8;
    }
    for (; symbol < 256u; ++symbol) {
        s->lengths[symbol] = 9;
    }
    for (; symbol < 280u; ++symbol) {
        s->lengths[symbol] = 7;
    }
    for (; symbol < FIXED_LITERAL_SYMBOLS; ++symbol) {
        s->lengths[symbol] = 8;
    }
    (void)build_code(&s->literal_code, s->lengths, FIXED_LITERAL_SYMBOLS);
    stub_fill(s->lengths, 5, DISTANCE_SYMBOLS);
    (void)build_code(&s->distance_code, s->lengths, DISTANCE_SYMBOLS);
    return build_fast_tables(s);
}

static stub_inflate_result fail(stub_inflate* s, stub_inflate_result why) {
    s->mode = MODE_FAILED;
    s->error = (uint8_t)why;
    return why;
}

/* Outcome of one stage: go on, wait for input, or stop with a result. */
typedef enum step { STEP_CONTINUE, STEP_NEED_INPUT, STEP_STOP } step;

static step stop(stub_inflate* s, stub_inflate_result why, stub_inflate_result* result) {
    *result = fail(s, why);
    return STEP_STOP;
}

static step read_header(stub_inflate* s, input* in, stub_inflate_result* result) {
    if (!need_bits(s, in, 16)) {
        return STEP_NEED_INPUT;
    }
    uint32_t method = take_bits(s, 8);
    uint32_t flags = take_bits(s, 8);
    bool deflate = (method & 0x0Fu) == 8u && (method >> 4) <= 7u;
    bool checked = ((method << 8) | flags) % 31u == 0u;
    bool preset_dictionary = (flags & 0x20u) != 0u;
    if (!deflate || !checked || preset_dictionary) {
        return stop(s, STUB_INFLATE_BAD_HEADER, result);
    }
    s->mode = MODE_BLOCK;
    return STEP_CONTINUE;
}

static step read_block_header(stub_inflate* s, input* in, stub_inflate_result* result) {
    if (!need_bits(s, in, 3)) {
        return STEP_NEED_INPUT;
    }
    s->last_block = (uint8_t)take_bits(s, 1);
    switch (take_bits(s, 2)) {
    case 0:
        drop_to_byte(s);
        s->mode = MODE_STORED_LENGTH;
        return STEP_CONTINUE;
    case 1:
        if (!build_fixed_codes(s)) {
            return stop(s, STUB_INFLATE_SINK_FAILED, result);
        }
        s->mode = MODE_SYMBOL;
        return STEP_CONTINUE;
    case 2:
        s->mode = MODE_TABLE_COUNTS;
        return STEP_CONTINUE;
    default:
        return stop(s, STUB_INFLATE_BAD_BLOCK, result);
    }
}

static void end_block(stub_inflate* s) {
    if (s->last_block) {
        drop_to_byte(s);
        s->mode = MODE_TRAILER;
    } else {
        s->mode = MODE_BLOCK;
    }
}

static step read_stored_length(stub_inflate* s, input* in, stub_inflate_result* result) {
    if (!need_bits(s, in, 32)) {
        return STEP_NEED_INPUT;
    }
    uint32_t length = take_bits(s, 16);
    uint32_t complement = take_bits(s, 16);
    if (length != (~complement & 0xFFFFu)) {
        return stop(s, STUB_INFLATE_BAD_BLOCK, result);
    }
    s->stored_left = length;
    s->mode = MODE_STORED_COPY;
    return STEP_CONTINUE;
}

static step copy_stored(stub_inflate* s, input* in, stub_inflate_result* result) {
    /* The bit buffer is empty here: the stored length left it on a byte boundary at 32 bits. */
    while (s->stored_left > 0) {
        if (in->left == 0) {
            return STEP_NEED_INPUT;
        }
        uint8_t byte = *in->next++;
        --in->left;
        --s->stored_left;
        if (!put_byte(s, byte)) {
            return stop(s, STUB_INFLATE_SINK_FAILED, result);
        }
    }
    end_block(s);
    return STEP_CONTINUE;
}

static step read_table_counts(stub_inflate* s, input* in, stub_inflate_result* result) {
    if (!need_bits(s, in, 14)) {
        return STEP_NEED_INPUT;
    }
    s->literal_count = take_bits(s, 5) + 257u;
    s->distance_count = take_bits(s, 5) + 1u;
    s->length_code_count = take_bits(s, 4) + 4u;
    if (s->literal_count > LITERAL_SYMBOLS || s->distance_count > DISTANCE_SYMBOLS) {
        return stop(s, STUB_INFLATE_BAD_CODE, result);
    }
    s->lengths_read = 0;
    s->mode = MODE_CODE_LENGTH_CODES;
    return STEP_CONTINUE;
}

static step read_code_length_codes(stub_inflate* s, input* in, stub_inflate_result* result) {
    for (; s->lengths_read < s->length_code_count; ++s->lengths_read) {
        if (!need_bits(s, in, 3)) {
            return STEP_NEED_INPUT;
        }
        s->lengths[code_length_order[s->lengths_read]] = (uint8_t)take_bits(s, 3);
    }
    for (uint32_t i = s->length_code_count; i < CODE_LENGTH_SYMBOLS; ++i) {
        s->lengths[code_length_order[i]] = 0;
    }
    if (build_code(&s->literal_code, s->lengths, CODE_LENGTH_SYMBOLS) != 0) {
        return stop(s, STUB_INFLATE_BAD_CODE, result);
    }
    s->lengths_read = 0;
    s->mode = MODE_CODE_LENGTHS;
    return STEP_CONTINUE;
}

static step finish_code_lengths(stub_inflate* s, stub_inflate_result* result) {
    bool has_end = s->lengths[END_OF_BLOCK] != 0;
    if (!has_end || !usable_code(&s->literal_code, s->lengths, s->literal_count) ||
        !usable_code(&s->distance_code, s->lengths + s->literal_count, s->distance_count)) {
        return stop(s, STUB_INFLATE_BAD_CODE, result);
    }
    if (!build_fast_tables(s)) {
        return stop(s, STUB_INFLATE_SINK_FAILED, result);
    }
    s->mode = MODE_SYMBOL;
    return STEP_CONTINUE;
}

/* Code lengths read between two empty calls of the sink: a block's table is up to 320 of
 * them, which is too long to go without one. */
#define LENGTHS_PER_PAUSE 16u

static step read_code_lengths(stub_inflate* s, input* in, stub_inflate_result* result) {
    uint32_t total = s->literal_count + s->distance_count;
    for (uint32_t n = 0; s->lengths_read < total; ++n) {
        if ((n & (LENGTHS_PER_PAUSE - 1u)) == 0u && !s->sink(s->sink_ctx, 0, 0)) {
            return stop(s, STUB_INFLATE_SINK_FAILED, result);
        }
        int32_t symbol = decode_symbol(s, in, &s->literal_code);
        if (symbol == DECODE_NEED_INPUT) {
            return STEP_NEED_INPUT;
        }
        if (symbol < 0) {
            return stop(s, STUB_INFLATE_BAD_CODE, result);
        }
        if (symbol < 16) {
            s->lengths[s->lengths_read++] = (uint8_t)symbol;
            continue;
        }
        if (symbol == 16 && s->lengths_read == 0) {
            return stop(s, STUB_INFLATE_BAD_CODE, result);
        }
        s->symbol = (uint32_t)symbol;
        s->mode = MODE_CODE_LENGTH_REPEAT;
        return STEP_CONTINUE;
    }
    return finish_code_lengths(s, result);
}

/* Symbols 16, 17 and 18: repeat the previous length, or a run of zeros. */
static step read_code_length_repeat(stub_inflate* s, input* in, stub_inflate_result* result) {
    static const uint8_t extra_bits[3] = {2, 3, 7};
    static const uint8_t base[3] = {3, 3, 11};
    uint32_t kind = s->symbol - 16u;
    if (!need_bits(s, in, extra_bits[kind])) {
        return STEP_NEED_INPUT;
    }
    uint32_t repeat = base[kind] + take_bits(s, extra_bits[kind]);
    uint8_t length = kind == 0 ? s->lengths[s->lengths_read - 1u] : 0;
    if (s->lengths_read + repeat > s->literal_count + s->distance_count) {
        return stop(s, STUB_INFLATE_BAD_CODE, result);
    }
    stub_fill(s->lengths + s->lengths_read, length, repeat);
    s->lengths_read += repeat;
    s->mode = MODE_CODE_LENGTHS;
    return STEP_CONTINUE;
}

static step read_length_extra(stub_inflate* s, input* in);
static step read_distance_symbol(stub_inflate* s, input* in, stub_inflate_result* result);
static step copy_match(stub_inflate* s, input* in, stub_inflate_result* result);

#define FAST_MASK ((1u << STUB_INFLATE_FAST_BITS) - 1u)
#define WINDOW_MASK (STUB_INFLATE_WINDOW_SIZE - 1u)
/* Input the fast loop wants in hand before a symbol: one literal/length code with its extra
 * bits and one distance code with its extra bits take at most 48 bits, read in two refills of
 * at most four bytes each. */
#define FAST_INPUT_MIN 8u

/* The decoder's hot state, held in locals by the fast loop (a byte store into the window may
 * alias anything in memory, so fields of the state would be reloaded after every byte). */
typedef struct fast_state {
    uint32_t bits;
    uint32_t count;
    const uint8_t* next;
    uint32_t left;
    uint32_t pos;
    uint32_t produced;
} fast_state;

static void fast_save(stub_inflate* s, input* in, const fast_state* f) {
    s->bit_buffer = f->bits;
    s->bit_count = f->count;
    in->next = f->next;
    in->left = f->left;
    s->window_pos = f->pos;
    s->produced = f->produced;
}

/* Whole input bytes into the bit buffer until it holds more than 24 bits; the caller made
 * sure the input has them. */
#define FAST_REFILL(f)                                           \
    while ((f).count <= 24u) {                                   \
        (f).bits |= (uint32_t) * (f).next++ << (f).count;        \
        (f).count += 8u;                                         \
        --(f).left;                                              \
    }

/* Literals and matches whose codes are in the look-up tables, as long as the input holds a
 * whole symbol with its match: the common case of a compressed block, in one tight loop. It
 * returns false where the careful decoder must take the next symbol (a code longer than the
 * tables, an invalid code, input running short), with everything before it done; true with
 * *next set where the block ended, a match's distance needs the careful decoder, or the
 * stream failed. */
static bool fast_symbols(stub_inflate* s, input* in, stub_inflate_result* result, step* next) {
    fast_state f = {s->bit_buffer, s->bit_count, in->next, in->left, s->window_pos, s->produced};
    uint8_t* const window = s->window;
    const uint16_t* const literal_fast = s->literal_fast;
    const uint16_t* const distance_fast = s->distance_fast;
    while (f.left >= FAST_INPUT_MIN) {
        FAST_REFILL(f);
        uint32_t entry = literal_fast[f.bits & FAST_MASK];
        uint32_t symbol = entry >> 4;
        if (entry == 0u || symbol > 257u + 28u) {
            break;
        }
        uint32_t len = entry & 15u;
        f.bits >>= len;
        f.count -= len;
        if (symbol < END_OF_BLOCK) {
            window[f.pos++] = (uint8_t)symbol;
            if (f.produced < STUB_INFLATE_WINDOW_SIZE) {
                ++f.produced;
            }
            if ((f.pos & (FLUSH_BYTES - 1u)) == 0u) {
                fast_save(s, in, &f);
                if (!flush_window(s)) {
                    *next = stop(s, STUB_INFLATE_SINK_FAILED, result);
                    return true;
                }
                f.pos = s->window_pos;
            }
            continue;
        }
        if (symbol == END_OF_BLOCK) {
            fast_save(s, in, &f);
            end_block(s);
            *next = STEP_CONTINUE;
            return true;
        }
        uint32_t length_symbol = symbol - 257u;
        uint32_t extra = length_extra[length_symbol];
        uint32_t length = length_base[length_symbol] + (f.bits & ((1u << extra) - 1u));
        f.bits >>= extra;
        f.count -= extra;
        FAST_REFILL(f);
        uint32_t distance_entry = distance_fast[f.bits & FAST_MASK];
        uint32_t distance_symbol = distance_entry >> 4;
        if (distance_entry == 0u || distance_symbol >= DISTANCE_SYMBOLS) {
            /* The length is taken: its distance goes through the careful decoder. */
            fast_save(s, in, &f);
            s->copy_length = length;
            s->mode = MODE_DISTANCE_SYMBOL;
            *next = STEP_CONTINUE;
            return true;
        }
        len = distance_entry & 15u;
        f.bits >>= len;
        f.count -= len;
        extra = distance_extra[distance_symbol];
        uint32_t distance = distance_base[distance_symbol] + (f.bits & ((1u << extra) - 1u));
        f.bits >>= extra;
        f.count -= extra;
        if (distance > f.produced) {
            fast_save(s, in, &f);
            *next = stop(s, STUB_INFLATE_BAD_DATA, result);
            return true;
        }
        uint32_t from = (f.pos - distance) & WINDOW_MASK;
        while (length > 0u) {
            /* Up to the next point where output goes to the sink; the window ends on one. */
            uint32_t piece = FLUSH_BYTES - (f.pos & (FLUSH_BYTES - 1u));
            if (piece > length) {
                piece = length;
            }
            uint8_t* to = window + f.pos;
            if (from + piece <= STUB_INFLATE_WINDOW_SIZE) {
                /* Forward, byte by byte: a distance shorter than the piece repeats itself. */
                const uint8_t* source = window + from;
                for (uint32_t i = 0; i < piece; ++i) {
                    to[i] = source[i];
                }
                from = (from + piece) & WINDOW_MASK;
            } else {
                for (uint32_t i = 0; i < piece; ++i) {
                    to[i] = window[from];
                    from = (from + 1u) & WINDOW_MASK;
                }
            }
            f.pos += piece;
            length -= piece;
            f.produced = f.produced + piece < STUB_INFLATE_WINDOW_SIZE ? f.produced + piece : STUB_INFLATE_WINDOW_SIZE;
            if ((f.pos & (FLUSH_BYTES - 1u)) == 0u) {
                fast_save(s, in, &f);
                if (!flush_window(s)) {
                    *next = stop(s, STUB_INFLATE_SINK_FAILED, result);
                    return true;
                }
                f.pos = s->window_pos;
            }
        }
    }
    fast_save(s, in, &f);
    return false;
}

static step read_symbol(stub_inflate* s, input* in, stub_inflate_result* result) {
    for (;;) {
        step fast_next;
        if (fast_symbols(s, in, result, &fast_next)) {
            return fast_next;
        }
        int32_t symbol = decode_fast(s, in, &s->literal_code, s->literal_fast);
        if (symbol == DECODE_NEED_INPUT) {
            return STEP_NEED_INPUT;
        }
        if (symbol < 0) {
            return stop(s, STUB_INFLATE_BAD_DATA, result);
        }
        if (symbol < (int32_t)END_OF_BLOCK) {
            if (!put_byte(s, (uint8_t)symbol)) {
                return stop(s, STUB_INFLATE_SINK_FAILED, result);
            }
            continue;
        }
        if (symbol == (int32_t)END_OF_BLOCK) {
            end_block(s);
            return STEP_CONTINUE;
        }
        uint32_t length_symbol = (uint32_t)symbol - 257u;
        if (length_symbol >= 29u) {
            return stop(s, STUB_INFLATE_BAD_DATA, result);
        }
        s->symbol = length_symbol;
        s->mode = MODE_LENGTH_EXTRA;
        /* The match's stages in a row; each leaves its mode set if it has to wait. */
        step next = read_length_extra(s, in);
        if (next == STEP_CONTINUE) {
            next = read_distance_symbol(s, in, result);
        }
        if (next == STEP_CONTINUE) {
            next = copy_match(s, in, result);
        }
        if (next != STEP_CONTINUE) {
            return next;
        }
    }
}

static step read_length_extra(stub_inflate* s, input* in) {
    uint32_t extra = length_extra[s->symbol];
    if (!need_bits(s, in, extra)) {
        return STEP_NEED_INPUT;
    }
    s->copy_length = length_base[s->symbol] + take_bits(s, extra);
    s->mode = MODE_DISTANCE_SYMBOL;
    return STEP_CONTINUE;
}

static step read_distance_symbol(stub_inflate* s, input* in, stub_inflate_result* result) {
    int32_t symbol = decode_fast(s, in, &s->distance_code, s->distance_fast);
    if (symbol == DECODE_NEED_INPUT) {
        return STEP_NEED_INPUT;
    }
    if (symbol < 0 || symbol >= (int32_t)DISTANCE_SYMBOLS) {
        return stop(s, STUB_INFLATE_BAD_DATA, result);
    }
    s->symbol = (uint32_t)symbol;
    s->mode = MODE_DISTANCE_EXTRA;
    return STEP_CONTINUE;
}

static step copy_match(stub_inflate* s, input* in, stub_inflate_result* result) {
    uint32_t extra = distance_extra[s->symbol];
    if (!need_bits(s, in, extra)) {
        return STEP_NEED_INPUT;
    }
    uint32_t distance = distance_base[s->symbol] + take_bits(s, extra);
    if (distance > s->produced) {
        return stop(s, STUB_INFLATE_BAD_DATA, result);
    }
    uint32_t from = (s->window_pos - distance) & (STUB_INFLATE_WINDOW_SIZE - 1u);
    uint32_t left = s->copy_length;
    while (left > 0) {
        /* Up to the next point where output goes to the sink; the window ends on one. */
        uint32_t piece = FLUSH_BYTES - (s->window_pos & (FLUSH_BYTES - 1u));
        if (piece > left) {
            piece = left;
        }
        uint8_t* to = s->window + s->window_pos;
        for (uint32_t i = 0; i < piece; ++i) {
            to[i] = s->window[from];
            from = (from + 1u) & (STUB_INFLATE_WINDOW_SIZE - 1u);
        }
        s->window_pos += piece;
        left -= piece;
        s->produced = s->produced + piece < STUB_INFLATE_WINDOW_SIZE ? s->produced + piece : STUB_INFLATE_WINDOW_SIZE;
        if ((s->window_pos & (FLUSH_BYTES - 1u)) == 0u && !flush_window(s)) {
            return stop(s, STUB_INFLATE_SINK_FAILED, result);
        }
    }
    s->mode = MODE_SYMBOL;
    return STEP_CONTINUE;
}

static step read_trailer(stub_inflate* s, input* in, stub_inflate_result* result) {
    while (s->trailer_bytes < 4u) {
        if (!need_bits(s, in, 8)) {
            return STEP_NEED_INPUT;
        }
        s->trailer = (s->trailer << 8) | take_bits(s, 8);
        ++s->trailer_bytes;
    }
    if (!flush_window(s)) {
        return stop(s, STUB_INFLATE_SINK_FAILED, result);
    }
    if (s->trailer != s->adler) {
        return stop(s, STUB_INFLATE_BAD_CHECKSUM, result);
    }
    s->mode = MODE_DONE;
    return STEP_CONTINUE;
}

void stub_inflate_init(stub_inflate* s, stub_inflate_sink sink, void* sink_ctx) {
    s->mode = MODE_HEADER;
    s->error = STUB_INFLATE_NEED_INPUT;
    s->last_block = 0;
    s->bit_buffer = 0;
    s->bit_count = 0;
    s->stored_left = 0;
    s->copy_length = 0;
    s->symbol = 0;
    s->literal_count = 0;
    s->distance_count = 0;
    s->length_code_count = 0;
    s->lengths_read = 0;
    s->adler = STUB_ADLER32_INIT;
    s->trailer = 0;
    s->trailer_bytes = 0;
    s->produced = 0;
    s->window_pos = 0;
    s->window_sent = 0;
    s->sink = sink;
    s->sink_ctx = sink_ctx;
}

static step run_stage(stub_inflate* s, input* in, stub_inflate_result* result) {
    switch (s->mode) {
    case MODE_HEADER:
        return read_header(s, in, result);
    case MODE_BLOCK:
        return read_block_header(s, in, result);
    case MODE_STORED_LENGTH:
        return read_stored_length(s, in, result);
    case MODE_STORED_COPY:
        return copy_stored(s, in, result);
    case MODE_TABLE_COUNTS:
        return read_table_counts(s, in, result);
    case MODE_CODE_LENGTH_CODES:
        return read_code_length_codes(s, in, result);
    case MODE_CODE_LENGTHS:
        return read_code_lengths(s, in, result);
    case MODE_CODE_LENGTH_REPEAT:
        return read_code_length_repeat(s, in, result);
    case MODE_SYMBOL:
        return read_symbol(s, in, result);
    case MODE_LENGTH_EXTRA:
        return read_length_extra(s, in);
    case MODE_DISTANCE_SYMBOL:
        return read_distance_symbol(s, in, result);
    case MODE_DISTANCE_EXTRA:
        return copy_match(s, in, result);
    case MODE_TRAILER:
        return read_trailer(s, in, result);
    case MODE_DONE:
        if (in->left > 0 || s->bit_count > 0) {
            return stop(s, STUB_INFLATE_TRAILING_DATA, result);
        }
        *result = STUB_INFLATE_DONE;
        return STEP_STOP;
    default:
        *result = (stub_inflate_result)s->error;
        return STEP_STOP;
    }
}

stub_inflate_result stub_inflate_feed(stub_inflate* s, const uint8_t* data, uint32_t len) {
    input in = {data, len};
    stub_inflate_result result = STUB_INFLATE_NEED_INPUT;
    step next;
    do {
        next = run_stage(s, &in, &result);
    } while (next == STEP_CONTINUE);
    if (next == STEP_NEED_INPUT && !flush_window(s)) {
        return fail(s, STUB_INFLATE_SINK_FAILED);
    }
    return result;
}
