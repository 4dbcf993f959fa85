/*
 * Turns one unescaped frame into a request and sends its single response packet. run_request
 * checks the packet header, finds the opcode in the command table and checks the data length
 * against both the declared length and the table's bounds before calling the handler.
 * stub_take_block is the shared check that the data commands use on their blocks. A failure left
 * over from earlier pipelined block work is answered in place of running the frame. A reply the
 * handler marked silent, having already answered, sends nothing.
 */
#include "stub/core/stub_dispatch.h"

#include "stub/core/stub_bytes.h"
#include "stub/core/stub_commands.h"
#include "stub/core/stub_slip_out.h"

/* Data length a command's request must have: exactly min when max equals it. */
typedef struct command_entry {
    uint8_t opcode;
    uint16_t min_len;
    uint16_t max_len;
    stub_handler handler;
} command_entry;

#define BLOCK_MIN LOADER_BLOCK_HEADER_SIZE
#define BLOCK_MAX (LOADER_BLOCK_HEADER_SIZE + STUB_MAX_BLOCK_SIZE)

/* Found by a linear scan, so the first entry with a given opcode wins. Data commands accept a bare
   block header up to one full block. Both end commands share one handler. */
static const command_entry commands[] = {
    {LOADER_OP_FLASH_BEGIN, 16, 16, stub_cmd_flash_begin},
    {LOADER_OP_FLASH_DATA, BLOCK_MIN, BLOCK_MAX, stub_cmd_flash_data},
    {LOADER_OP_FLASH_END, 4, 4, stub_cmd_flash_end},
    {LOADER_OP_MEM_BEGIN, 16, 16, stub_cmd_mem_begin},
    {LOADER_OP_MEM_END, 8, 8, stub_cmd_mem_end},
    {LOADER_OP_MEM_DATA, BLOCK_MIN, BLOCK_MAX, stub_cmd_mem_data},
    {LOADER_OP_WRITE_REG, 16, 16, stub_cmd_write_reg},
    {LOADER_OP_READ_REG, 4, 4, stub_cmd_read_reg},
    {LOADER_OP_SPI_SET_PARAMS, 24, 24, stub_cmd_set_params},
    {LOADER_OP_SPI_ATTACH, 4, 8, stub_cmd_spi_attach},
    {LOADER_OP_CHANGE_BAUDRATE, 8, 8, stub_cmd_change_baud},
    {LOADER_OP_FLASH_DEFL_BEGIN, 16, 16, stub_cmd_deflate_begin},
    {LOADER_OP_FLASH_DEFL_DATA, BLOCK_MIN, BLOCK_MAX, stub_cmd_deflate_data},
    {LOADER_OP_FLASH_DEFL_END, 4, 4, stub_cmd_flash_end},
    {LOADER_OP_SPI_FLASH_MD5, 16, 16, stub_cmd_flash_md5},
    {LOADER_OP_ERASE_FLASH, 0, 0, stub_cmd_erase_flash},
    {LOADER_OP_ERASE_REGION, 8, 8, stub_cmd_erase_region},
    {LOADER_OP_READ_FLASH, 16, 16, stub_cmd_read_flash},
    {LOADER_OP_RUN_USER_CODE, 0, 0, stub_cmd_run_user_code},
    {LOADER_OP_SPI_FLASH_SECTOR_MD5, 8, 8, stub_cmd_sector_md5},
};

/* Reads the index-th little-endian 32-bit word of the data. The length bounds in the table
   guarantee the word exists; for example, index 3 needs the 16 bytes that the begin commands
   require. */
uint32_t stub_word(const stub_request* request, uint32_t index) {
    return stub_le32(request->data + 4u * index);
}

