/* Sector digests: the MD5 of every 4 KiB sector of a range, so the host can tell which
 * sectors already hold what it is about to write. One request; the answer goes first and the
 * digests follow in frames of their own while the rest is still being hashed, so the line
 * carries them while the chip reads on. */
#include "stub/core/stub_commands.h"

#include "stub/core/stub_bytes.h"
#include "stub/core/stub_slip_out.h"

#define SECTOR LOADER_SECTOR_MD5_SECTOR_SIZE
#define DIGEST LOADER_SECTOR_MD5_DIGEST_SIZE
#define PER_FRAME LOADER_SECTOR_MD5_PER_FRAME

static stub_status sector_md5(stub_state* state, uint32_t addr, uint8_t digest[DIGEST]) {
    const uint8_t* bytes;
    stub_status status = stub_read_flash(state, addr, SECTOR, &bytes);
    if (status != STUB_OK) {
        return status;
    }
    stub_md5 md5;
    stub_md5_init(&md5);
    stub_md5_update(&md5, bytes, SECTOR);
    stub_md5_final(&md5, digest);
    return STUB_OK;
}

static void send_answer(stub_state* state, uint32_t sectors) {
    uint8_t packet[LOADER_PACKET_HEADER_SIZE + LOADER_STUB_STATUS_SIZE];
    packet[0] = LOADER_DIRECTION_RESPONSE;
    packet[1] = LOADER_OP_SPI_FLASH_SECTOR_MD5;
    stub_put_le16(packet + 2, LOADER_STUB_STATUS_SIZE);
    stub_put_le32(packet + 4, sectors);
    packet[8] = LOADER_STATUS_SUCCESS;
    packet[9] = STUB_OK;
    stub_slip_send(state->hal, packet, sizeof packet);
}

stub_status stub_cmd_sector_md5(stub_state* state, const stub_request* request, stub_reply* reply) {
    uint32_t offset = stub_word(request, 0);
    uint32_t size = stub_word(request, 1);
    if ((offset | size) & (SECTOR - 1u)) {
        return STUB_ERR_MISALIGNED;
    }
    if (!stub_in_flash(state, offset, size)) {
        return STUB_ERR_OUT_OF_RANGE;
    }
    uint32_t sectors = size / SECTOR;
    if (sectors > LOADER_SECTOR_MD5_MAX_SECTORS) {
        return STUB_ERR_BAD_PARAMETER;
    }
    /* Bytes a transfer left staged belong to the flash the host asks about. */
    stub_status status = stub_end_transfer(state);
    if (status != STUB_OK) {
        return status;
    }
    send_answer(state, sectors);
    reply->silent = true;

    uint8_t frame[PER_FRAME * DIGEST];
    uint32_t fill = 0;
    for (uint32_t i = 0; i < sectors; ++i) {
        status = sector_md5(state, offset + i * SECTOR, frame + fill * DIGEST);
        if (status != STUB_OK) {
            uint8_t failure[LOADER_STUB_STATUS_SIZE] = {LOADER_STATUS_FAILURE, (uint8_t)status};
            stub_slip_send(state->hal, failure, sizeof failure);
            return STUB_OK;
        }
        if (++fill == PER_FRAME || i + 1u == sectors) {
            stub_slip_send(state->hal, frame, fill * DIGEST);
            fill = 0;
        }
    }
    return STUB_OK;
}
