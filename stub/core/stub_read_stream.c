/* Streamed read-back: packets of flash ahead of the host's acknowledgements (each a running
 * byte count), and once all are acknowledged a frame with the MD5 of everything sent. */
#include "stub/core/stub_commands.h"

#include "stub/core/stub_slip_out.h"

/* Bytes hashed between two looks at the UART. */
#define READ_PIECE 1024u

stub_status stub_cmd_read_flash(stub_state* state, const stub_request* request, stub_reply* reply) {
    (void)reply;
    uint32_t offset = stub_word(request, 0);
    uint32_t length = stub_word(request, 1);
    uint32_t packet_size = stub_word(request, 2);
    uint32_t max_unacked = stub_word(request, 3);
    if (packet_size == 0 || packet_size > STUB_READ_CHUNK_SIZE || max_unacked == 0) {
        return STUB_ERR_BAD_PARAMETER;
    }
    if (!stub_in_flash(state, offset, length)) {
        return STUB_ERR_OUT_OF_RANGE;
    }
    stub_read_stream* read = &state->read;
    read->active = true;
    read->address = offset;
    read->length = length;
    read->packet_size = packet_size;
    read->max_unacked = max_unacked < STUB_MAX_UNACKED ? max_unacked : STUB_MAX_UNACKED;
    read->sent = 0;
    read->acked = 0;
    stub_md5_init(&read->md5);
    return STUB_OK;
}

void stub_read_stream_ack(stub_state* state, uint32_t received) {
    stub_read_stream* read = &state->read;
    /* A count beyond what was sent cannot be right; an older count changes nothing. */
    if (received <= read->sent && received > read->acked) {
        read->acked = received;
    }
}

bool stub_read_stream_poll(stub_state* state) {
    stub_read_stream* read = &state->read;
    if (read->sent < read->length) {
        uint32_t in_flight = read->sent - read->acked;
        /* in_flight / packet_size >= max_unacked, without a division: both factors are small
         * (packet_size <= 4096, max_unacked <= 64), so the product cannot overflow. */
        if (in_flight >= read->max_unacked * read->packet_size) {
            return false;
        }
        uint32_t left = read->length - read->sent;
        uint32_t len = left < read->packet_size ? left : read->packet_size;
        const uint8_t* bytes;
        /* Making a packet takes a while (flash read, digest): keep the UART drained meanwhile,
         * taking acknowledgements and holding anything else. */
        state->working = true;
        stub_status status = stub_read_flash(state, read->address, len, &bytes);
        for (uint32_t done = 0; status == STUB_OK && done < len; done += READ_PIECE) {
            uint32_t piece = len - done < READ_PIECE ? len - done : READ_PIECE;
            stub_md5_update(&read->md5, bytes + done, piece);
            stub_service(state);
        }
        state->working = false;
        if (status != STUB_OK) {
            read->active = false; /* the range was checked: only a failing flash gets here */
            return true;
        }
        stub_slip_send(state->hal, bytes, len);
        read->address += len;
        read->sent += len;
        return true;
    }
    if (read->acked < read->length) {
        return false;
    }
    uint8_t digest[STUB_MD5_DIGEST_SIZE];
    stub_md5_final(&read->md5, digest);
    stub_slip_send(state->hal, digest, sizeof digest);
    read->active = false;
    return true;
}