stub_status stub_take_block(stub_state* state, const stub_request* request, stub_transfer kind,
                            stub_block* block) {
    if (state->transfer != kind) {
        return STUB_ERR_NOT_STARTED;
    }
    uint32_t len = stub_word(request, 0);
    uint32_t sequence = stub_word(request, 1);
    /* The subtraction cannot wrap because every block command has at least the header. The
       declared block length must match exactly the bytes that follow and must not exceed the block
       size agreed at begin. */
    if (len != request->len - LOADER_BLOCK_HEADER_SIZE || len > state->block_size) {
        return STUB_ERR_BAD_LENGTH;
    }
    const uint8_t* data = request->data + LOADER_BLOCK_HEADER_SIZE;
    /* The checksum is an XOR of the block's data bytes only, starting from the seed, and is
       compared with the packet header's checksum word. */
    uint32_t checksum = LOADER_CHECKSUM_SEED;
    for (uint32_t i = 0; i < len; ++i) {
        checksum ^= data[i];
    }
    if (checksum != request->checksum) {
        return STUB_ERR_BAD_CHECKSUM;
    }
    /* Any rejection returns before next_sequence advances, so the host can resend the same block.
       A sequence at or past the announced block count is refused. */
    if (sequence != state->next_sequence || sequence >= state->blocks_expected) {
        return STUB_ERR_BAD_SEQUENCE;
    }
    ++state->next_sequence;
    block->data = data;
    block->len = len;
    return STUB_OK;
}

static void respond(stub_state* state, uint8_t opcode, const stub_reply* reply, stub_status status) {
    uint8_t header[LOADER_PACKET_HEADER_SIZE];
    /* On failure, reply data and value are dropped, so the length field covers only the two status
       bytes. */
    uint32_t payload = status == STUB_OK ? reply->len : 0u;
    uint8_t tail[LOADER_STUB_STATUS_SIZE] = {(uint8_t)(status == STUB_OK ? LOADER_STATUS_SUCCESS : LOADER_STATUS_FAILURE),
                                             (uint8_t)status};
    header[0] = LOADER_DIRECTION_RESPONSE;
    header[1] = opcode;
    stub_put_le16(header + 2, (uint16_t)(payload + sizeof tail));
    stub_put_le32(header + 4, status == STUB_OK ? reply->value : 0u);
    stub_slip_out out;
    stub_slip_begin(&out, state->hal);
    stub_slip_part(&out, header, sizeof header);
    stub_slip_part(&out, reply->data, payload);
    stub_slip_part(&out, tail, sizeof tail);
    stub_slip_end(&out);
}

void stub_answer_ok(stub_state* state, uint8_t opcode) {
    stub_reply reply = {0, 0, false, {0}};
    respond(state, opcode, &reply, STUB_OK);
}

void stub_answer_failure(stub_state* state, uint8_t opcode, stub_status status) {
    stub_reply reply = {0, 0, false, {0}};
    respond(state, opcode, &reply, status);
}

static const command_entry* find_command(uint8_t opcode) {
    for (uint32_t i = 0; i < sizeof commands / sizeof commands[0]; ++i) {
        if (commands[i].opcode == opcode) {
            return &commands[i];
        }
    }
    return 0;
}

static stub_status run_request(stub_state* state, const uint8_t* frame, uint32_t len,
                               stub_reply* reply) {
    /* Opcode lookup and the declared-length check both need the full header. */
    if (len < LOADER_PACKET_HEADER_SIZE || frame[0] != LOADER_DIRECTION_REQUEST) {
        return STUB_ERR_BAD_FRAME;
    }
    stub_request request;
    request.opcode = frame[1];
    request.checksum = stub_le32(frame + 4);
    request.data = frame + LOADER_PACKET_HEADER_SIZE;
    request.len = len - LOADER_PACKET_HEADER_SIZE;
    const command_entry* command = find_command(request.opcode);
    if (command == 0) {
        return STUB_ERR_UNKNOWN_COMMAND;
    }
    /* Bytes 2–3 of the header give the declared data length, little-endian. */
    uint32_t declared = (uint32_t)frame[2] | ((uint32_t)frame[3] << 8);
    if (declared != request.len || request.len < command->min_len || request.len > command->max_len) {
        return STUB_ERR_BAD_LENGTH;
    }
    return command->handler(state, &request, reply);
}

void stub_dispatch_frame(stub_state* state, const uint8_t* frame, uint32_t len) {
    stub_reply reply = {0, 0, false, {0}};
    stub_status status;
    /* The frame itself is not executed in this case; the host gets the earlier failure under this
       frame's opcode. */
    if (state->deferred_status != STUB_OK) {
        /* The work on an earlier, already answered block failed: this answer reports it. */
        status = (stub_status)state->deferred_status;
        state->deferred_status = STUB_OK;
    } else {
        status = run_request(state, frame, len, &reply);
    }
    if (status == STUB_OK && reply.silent) {
        return;
    }
    /* A frame too short to hold an opcode is answered with opcode 0. */
    respond(state, len >= 2u ? frame[1] : 0u, &reply, status);
}
