/* The loader protocol as it travels on the serial line: SLIP bytes, packet layout, opcodes,
 * the SYNC pattern and the status codes of the chips' ROM loaders and of our flasher stub.
 * Both ends include it: the engine (C++20) and the stub's protocol core (freestanding C11),
 * so it is plain C and needs nothing but <stdint.h>. Sizes and single bytes are unsigned
 * macros; sets of codes are enums. */
#ifndef TOVASK_LOADER_PROTOCOL_H
#define TOVASK_LOADER_PROTOCOL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* SLIP framing (RFC 1055): every packet travels as END, the escaped packet, END. */
#define LOADER_SLIP_END 0xC0u
#define LOADER_SLIP_ESC 0xDBu
#define LOADER_SLIP_ESC_END 0xDCu /* ESC ESC_END stands for an END inside a packet */
#define LOADER_SLIP_ESC_ESC 0xDDu /* ESC ESC_ESC stands for an ESC inside a packet */

/* Packet header, little-endian: direction, opcode, 16-bit data length, then a 32-bit word
 * (the block checksum in a request, the value in a response), then the data. */
#define LOADER_DIRECTION_REQUEST 0x00u
#define LOADER_DIRECTION_RESPONSE 0x01u
#define LOADER_PACKET_HEADER_SIZE 8u
#define LOADER_MAX_DATA_LENGTH 0xFFFFu
/* Data blocks (RAM and flash, plain and compressed) start with length, sequence and two
 * zero words; the request's checksum word is the XOR of the block's data into this seed. */
#define LOADER_BLOCK_HEADER_SIZE 16u
#define LOADER_CHECKSUM_SEED 0xEFu

/* Response data ends with status bytes; the first is 0 on success and 1 on failure, the
 * second then says why (loader_rom_error or stub_status). The stub always sends two; the
 * ROM loaders send two (ESP8266) or four (ESP32). */
#define LOADER_STATUS_SUCCESS 0x00u
#define LOADER_STATUS_FAILURE 0x01u
#define LOADER_STUB_STATUS_SIZE 2u

/* SYNC request data: these four bytes, then 32 bytes of 0x55, whose edges let the ROM
 * loader measure the host's baud rate. */
#define LOADER_SYNC_LEAD 0x07u, 0x07u, 0x12u, 0x20u
#define LOADER_SYNC_LEAD_SIZE 4u
#define LOADER_SYNC_FILL 0x55u
#define LOADER_SYNC_FILL_SIZE 32u
#define LOADER_SYNC_SIZE (LOADER_SYNC_LEAD_SIZE + LOADER_SYNC_FILL_SIZE)

/* The one frame the stub sends unasked, when it starts. */
#define LOADER_STUB_GREETING "OHAI"
#define LOADER_STUB_GREETING_SIZE 4u

enum loader_opcode {
    LOADER_OP_FLASH_BEGIN = 0x02,
    LOADER_OP_FLASH_DATA = 0x03,
    LOADER_OP_FLASH_END = 0x04,
    LOADER_OP_MEM_BEGIN = 0x05,
    LOADER_OP_MEM_END = 0x06,
    LOADER_OP_MEM_DATA = 0x07,
    LOADER_OP_SYNC = 0x08,
    LOADER_OP_WRITE_REG = 0x09,
    LOADER_OP_READ_REG = 0x0A,
    LOADER_OP_SPI_SET_PARAMS = 0x0B,
    LOADER_OP_SPI_ATTACH = 0x0D,
    LOADER_OP_CHANGE_BAUDRATE = 0x0F,
    LOADER_OP_FLASH_DEFL_BEGIN = 0x10,
    LOADER_OP_FLASH_DEFL_DATA = 0x11,
    LOADER_OP_FLASH_DEFL_END = 0x12,
    LOADER_OP_SPI_FLASH_MD5 = 0x13,
    LOADER_OP_GET_SECURITY_INFO = 0x14, /* ESP32-C3 ROM; the older ROMs refuse it */
    /* served by the stub only */
    LOADER_OP_ERASE_FLASH = 0xD0,
    LOADER_OP_ERASE_REGION = 0xD1,
    LOADER_OP_READ_FLASH = 0xD2,
    LOADER_OP_RUN_USER_CODE = 0xD3,
    LOADER_OP_SPI_FLASH_SECTOR_MD5 = 0xD4
};

/* Sector digests (LOADER_OP_SPI_FLASH_SECTOR_MD5, data: offset, size). The range is whole
 * 4 KiB sectors, at most LOADER_SECTOR_MD5_MAX_SECTORS of them. The answer (value: the
 * sector count) comes first, then frames of raw 16-byte MD5 digests in address order,
 * LOADER_SECTOR_MD5_PER_FRAME to a frame (fewer in the last). A flash read that fails part
 * way sends, in place of the next digest frame, the 2-byte frame: 1 and the stub's status
 * code, and ends the stream. */
#define LOADER_SECTOR_MD5_SECTOR_SIZE 4096u
#define LOADER_SECTOR_MD5_PER_FRAME 16u
#define LOADER_SECTOR_MD5_MAX_SECTORS 4096u
#define LOADER_SECTOR_MD5_DIGEST_SIZE 16u

