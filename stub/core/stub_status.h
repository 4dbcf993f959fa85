/* Failure reasons, sent as the second status byte of a failed answer (the first is 1). */
#ifndef TOVASK_STUB_STATUS_H
#define TOVASK_STUB_STATUS_H

#ifdef __cplusplus
extern "C" {
#endif

typedef enum stub_status {
    STUB_OK = 0x00,
    STUB_ERR_UNKNOWN_COMMAND = 0xC0,  /* opcode this stub does not serve */
    STUB_ERR_BAD_LENGTH = 0xC1,       /* data length wrong for the command, or header length field disagrees */
    STUB_ERR_BAD_CHECKSUM = 0xC2,     /* checksum field does not match the block's data */
    STUB_ERR_BAD_SEQUENCE = 0xC3,     /* block sequence number out of order, or more blocks than announced */
    STUB_ERR_NOT_STARTED = 0xC4,      /* data block without a begin of the same kind */
    STUB_ERR_OUT_OF_RANGE = 0xC5,     /* address or size outside the flash (or the announced region) */
    STUB_ERR_MISALIGNED = 0xC6,       /* address or size not on the required boundary */
    STUB_ERR_BAD_PARAMETER = 0xC7,    /* a parameter word with an impossible value */
    STUB_ERR_FRAME_TOO_LONG = 0xC8,   /* SLIP frame larger than the receive buffer; dropped */
    STUB_ERR_BAD_FRAME = 0xC9,        /* frame too short for a request header, or not a request */
    STUB_ERR_BAD_ESCAPE = 0xCA,       /* SLIP escape byte followed by something else than DC or DD */
    STUB_ERR_NOT_SUPPORTED = 0xCB,    /* this board does not provide what the command needs */
    STUB_ERR_FLASH_READ = 0xCC,
    STUB_ERR_FLASH_WRITE = 0xCD,
    STUB_ERR_FLASH_ERASE = 0xCE,
    STUB_ERR_REGISTER = 0xCF,         /* register address refused */
    STUB_ERR_RAM_WRITE = 0xD0,        /* RAM range refused */
    STUB_ERR_TOO_MUCH_DATA = 0xD1,    /* more bytes than the begin announced */
    STUB_ERR_INFLATE_HEADER = 0xD2,   /* zlib header invalid */
    STUB_ERR_INFLATE_BLOCK = 0xD3,    /* deflate block header invalid */
    STUB_ERR_INFLATE_CODE = 0xD4,     /* Huffman code lengths invalid */
    STUB_ERR_INFLATE_DATA = 0xD5,     /* invalid symbol or distance */
    STUB_ERR_INFLATE_CHECKSUM = 0xD6, /* Adler-32 of the inflated data does not match */
    STUB_ERR_INFLATE_TRAILING = 0xD7, /* data after the end of the zlib stream */
    STUB_ERR_INFLATE_SHORT = 0xD8     /* stream ended with fewer bytes than announced */
} stub_status;

#ifdef __cplusplus
}
#endif

#endif
