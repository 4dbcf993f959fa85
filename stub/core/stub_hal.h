/* Hardware the flasher stub's protocol core drives: one table of functions and a context.
 * The chip firmware fills it with ROM calls and register pokes; the simulated board and the
 * tests fill it with host code. Functions marked optional may be NULL: the command that needs
 * one then answers with STUB_ERR_NOT_SUPPORTED, except where a NULL is said to mean "nothing
 * to do". Required: uart_write, flash_read, flash_write, flash_erase_sector. */
#ifndef TOVASK_STUB_HAL_H
#define TOVASK_STUB_HAL_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The six words of the set-params command, in their wire order. */
typedef struct stub_flash_geometry {
    uint32_t id;
    uint32_t total_size;
    uint32_t block_size;
    uint32_t sector_size;
    uint32_t page_size;
    uint32_t status_mask;
} stub_flash_geometry;

typedef struct stub_hal {
    void* ctx; /* handed back as the first argument of every call */

    /* Flash size in bytes assumed until a set-params command records another. */
    uint32_t default_flash_size;

    /* Queue bytes for the UART. Must accept everything (block or buffer as needed). */
    void (*uart_write)(void* ctx, const uint8_t* data, uint32_t len);
    /* Optional. Switch the UART to a new rate. Called from stub_poll once the answer to the
     * baud change has been queued; must let queued bytes leave at the old rate first. */
    bool (*uart_set_baud)(void* ctx, uint32_t baud);

    /* Flash access. Addresses are absolute flash offsets, always inside the flash size.
     * flash_write programs an erased area; addr, len and the data pointer are multiples of 4.
     * flash_read gets a 4-byte aligned buffer, addr and len; len is at most 4100.
     * Without flash_erase_block the core erases sector by sector; without flash_erase_chip
     * a chip erase goes block by block over the flash size. */
    bool (*flash_read)(void* ctx, uint32_t addr, uint8_t* out, uint32_t len);
    bool (*flash_write)(void* ctx, uint32_t addr, const uint8_t* data, uint32_t len);
    bool (*flash_erase_sector)(void* ctx, uint32_t addr); /* 4 KiB, aligned */
    bool (*flash_erase_block)(void* ctx, uint32_t addr);  /* 64 KiB, aligned; optional */
    bool (*flash_erase_chip)(void* ctx);                  /* optional */

    /* Optional. 32-bit register or memory word access; addr is a multiple of 4.
     * Return false for an address that must not be touched. */
    bool (*reg_read)(void* ctx, uint32_t addr, uint32_t* value);
    bool (*reg_write)(void* ctx, uint32_t addr, uint32_t value);

    /* Optional, NULL: nothing to do. Attach the SPI flash with a pin configuration word (0
     * default pins, 1 HSPI, otherwise five 6-bit GPIO numbers CLK, Q, D, CS, HD from bit 0 up). */
    bool (*spi_attach)(void* ctx, uint32_t pins);
    /* Optional, NULL: nothing to do. Record the flash geometry (the core keeps total_size
     * itself). */
    bool (*flash_set_geometry)(void* ctx, const stub_flash_geometry* geometry);

    /* Optional. RAM download: store bytes at a RAM address (false when the range is not
     * loadable, e.g. it overlaps the stub), and jump to an entry point (called from
     * stub_poll after the answer has been queued; on a chip it does not return). */
    bool (*ram_write)(void* ctx, uint32_t addr, const uint8_t* data, uint32_t len);
    void (*ram_jump)(void* ctx, uint32_t entry);

    /* Optional, NULL: no delay. Busy-wait, for the delay word of a register write. */
    void (*delay_us)(void* ctx, uint32_t us);

    /* Optional, NULL: ignored. Leave the stub and start the application in flash (run-user-code
     * command, which gets no answer). Called from stub_poll. */
    void (*run_app)(void* ctx);
    /* Optional. The host ended flash mode asking for a reboot, which on this system means
     * "stay in the loader": the application must not start. Called from stub_poll after the
     * answer has been queued; when NULL the stub simply keeps serving commands. */
    void (*stay_in_loader)(void* ctx);

    /* Optional; when set it is called instead of uart_set_baud, with the same duty, and also
     * gets the rate the host says the line runs at now (the second word of the baud change),
     * from which a chip can work out its UART clock. */
    bool (*uart_change_baud)(void* ctx, uint32_t baud, uint32_t current_baud);

    /* Optional. uart_read hands over up to max bytes received since the last call (none
     * waiting: 0, at once); the core calls it inside long work (making a read-back packet,
     * a pipelined write) so the UART never overflows. block_buffer, optional and only with
     * uart_read, is a second block buffer (STUB_MAX_BLOCK_SIZE bytes, 4-aligned) for
     * pipelined writes: a data block is answered as soon as it is checked, then written
     * from block_buffer while the next block arrives. */
    uint8_t* block_buffer;
    uint32_t (*uart_read)(void* ctx, uint8_t* out, uint32_t max);

    /* Optional, both or neither: start erasing a 4 KiB sector or a 64 KiB block (size says
     * which; addr aligned to it) and return at once; flash_busy is true while the flash is
     * still busy with it. With them the core erases ahead while it waits for data, and keeps
     * the UART drained while an erase runs. Without them it uses the blocking erases above. */
    bool (*flash_erase_start)(void* ctx, uint32_t addr, uint32_t size);
    bool (*flash_busy)(void* ctx);
    /* Optional, only with flash_busy: start programming len bytes (a multiple of 4, at most
     * STUB_FLASH_PROGRAM_PIECE, within one flash page, from a 4-aligned buffer) into an erased
     * area and return at once; flash_busy is true until the flash is done. With it the core
     * inflates and serves the UART while pages are programmed; without it flash_write, which
     * waits for the flash, programs the same pieces. */
    bool (*flash_program_start)(void* ctx, uint32_t addr, const uint8_t* data, uint32_t len);
} stub_hal;

#ifdef __cplusplus
}
#endif

#endif
