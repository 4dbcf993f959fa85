/* Internal to the core: how a decoded request reaches its handler, and the handlers. */
#ifndef TOVASK_STUB_COMMANDS_H
#define TOVASK_STUB_COMMANDS_H

#include <stdbool.h>
#include <stdint.h>

#include "stub/core/stub_core.h"

typedef struct stub_request {
    uint8_t opcode;
    uint32_t checksum;
    const uint8_t* data;
    uint32_t len;
} stub_request;

#define STUB_REPLY_MAX 16u

typedef struct stub_reply {
    uint32_t value;
    uint32_t len;
    bool silent; /* the command gets no answer at all */
    uint8_t data[STUB_REPLY_MAX];
} stub_reply;

typedef stub_status (*stub_handler)(stub_state* state, const stub_request* request, stub_reply* reply);

/* A data block of a transfer: 16-byte header (length, sequence, 0, 0) and the data. */
typedef struct stub_block {
    const uint8_t* data;
    uint32_t len;
} stub_block;

/* Check a data block against the transfer in progress and take its sequence number. */
stub_status stub_take_block(stub_state* state, const stub_request* request, stub_transfer kind,
                            stub_block* block);
/* Word i of the request data (the caller has checked the length). */
uint32_t stub_word(const stub_request* request, uint32_t index);
/* Read len bytes (at most STUB_READ_CHUNK_SIZE) of flash at addr into the chunk buffer,
 * widened to whole words; *bytes points at the first requested byte. */
stub_status stub_read_flash(stub_state* state, uint32_t addr, uint32_t len, const uint8_t** bytes);
/* Whether [addr, addr + len) lies in the flash. */
bool stub_in_flash(const stub_state* state, uint32_t addr, uint32_t len);
/* Close a flash transfer in progress, programming what it left staged. */
stub_status stub_end_transfer(stub_state* state);

stub_status stub_cmd_flash_begin(stub_state*, const stub_request*, stub_reply*);
stub_status stub_cmd_flash_data(stub_state*, const stub_request*, stub_reply*);
stub_status stub_cmd_flash_end(stub_state*, const stub_request*, stub_reply*);
stub_status stub_cmd_deflate_begin(stub_state*, const stub_request*, stub_reply*);
stub_status stub_cmd_deflate_data(stub_state*, const stub_request*, stub_reply*);
stub_status stub_cmd_flash_md5(stub_state*, const stub_request*, stub_reply*);
stub_status stub_cmd_erase_flash(stub_state*, const stub_request*, stub_reply*);
stub_status stub_cmd_erase_region(stub_state*, const stub_request*, stub_reply*);
stub_status stub_cmd_set_params(stub_state*, const stub_request*, stub_reply*);
stub_status stub_cmd_spi_attach(stub_state*, const stub_request*, stub_reply*);
stub_status stub_cmd_read_flash(stub_state*, const stub_request*, stub_reply*);
stub_status stub_cmd_mem_begin(stub_state*, const stub_request*, stub_reply*);
stub_status stub_cmd_mem_data(stub_state*, const stub_request*, stub_reply*);
stub_status stub_cmd_mem_end(stub_state*, const stub_request*, stub_reply*);
stub_status stub_cmd_read_reg(stub_state*, const stub_request*, stub_reply*);
stub_status stub_cmd_write_reg(stub_state*, const stub_request*, stub_reply*);
stub_status stub_cmd_change_baud(stub_state*, const stub_request*, stub_reply*);
stub_status stub_cmd_run_user_code(stub_state*, const stub_request*, stub_reply*);
/* Answered before its digest frames: it sends its own answer and leaves reply silent. */
stub_status stub_cmd_sector_md5(stub_state*, const stub_request*, stub_reply*);

/* Read-back stream: an acknowledgement frame arrived; send what the window allows. */
void stub_read_stream_ack(stub_state* state, uint32_t received);
bool stub_read_stream_poll(stub_state* state);

#endif
