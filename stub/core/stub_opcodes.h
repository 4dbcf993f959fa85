/* Command opcodes the stub serves. */
#ifndef TOVASK_STUB_OPCODES_H
#define TOVASK_STUB_OPCODES_H

#ifdef __cplusplus
extern "C" {
#endif

enum stub_opcode {
    STUB_OP_FLASH_BEGIN = 0x02,
    STUB_OP_FLASH_DATA = 0x03,
    STUB_OP_FLASH_END = 0x04,
    STUB_OP_MEM_BEGIN = 0x05,
    STUB_OP_MEM_END = 0x06,
    STUB_OP_MEM_DATA = 0x07,
    STUB_OP_WRITE_REG = 0x09,
    STUB_OP_READ_REG = 0x0A,
    STUB_OP_SPI_SET_PARAMS = 0x0B,
    STUB_OP_SPI_ATTACH = 0x0D,
    STUB_OP_CHANGE_BAUDRATE = 0x0F,
    STUB_OP_FLASH_DEFL_BEGIN = 0x10,
    STUB_OP_FLASH_DEFL_DATA = 0x11,
    STUB_OP_FLASH_DEFL_END = 0x12,
    STUB_OP_SPI_FLASH_MD5 = 0x13,
    STUB_OP_ERASE_FLASH = 0xD0,
    STUB_OP_ERASE_REGION = 0xD1,
    /* Served by stub_cmd_read_flash; the packets then follow unrequested, paced by the host's
       acknowledgements, and end with an MD5 frame. */
    STUB_OP_READ_FLASH = 0xD2,
    /* Served by stub_cmd_run_user_code, which sends no answer. */
    STUB_OP_RUN_USER_CODE = 0xD3
};

#ifdef __cplusplus
}
#endif

#endif
