/* Writes a stream of bytes into a flash range: erases the sectors ahead of the data as it
 * arrives (64 KiB blocks where a whole aligned block lies in the range) and programs
 * whole 4-byte words, padding the ends of the range with 0xFF (a no-op on erased flash).
 *
 * It programs at most STUB_FLASH_PROGRAM_PIECE bytes per flash call, skips pieces that are all
 * 0xFF (the range is erased first) and, given a service function, calls it between flash steps
 * and while the flash is busy, so a UART can be drained during the whole write. Where the hal
 * can start an erase without waiting for it, stub_flash_writer_erase_ahead starts the next one
 * while the writer waits for data; where it can start a program so, the writer lets the flash
 * program while its caller inflates the next bytes. */
#ifndef TOVASK_STUB_FLASH_WRITER_H
#define TOVASK_STUB_FLASH_WRITER_H

#include <stdbool.h>
#include <stdint.h>

#include "protocol/loader_protocol.h"
#include "stub/core/stub_hal.h"

#ifdef __cplusplus
extern "C" {
#endif

#define STUB_FLASH_STAGE_SIZE 1024u
#define STUB_FLASH_PAGE_SIZE 256u
/* Bytes per flash program call. A chip's ROM write stops the CPU until the flash is done, and
 * the UART's 128-byte receive FIFO fills in 427 us at 3 Mbaud: a 32-byte program takes about
 * 110 us, a whole page about 0.7 ms. It is also the most the flash controller's own page
 * program command takes. */
#define STUB_FLASH_PROGRAM_PIECE 32u
#define STUB_FLASH_RING_MARGIN 512u

typedef struct stub_flash_writer {
    uint32_t end;        /* first address after the range */
    uint32_t next;       /* flash address of stage[0], a multiple of 4 */
    uint32_t fill;       /* bytes in the stage */
    uint32_t accepted;   /* bytes of the range received so far */
    uint32_t size;       /* bytes the range holds */
    uint32_t erased_to;  /* everything below this (from the range's first sector) is erased */
    uint32_t erase_end;  /* the range's end rounded up to a sector */
    void (*service)(void* ctx); /* optional: called between flash steps */
    void* service_ctx;
    /* Fed from a ring (stub_flash_writer_use_ring): the bytes not yet programmed are the lag
     * bytes from src on, in the ring [ring, ring_end). */
    const uint8_t* ring;
    const uint8_t* ring_end;
    const uint8_t* src;
    uint32_t lag;
    union {
        uint32_t words[STUB_FLASH_STAGE_SIZE / 4u];
        uint8_t bytes[STUB_FLASH_STAGE_SIZE];
    } stage;
} stub_flash_writer;

/* Set the function called between flash steps (NULL: none). Kept across begins. */
void stub_flash_writer_set_service(stub_flash_writer* writer, void (*service)(void* ctx), void* ctx);
/* Start a range of size bytes at offset (the caller has checked it lies in the flash). */
void stub_flash_writer_begin(stub_flash_writer* writer, uint32_t offset, uint32_t size);
/* Take the range's data from a ring buffer instead of copying it: every put then hands over
 * the next bytes of the ring [ring, ring + size) (size a multiple of the page size, ring
 * word-aligned), which stay there until programmed. The writer programs them straight from
 * the ring, and while the flash is busy erasing it lets them wait rather than wait itself,
 * as long as fewer than size - STUB_FLASH_RING_MARGIN are waiting: the ring's owner must not
 * overwrite its last size - STUB_FLASH_RING_MARGIN bytes, and may hand over at most
 * STUB_FLASH_RING_MARGIN / 2 bytes per put. Only for a range starting on a page boundary
 * (false otherwise: the writer copies, as usual). Call after begin, before any put. */
bool stub_flash_writer_use_ring(stub_flash_writer* writer, const uint8_t* ring, uint32_t size);
/* Bytes left before the range is full. */
uint32_t stub_flash_writer_room(const stub_flash_writer* writer);
/* Add bytes; the caller never gives more than stub_flash_writer_room. Whole stages are
 * programmed; the range's last bytes go out when it is full. */
stub_status stub_flash_writer_put(stub_flash_writer* writer, const stub_hal* hal,
                                  const uint8_t* data, uint32_t len);
/* Program whatever is still staged (a range left unfinished by the host). */
stub_status stub_flash_writer_finish(stub_flash_writer* writer, const stub_hal* hal);
/* With a hal that starts erases without waiting: when the flash is idle and part of the
 * range is still unerased, start erasing the next sector or block of it and return. */
stub_status stub_flash_writer_erase_ahead(stub_flash_writer* writer, const stub_hal* hal);

#ifdef __cplusplus
}
#endif

#endif