/* Second status byte of a failed answer from a ROM loader. */
enum loader_rom_error {
    LOADER_ROM_INVALID_MESSAGE = 0x05, /* unknown command, wrong data length, malformed fields */
    LOADER_ROM_FAILED = 0x06,          /* understood, but cannot be carried out now */
    LOADER_ROM_BAD_CHECKSUM = 0x07,    /* data block whose checksum does not match */
    LOADER_ROM_FLASH_WRITE = 0x08,
    LOADER_ROM_FLASH_READ = 0x09,
    LOADER_ROM_FLASH_READ_LENGTH = 0x0A,
    LOADER_ROM_DEFLATE = 0x0B /* compressed data that does not inflate */
};

/* Second status byte of a failed answer from our stub (0 with a successful one). Its codes
 * start at 0xC0, clear of the ROM loaders' codes. */
typedef enum stub_status {
    STUB_OK = 0x00,
    STUB_ERR_UNKNOWN_COMMAND = 0xC0,
    STUB_ERR_BAD_LENGTH = 0xC1,
    STUB_ERR_BAD_CHECKSUM = 0xC2,
    STUB_ERR_BAD_SEQUENCE = 0xC3,
    STUB_ERR_NOT_STARTED = 0xC4,
    STUB_ERR_OUT_OF_RANGE = 0xC5,
    STUB_ERR_MISALIGNED = 0xC6,
    STUB_ERR_BAD_PARAMETER = 0xC7,
    STUB_ERR_FRAME_TOO_LONG = 0xC8,
    STUB_ERR_BAD_FRAME = 0xC9,
    STUB_ERR_BAD_ESCAPE = 0xCA,
    STUB_ERR_NOT_SUPPORTED = 0xCB,
    STUB_ERR_FLASH_READ = 0xCC,
    STUB_ERR_FLASH_WRITE = 0xCD,
    STUB_ERR_FLASH_ERASE = 0xCE,
    STUB_ERR_REGISTER = 0xCF,
    STUB_ERR_RAM_WRITE = 0xD0,
    STUB_ERR_TOO_MUCH_DATA = 0xD1,
    STUB_ERR_INFLATE_HEADER = 0xD2,
    STUB_ERR_INFLATE_BLOCK = 0xD3,
    STUB_ERR_INFLATE_CODE = 0xD4,
    STUB_ERR_INFLATE_DATA = 0xD5,
    STUB_ERR_INFLATE_CHECKSUM = 0xD6,
    STUB_ERR_INFLATE_TRAILING = 0xD7,
    STUB_ERR_INFLATE_SHORT = 0xD8
} stub_status;

/* What a stub failure code means, in words for an error message; 0 for a code the stub
 * never sends. Unused functions cost the stub's firmware nothing. */
static inline const char* stub_status_text(uint8_t code) {
    switch (code) {
    case STUB_ERR_UNKNOWN_COMMAND: return "command not served by the stub";
    case STUB_ERR_BAD_LENGTH: return "data length wrong for the command, or disagreeing with the header";
    case STUB_ERR_BAD_CHECKSUM: return "checksum does not match the block's data";
    case STUB_ERR_BAD_SEQUENCE: return "block sequence number out of order, or more blocks than announced";
    case STUB_ERR_NOT_STARTED: return "data block without a begin of the same kind";
    case STUB_ERR_OUT_OF_RANGE: return "address or size outside the flash or the announced region";
    case STUB_ERR_MISALIGNED: return "address or size not on the required boundary";
    case STUB_ERR_BAD_PARAMETER: return "a parameter with an impossible value";
    case STUB_ERR_FRAME_TOO_LONG: return "frame larger than the stub's receive buffer";
    case STUB_ERR_BAD_FRAME: return "frame too short for a request header, or not a request";
    case STUB_ERR_BAD_ESCAPE: return "broken SLIP escape in the frame";
    case STUB_ERR_NOT_SUPPORTED: return "the board does not provide what the command needs";
    case STUB_ERR_FLASH_READ: return "flash read failed";
    case STUB_ERR_FLASH_WRITE: return "flash write failed";
    case STUB_ERR_FLASH_ERASE: return "flash erase failed";
    case STUB_ERR_REGISTER: return "register address refused";
    case STUB_ERR_RAM_WRITE: return "RAM range refused";
    case STUB_ERR_TOO_MUCH_DATA: return "more data than the begin announced";
    case STUB_ERR_INFLATE_HEADER: return "invalid zlib header";
    case STUB_ERR_INFLATE_BLOCK: return "invalid deflate block header";
    case STUB_ERR_INFLATE_CODE: return "invalid Huffman code lengths";
    case STUB_ERR_INFLATE_DATA: return "invalid symbol or distance in the compressed data";
    case STUB_ERR_INFLATE_CHECKSUM: return "Adler-32 of the inflated data does not match";
    case STUB_ERR_INFLATE_TRAILING: return "data after the end of the zlib stream";
    case STUB_ERR_INFLATE_SHORT: return "compressed data ended before the announced size";
    default: return 0;
    }
}

#ifdef __cplusplus
}
#endif

#endif
