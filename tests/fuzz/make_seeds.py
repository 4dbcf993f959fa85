#!/usr/bin/env python3
"""Writes the hand-made part of the fuzz corpus: protocol frames, argument files and settings
files, and small images of each format. The ELF files in the corpus are the compiled sample
programs of tests/image/programs. Usage: make_seeds.py <corpus-dir>"""
import hashlib
import os
import struct
import sys
import zlib

END, ESC = 0xC0, 0xDB


def slip(packet):
    out = bytearray([END])
    for b in packet:
        if b == END:
            out += bytes([ESC, 0xDC])
        elif b == ESC:
            out += bytes([ESC, 0xDD])
        else:
            out.append(b)
    out.append(END)
    return bytes(out)


def response(op, value=0, data=b"", status=b"\0\0"):
    body = data + status
    return bytes([0x01, op]) + struct.pack("<HI", len(body), value) + body


def request(op, data=b"", checksum=0):
    return bytes([0x00, op]) + struct.pack("<HI", len(data), checksum) + data


def words(*values):
    return struct.pack("<%dI" % len(values), *values)


def block_checksum(data):
    c = 0xEF
    for b in data:
        c ^= b
    return c


def block(op, seq, data):
    return request(op, struct.pack("<IIII", len(data), seq, 0, 0) + data, block_checksum(data))


