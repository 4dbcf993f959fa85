/* Streaming inflate of one zlib stream (RFC 1950 around RFC 1951 deflate data).
 * Input may be cut anywhere: each stub_inflate_feed consumes all it is given and keeps
 * whatever partial state it needs until the next piece. Output goes through a 32 KiB
 * window and is handed to a sink in pieces of at most 64 bytes as it is produced. */
#ifndef TOVASK_STUB_INFLATE_H
#define TOVASK_STUB_INFLATE_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define STUB_INFLATE_WINDOW_SIZE 32768u
/* Codes up to this many bits are decoded with one table look-up; longer ones bit by bit. */
#define STUB_INFLATE_FAST_BITS 9u

/* Receives produced bytes in order; returning false stops the inflate (STUB_INFLATE_SINK_FAILED).
 * Also called with len 0 (data may then be 0) during long stretches that produce nothing, such
 * as reading a block's code lengths, so the sink can serve other work meanwhile. */
typedef bool (*stub_inflate_sink)(void* ctx, const uint8_t* data, uint32_t len);

typedef enum stub_inflate_result {
    STUB_INFLATE_NEED_INPUT = 0, /* all input used, stream not finished yet */
    STUB_INFLATE_DONE,           /* stream complete and its Adler-32 matched */
    STUB_INFLATE_BAD_HEADER,     /* zlib header: method, window, check bits or preset dictionary */
    STUB_INFLATE_BAD_BLOCK,      /* reserved block type, or stored length and its complement differ */
    STUB_INFLATE_BAD_CODE,       /* Huffman code lengths that do not form a usable code */
    STUB_INFLATE_BAD_DATA,       /* invalid symbol, or distance reaching before the output start */
    STUB_INFLATE_BAD_CHECKSUM,   /* Adler-32 trailer does not match the output */
    STUB_INFLATE_TRAILING_DATA,  /* bytes after the end of the stream */
    STUB_INFLATE_SINK_FAILED     /* the sink refused output */
} stub_inflate_result;

/* Canonical Huffman code: number of codes of each length, then symbols ordered by code. */
typedef struct stub_huffman {
    uint16_t count[16];
    uint16_t symbol[288];
} stub_huffman;

typedef struct stub_inflate {
    uint8_t mode;       /* stage of the decoder (private) */
    uint8_t error;      /* the stub_inflate_result that stopped it, once failed */
    uint8_t last_block; /* the current block is the final one */
    uint32_t bit_buffer;
    uint32_t bit_count;

    uint32_t stored_left; /* bytes left in a stored block */
    uint32_t copy_length; /* length of the match being decoded */
    uint32_t symbol;

    /* dynamic block header */
    uint32_t literal_count;
    uint32_t distance_count;
    uint32_t length_code_count;
    uint32_t lengths_read;
    uint8_t lengths[320];

    stub_huffman literal_code; /* also holds the code-length code while lengths are read */
    stub_huffman distance_code;
    /* The block's literal/length and distance codes indexed by their next FAST_BITS input
     * bits: (symbol << 4) | code length, or 0 for a code longer than that. */
    uint16_t literal_fast[1u << STUB_INFLATE_FAST_BITS];
    uint16_t distance_fast[1u << STUB_INFLATE_FAST_BITS];

    uint32_t adler;
    uint32_t trailer;
    uint32_t trailer_bytes;

    uint32_t produced;   /* total output bytes, saturating at the window size */
    uint32_t window_pos; /* next write index in the window */
    uint32_t window_sent; /* window index up to which output went to the sink */

    stub_inflate_sink sink;
    void* sink_ctx;

    uint8_t window[STUB_INFLATE_WINDOW_SIZE];
} stub_inflate;

void stub_inflate_init(stub_inflate* inflater, stub_inflate_sink sink, void* sink_ctx);
/* Feed the next piece of the stream. Returns NEED_INPUT while more is expected, DONE once
 * the stream ended with a matching checksum (every produced byte has then reached the sink),
 * or an error, after which the inflater stays failed until re-initialised. */
stub_inflate_result stub_inflate_feed(stub_inflate* inflater, const uint8_t* data, uint32_t len);

#ifdef __cplusplus
}
#endif

#endif