def write(corpus, target, name, content):
    d = os.path.join(corpus, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(content)


def slip_seeds(corpus):
    write(corpus, "slip_decoder", "read_reg_answer", slip(response(0x0A, 0x00062000)))
    write(corpus, "slip_decoder", "greeting_then_sync_answers",
          slip(b"OHAI") + b"".join(slip(response(0x08, 0x20120707)) for _ in range(3)))
    write(corpus, "slip_decoder", "escaped_bytes", slip(bytes([0xC0, 0xDB, 0x01, 0xC0, 0xDB, 0xDB])))
    write(corpus, "slip_decoder", "noise_and_bad_escape",
          b"\x00boot\r\n" + bytes([0xC0, 0x01, 0xDB, 0x42, 0xC0]) + slip(response(0x0A)))
    write(corpus, "slip_decoder", "empty_frames", bytes([0xC0, 0xC0, 0xC0, 0xC0]))


# Connection kinds of the response decoder target (first byte) and its operation numbers.
PLAIN, ESP8266_ROM, ESP32_ROM, ESP8266_STUB, ESP32_STUB = range(5)
OP_READ_REG, OP_WRITE_REG, OP_MD5, OP_READ_FLASH, OP_FLASH_ID, OP_READ_STATUS, OP_DESCRIPTION, OP_MAC, \
    OP_CHIP_ID, OP_FLASH_BEGIN, OP_DEFL_BEGIN, OP_ANY, OP_FEATURES, OP_RUN_STUB = range(14)


def response_seed(kind, operations, answers, trace=False):
    ops = bytes(operations) + bytes(4 - len(operations))
    return bytes([kind | (0x80 if trace else 0)]) + ops + b"".join(slip(a) for a in answers)


def response_seeds(corpus):
    rom32 = b"\0\0\0\0"
    t = "response_decoder"
    write(corpus, t, "esp8266_rom_registers", response_seed(ESP8266_ROM, [OP_READ_REG, OP_MAC, OP_CHIP_ID], [
        response(0x0A, 0x00062000)] + [response(0x0A, v) for v in
                                       (0x12345678, 0x0000A0B1, 0x02C2D3E4, 0xAABBCC00, 0x12345678, 0x0000A0B1)]))
    write(corpus, t, "esp32_rom_md5_and_identity", response_seed(ESP32_ROM, [OP_MD5, OP_DESCRIPTION, OP_MAC], [
        response(0x13, 0, b"0123456789abcdef0123456789abcdef", rom32)] +
        [response(0x0A, v, b"", rom32) for v in (0x15122500, 0, 0x00000100, 0, 0, 0xA0B1C2D3, 0x0000E4F5, 0, 0)],
        trace=True))
    data = bytes(range(1, 2))
    write(corpus, t, "esp32_stub_read_flash", response_seed(ESP32_STUB, [OP_READ_FLASH, OP_MD5 | 0x10], [
        response(0xD2), data, hashlib.md5(data).digest(), response(0x13, 0, hashlib.md5(b"x").digest())]))
    write(corpus, t, "esp8266_stub_begin_and_failure", response_seed(ESP8266_STUB, [
        OP_FLASH_BEGIN | 0x20, OP_DEFL_BEGIN | 0x20, OP_WRITE_REG, OP_READ_STATUS], [
        response(0x02), response(0x10), response(0x09, 0, b"", b"\x01\xC7"), response(0x09)] +
        [response(0x0A, 0) for _ in range(12)]))
    write(corpus, t, "esp32_rom_flash_id", response_seed(ESP32_ROM, [OP_FLASH_ID, OP_FEATURES], [
        response(0x09, 0, b"", rom32) if i % 2 == 0 else response(0x0A, 0x1640EF, b"", rom32) for i in range(40)]))
    # A stub upload: begin, blocks and end of each RAM segment, then the greeting.
    upload = []
    for _ in range(2):
        upload += [response(0x05)] + [response(0x07) for _ in range(24)]
    upload += [response(0x06), b"OHAI"]
    write(corpus, t, "esp8266_rom_stub_upload", response_seed(ESP8266_ROM, [OP_RUN_STUB], upload))
    write(corpus, t, "unrelated_and_short_packets", response_seed(PLAIN, [OP_READ_REG, OP_ANY], [
        response(0x08), bytes([0x01, 0x0A]), b"", request(0x0A), response(0x0A, 7, b"", b"\x01\x05")]))


def stub_seed(frames, options=0x3F, piece=0):
    return bytes([options, piece]) + b"".join(slip(f) for f in frames)


def stub_seeds(corpus):
    t = "stub_requests"
    image = bytes((i * 7) & 0xFF for i in range(0x1000))
    write(corpus, t, "plain_write_and_digest", stub_seed([
        request(0x0B, words(0, 0x40000, 0x10000, 0x1000, 0x100, 0xFFFF)),
        request(0x0D, words(0)),
        request(0x02, words(0x2000, 2, 0x800, 0x10000)),
        block(0x03, 0, image[:0x800]), block(0x03, 1, image[0x800:0x1000]),
        request(0x04, words(1)),
        request(0x13, words(0x10000, 0x1000, 0, 0))]))
    packed = zlib.compress(image * 4, 9)
    write(corpus, t, "compressed_write", stub_seed([
        request(0x10, words(0x4000, 1, 0x4000, 0x20000)),
        block(0x11, 0, packed),
        request(0x12, words(1))], piece=61))
    write(corpus, t, "read_back_with_acks", stub_seed([
        request(0xD2, words(0x1000, 0x2000, 0x1000, 2)), words(0x1000), words(0x2000)]))
    write(corpus, t, "erase_and_registers", stub_seed([
        request(0xD1, words(0x10000, 0x2000)), request(0xD0),
        request(0x09, words(0x60000078, 5, 0xFFFFFFFF, 10)), request(0x0A, words(0x60000078)),
        request(0x0F, words(460800, 115200))], options=0x07))
    write(corpus, t, "ram_download_and_run", stub_seed([
        request(0x05, words(8, 1, 0x1800, 0x3FFE8000)), block(0x07, 0, b"\x01\x02\x03\x04\x05\x06\x07\x08"),
        request(0x06, words(0, 0x3FFE8000)), request(0xD3)]))
    write(corpus, t, "broken_frames", stub_seed([b"\x00", request(0x42), request(0x03, b"\x01\x02")]) +
          bytes([0xC0, 0x00, 0xDB, 0x00, 0xC0]))


def structured(requests, options=0xBF, piece=0):
    """The stub target's request-list form (bit 7 of the first byte): it frames each request
    and fixes data blocks' checksums and length fields itself."""
    out = bytes([options, piece])
    for op, data in requests:
        out += bytes([op]) + struct.pack("<H", len(data)) + data
    return out


def stub_structured_seeds(corpus):
    t = "stub_requests"
    image = bytes((i * 7) & 0xFF for i in range(0x1000))
    packed = zlib.compress(image * 2, 6)
    write(corpus, t, "structured_compressed_write", structured([
        (0x10, words(0x2000, 1, 0x4000, 0x10000)),
        (0x11, struct.pack("<IIII", 0, 0, 0, 0) + packed),
        (0x12, words(1)),
        (0x13, words(0x10000, 0x2000, 0, 0))]))
    fixed = zlib.compress(b"tovask" * 300, 1)
    write(corpus, t, "structured_two_block_compressed_write", structured([
        (0x10, words(1800, 2, 0x40, 0x20000)),
        (0x11, struct.pack("<IIII", 0, 0, 0, 0) + fixed[:0x40]),
        (0x11, struct.pack("<IIII", 0, 1, 0, 0) + fixed[0x40:0x80])], piece=7))
    write(corpus, t, "structured_plain_write", structured([
        (0x02, words(0x1000, 1, 0x1000, 0x3000)),
        (0x03, struct.pack("<IIII", 0, 0, 0, 0) + image),
        (0x04, words(0))]))


def argument_seeds(corpus):
    t = "argument_file"
    write(corpus, t, "write_flash_args", b"--chip esp32 --baud 460800\nwrite_flash 0x1000 boot.bin 0x10000 app.bin\n")
    write(corpus, t, "quotes_and_escapes",
          b"--port '/dev/tty USB0' \"a \\\"quoted\\\" word\" back\\ slash\n\n  'it'\\''s' \"$x\" \\\n")
    write(corpus, t, "unclosed_quote", b"write_flash 0x0 'image.bin\n")


def settings_seeds(corpus):
    t = "settings_file"
    write(corpus, t, "saved_settings", b'{"port": "/dev/ttyUSB0", "baud": 921600, "mode": "dio", "erase": false}')
    write(corpus, t, "null_port_unicode_mode", b'{"port": null, "baud": 115200, "mode": "q\\u00e9o", "erase": true}')
    write(corpus, t, "wrong_types", b'{"port": 3, "baud": "fast", "mode": [], "erase": 1}')
    write(corpus, t, "baud_out_of_range", b'{"port": "x", "baud": 4294967296, "mode": "qio", "erase": false}')


def image_records(segments):
    out = b""
    checksum = 0xEF
    for addr, data in segments:
        out += struct.pack("<II", addr, len(data)) + data
        for b in data:
            checksum ^= b
    return out, checksum


def with_checksum(body, checksum):
    body += bytes(15 - len(body) % 16)
    return body + bytes([checksum])


def image_seeds(corpus):
    t = "firmware_image"
    code = bytes((i * 13 + 5) & 0xFF for i in range(40))
    segments = [(0x40100000, code), (0x3FFE8000, b"\x11\x22\x33\x44\x55\x66\x77\x88")]
    records, checksum = image_records(segments)
    v1 = with_checksum(struct.pack("<BBBBI", 0xE9, 2, 2, 0x20, 0x40100004) + records, checksum)
    write(corpus, t, "esp8266_v1", v1)
    irom = bytes(range(32))
    body = struct.pack("<BBBBI", 0xEA, 4, 2, 0x20, 0x40100004) + struct.pack("<II", 0, len(irom)) + irom
    body = with_checksum(body + struct.pack("<BBBBI", 0xE9, 2, 2, 0x20, 0x40100004) + records, checksum)
    crc = zlib.crc32(body)
    crc = crc ^ 0xFFFFFFFF if crc & 0x80000000 else crc + 1
    write(corpus, t, "esp8266_v2", body + struct.pack("<I", crc))
    ext = bytes([0xEE, 0, 0, 0]) + bytes(11) + b"\x01"
    esp32_segments = [(0x40080000, code), (0x3FFB0000, b"\x01\x00\x00\x00")]
    records, checksum = image_records(esp32_segments)
    body = with_checksum(struct.pack("<BBBBI", 0xE9, 2, 2, 0x20, 0x40080004) + ext + records, checksum)
    write(corpus, t, "esp32_with_digest", body + hashlib.sha256(body).digest())
    ext_no_digest = ext[:-1] + b"\x00"
    body = with_checksum(struct.pack("<BBBBI", 0xE9, 2, 2, 0x20, 0x40080004) + ext_no_digest + records, checksum)
    write(corpus, t, "esp32_without_digest", body)


def main():
    corpus = sys.argv[1]
    slip_seeds(corpus)
    response_seeds(corpus)
    stub_seeds(corpus)
    stub_structured_seeds(corpus)
    argument_seeds(corpus)
    settings_seeds(corpus)
    image_seeds(corpus)


if __name__ == "__main__":
    main()
