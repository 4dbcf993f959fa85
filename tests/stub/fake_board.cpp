/*
 * Implements every hardware hook of the stub core against in-memory flash, registers and RAM, and
 * provides the host side that frames requests and reads answers. Each hook finds the FakeBoard
 * through hal_.ctx and records what it saw in events and counters such as misaligned_calls,
 * programmed_unerased and writes_while_busy, so tests can check how the core drove the hardware.
 * busy_left is shared by the asynchronous erase and program starts and counted down by flash_busy,
 * while uart_read and flash_write use serviced_since_write to count writes with no read between
 * them. On the host side, send_request SLIP-encodes a packet and feeds it to stub_rx, next_frame
 * decodes the core's output from uart_read_pos on, and command, send_block and the write_* helpers
 * build whole exchanges from those.
 */
#include "stub/fake_board.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "engine/common/bytes.h"

namespace tovask::stubtest {

namespace {

// ctx is always the FakeBoard the constructor stored in hal_.ctx.
FakeBoard& board(void* ctx) { return *static_cast<FakeBoard*>(ctx); }

// The address, the length and the buffer pointer must all be multiples of 4, e.g. address 0x1000
// with length 6 fails.
bool aligned(uint32_t addr, const void* data, uint32_t len) {
    return addr % 4 == 0 && len % 4 == 0 && reinterpret_cast<uintptr_t>(data) % 4 == 0;
}

// Each write is tagged with the baud rate then in effect, so the event list shows whether output
// went out before or after a rate change.
void uart_write(void* ctx, const uint8_t* data, uint32_t len) {
    FakeBoard& b = board(ctx);
    b.uart_out.insert(b.uart_out.end(), data, data + len);
    b.events.push_back("uart@" + std::to_string(b.baud));
}

bool uart_set_baud(void* ctx, uint32_t baud) {
    FakeBoard& b = board(ctx);
    b.baud = baud;
    b.events.push_back("baud " + std::to_string(baud));
    return true;
}

// Misaligned or oversized reads, longer than STUB_READ_CHUNK_SIZE + 4, are counted but still
// served; only reads past the end fail.
bool flash_read(void* ctx, uint32_t addr, uint8_t* out, uint32_t len) {
    FakeBoard& b = board(ctx);
    if (!aligned(addr, out, len) || len > STUB_READ_CHUNK_SIZE + 4) {
        ++b.misaligned_calls;
    }
    if (b.busy_left != 0) {
        ++b.reads_while_busy;
    }
    // The sum is taken in 64 bits: 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 bits and pass the
    // check.
    if (uint64_t{addr} + len > b.flash.size()) {
        return false;
    }
    std::memcpy(out, b.flash.data() + addr, len);
    return true;
}

// True when `at` lies in [addr, addr + len); e.g. at 0x1010, addr 0x1000, len 0x10 gives 0x10 <
// 0x10, false. A zero length never touches.
bool touches(const std::optional<uint32_t>& at, uint32_t addr, uint32_t len) {
    return at && *at >= addr && *at - addr < len;
}

bool flash_write(void* ctx, uint32_t addr, const uint8_t* data, uint32_t len) {
    FakeBoard& b = board(ctx);
    if (!aligned(addr, data, len)) {
        ++b.misaligned_calls;
    }
    // The counters are updated before the fail checks, so a failing write is still counted.
    b.largest_program = std::max(b.largest_program, len);
    // Pages are 256 bytes; e.g. addr 0xF0 with len 0x20 ends at 0x10F on page 1 and counts as
    // crossing.
    if (len != 0 && addr / 256 != (addr + len - 1) / 256) {
        ++b.programs_across_pages;
    }
    if (b.busy_left != 0) {
        ++b.writes_while_busy;
    }
    // The flag is cleared at each write and set by uart_read, so two writes with no read between
    // them count once.
    if (!b.serviced_since_write) {
        ++b.writes_without_service;
    }
    b.serviced_since_write = false;
    if (touches(b.fail_write_at, addr, len)) {
        return false;
    }
    if (uint64_t{addr} + len > b.flash.size()) {
        return false;
    }
    for (uint32_t i = 0; i < len; ++i) {
        // A byte counts when it programs something other than 0xFF over a byte that is not erased.
        if (data[i] != 0xFF && b.flash[addr + i] != 0xFF) {
            ++b.programmed_unerased;
        }
        b.flash[addr + i] &= data[i];  // NOR flash only clears bits
    }
    return true;
}

bool erase(FakeBoard& b, char kind, uint32_t addr, uint32_t size) {
    // The address must be a multiple of the erase size and the range must fit; otherwise it counts
    // as misaligned and fails.
    if (addr % size != 0 || uint64_t{addr} + size > b.flash.size()) {
        ++b.misaligned_calls;
        return false;
    }
    // An injected failure leaves the flash untouched and records no erase.
    if (touches(b.fail_erase_at, addr, size)) {
        return false;
    }
    std::fill_n(b.flash.begin() + addr, size, uint8_t{0xFF});
    b.erases.emplace_back(kind, addr);
    return true;
}

bool flash_erase_sector(void* ctx, uint32_t addr) { return erase(board(ctx), 's', addr, 0x1000); }
bool flash_erase_block(void* ctx, uint32_t addr) { return erase(board(ctx), 'b', addr, 0x10000); }
// A chip erase cannot fail and is logged with address 0.
bool flash_erase_chip(void* ctx) {
    FakeBoard& b = board(ctx);
    std::fill(b.flash.begin(), b.flash.end(), uint8_t{0xFF});
    b.erases.emplace_back('c', 0);
    return true;
}

// Registers live in the peripheral range; anything else is refused like an unmapped address.
bool reg_read(void* ctx, uint32_t addr, uint32_t* value) {
    FakeBoard& b = board(ctx);
    // Unset registers read as 0, because the map's operator[] inserts a default value.
    if (addr < 0x60000000u || addr >= 0x60010000u) {
        return false;
    }
    *value = b.registers[addr];
    return true;
}

bool reg_write(void* ctx, uint32_t addr, uint32_t value) {
    FakeBoard& b = board(ctx);
    if (addr < 0x60000000u || addr >= 0x60010000u) {
        return false;
    }
    b.registers[addr] = value;
    b.events.push_back("reg");
    return true;
}

bool spi_attach(void* ctx, uint32_t pins) {
    board(ctx).attached_pins = pins;
    return true;
}

bool flash_set_geometry(void* ctx, const stub_flash_geometry* geometry) {
    board(ctx).geometry = *geometry;
    return true;
}

// RAM below 0x3FFE8000 is "the stub's own"; loads there are refused.
bool ram_write(void* ctx, uint32_t addr, const uint8_t* data, uint32_t len) {
    FakeBoard& b = board(ctx);
    // The check looks only at the start address; bytes land in a map, so there is no upper limit.
    if (addr < 0x3FFE8000u) {
        return false;
    }
    for (uint32_t i = 0; i < len; ++i) {
        b.ram[addr + i] = data[i];
    }
    return true;
}

void ram_jump(void* ctx, uint32_t entry) {
    FakeBoard& b = board(ctx);
    b.jumped_to = entry;
    b.events.push_back("jump");
}

void delay_us(void* ctx, uint32_t us) { board(ctx).events.push_back("delay " + std::to_string(us)); }

void run_app(void* ctx) {
    FakeBoard& b = board(ctx);
    b.app_started = true;
    b.events.push_back("run app");
}

void stay_in_loader(void* ctx) {
    FakeBoard& b = board(ctx);
    b.stayed_in_loader = true;
    b.events.push_back("stay");
}

// Sets the service flag and runs the hook before serving, so the hook can push bytes that this
// same read returns. It returns at most max bytes, and 0 when the line is empty.
uint32_t uart_read(void* ctx, uint8_t* out, uint32_t max) {
    FakeBoard& b = board(ctx);
    ++b.uart_reads;
    b.serviced_since_write = true;
    if (b.on_uart_read) {
        b.on_uart_read();
    }
    uint32_t n = 0;
    while (n < max && !b.line.empty()) {
        out[n++] = b.line.front();
        b.line.pop_front();
    }
    return n;
}

// A size of 0x10000 is logged as a block erase and any other size as a sector. The erase takes
// effect at once, and the busy count is set only if it succeeded.
bool flash_erase_start(void* ctx, uint32_t addr, uint32_t size) {
    FakeBoard& b = board(ctx);
    if (b.busy_left != 0) {
        ++b.writes_while_busy;
    }
    if (!erase(b, size == 0x10000 ? 'b' : 's', addr, size)) {
        return false;
    }
    b.busy_left = b.busy_polls_per_erase;
    return true;
}

// Goes through flash_write, so every write counter and failure applies, then marks the flash busy.
bool flash_program_start(void* ctx, uint32_t addr, const uint8_t* data, uint32_t len) {
    FakeBoard& b = board(ctx);
    if (!flash_write(ctx, addr, data, len)) {
        return false;
    }
    ++b.programs_started;
    b.busy_left = b.busy_polls_per_program;
    return true;
}

// Each call while busy uses up one poll; with busy_polls_per_erase at 3 the core sees true three
// times, then false.
bool flash_busy(void* ctx) {
    FakeBoard& b = board(ctx);
    if (b.busy_left == 0) {
        return false;
    }
    --b.busy_left;
    return true;
}

}  // namespace

// Without async_erase the erase-start and busy hooks stay null from hal_'s zero initialization.
// The core is then initialized again with the changed hook table.
void FakeBoard::enable_pipeline(bool async_erase) {
    block_buffer.assign(STUB_MAX_BLOCK_SIZE, 0);
    hal_.block_buffer = block_buffer.data();
    hal_.uart_read = uart_read;
    if (async_erase) {
        hal_.flash_erase_start = flash_erase_start;
        hal_.flash_busy = flash_busy;
    }
    stub_init(state_.get(), &hal_);
}

// Hooks set earlier stay in hal_, so this can follow enable_pipeline and keep the pipeline hooks.
void FakeBoard::enable_program_start() {
    hal_.flash_program_start = flash_program_start;
    stub_init(state_.get(), &hal_);
}

// Little-endian packing, e.g. le32(1) is 01 00 00 00.
Bytes le32(uint32_t value) { return pack_u32le({value}); }

Bytes words(std::initializer_list<uint32_t> values) { return pack_u32le(values); }

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

Bytes md5_of(const Bytes& data) {
    // The buffer is sized for any digest, then trimmed to the length returned (16 for MD5).
    Bytes digest(EVP_MAX_MD_SIZE);
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), digest.data(), &len, EVP_md5(), nullptr);
    digest.resize(len);
    return digest;
}

Bytes zlib_compress(const Bytes& data, int level) {
    // compressBound gives the worst-case size; a failure is reported to the test and the buffer is
    // still returned.
    uLongf len = compressBound(static_cast<uLong>(data.size()));
    Bytes out(len);
    if (compress2(out.data(), &len, data.data(), static_cast<uLong>(data.size()), level) != Z_OK) {
        ADD_FAILURE() << "compress2 failed";
    }
    out.resize(len);
    return out;
}

Bytes random_bytes(size_t n, uint32_t seed) {
    // The output is fixed by the seed; each byte is the low 8 bits of one generator draw.
    std::mt19937 rng(seed);
    Bytes out(n);
    for (auto& b : out) {
        b = static_cast<uint8_t>(rng());
    }
    return out;
}

// Words from a small vocabulary with random numbers: long and short matches, some literals.
Bytes compressible_bytes(size_t n, uint32_t seed) {
    static const char* vocabulary[] = {"flash ", "stub ", "0xC0 ", "\xDB\xDB ", "inflate ", "window ", "\n"};
    std::mt19937 rng(seed);
    Bytes out;
    while (out.size() < n) {
        std::string word = vocabulary[rng() % 7];
        // One word in five gets a number from 0 to 999 appended; the result is cut to exactly n
        // bytes.
        if (rng() % 5 == 0) {
            word += std::to_string(rng() % 1000);
        }
        out.insert(out.end(), word.begin(), word.end());
    }
    out.resize(n);
    return out;
}

// Flash starts as 0xA5, not 0xFF, so programming any byte before erasing it counts in
// programmed_unerased. The pipeline and program-start hooks are left out until enabled.
FakeBoard::FakeBoard(uint32_t flash_size) : flash(flash_size, 0xA5), state_(std::make_unique<stub_state>()) {
    hal_.ctx = this;
    hal_.default_flash_size = flash_size;
    hal_.uart_write = uart_write;
    hal_.uart_set_baud = uart_set_baud;
    hal_.flash_read = flash_read;
    hal_.flash_write = flash_write;
    hal_.flash_erase_sector = flash_erase_sector;
    hal_.flash_erase_block = flash_erase_block;
    hal_.flash_erase_chip = flash_erase_chip;
    hal_.reg_read = reg_read;
    hal_.reg_write = reg_write;
    hal_.spi_attach = spi_attach;
    hal_.flash_set_geometry = flash_set_geometry;
    hal_.ram_write = ram_write;
    hal_.ram_jump = ram_jump;
    hal_.delay_us = delay_us;
    hal_.run_app = run_app;
    hal_.stay_in_loader = stay_in_loader;
    stub_init(state_.get(), &hal_);
}

void FakeBoard::receive(const Bytes& bytes) {
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t n = bytes.size() - pos;
        if (split_input) {
            // Chunks of 1 to 700 bytes come from the board's seeded generator, so the same test
            // splits the same way on every run.
            n = std::min<size_t>(n, 1 + random() % 700);
        }
        stub_rx(state_.get(), bytes.data() + pos, static_cast<uint32_t>(n));
        pos += n;
    }
}

void FakeBoard::send_request(uint8_t opcode, const Bytes& data, uint32_t checksum) {
    // Packet: direction, opcode, 16-bit little-endian length, 32-bit checksum, then the data.
    Bytes packet =
        concat({{LOADER_DIRECTION_REQUEST, opcode, uint8_t(data.size()), uint8_t(data.size() >> 8)}, le32(checksum), data});
    receive(slip_encode(packet));
}

void FakeBoard::poll_until_idle() {
    // Stops when stub_poll reports no more work, or after 100000 polls so a core that never idles
    // cannot hang the test.
    for (int i = 0; i < 100000 && stub_poll(state_.get()); ++i) {
    }
}

std::optional<Bytes> FakeBoard::next_frame() {
    // Bytes before a frame's opening delimiter are skipped; an unfinished frame stays unread.
    SlipDecoder decoder;
    // A fresh decoder starts at uart_read_pos each time; the position moves only past a complete
    // frame.
    for (size_t i = uart_read_pos; i < uart_out.size(); ++i) {
        switch (decoder.push(uart_out[i])) {
        case SlipDecoder::Step::packet:
            uart_read_pos = i + 1;
            return decoder.take_packet();
        case SlipDecoder::Step::bad_escape:
            ADD_FAILURE() << "the stub sent a broken SLIP escape at byte " << i;
            break;
        case SlipDecoder::Step::stray_byte:
        case SlipDecoder::Step::more:
            break;
        }
    }
    return std::nullopt;
}

Response FakeBoard::parse_response(const Bytes& frame) {
    Response r;
    // 10 bytes is the smallest answer: an 8-byte header plus the two status bytes.
    if (frame.size() < 10 || frame[0] != 0x01) {
        ADD_FAILURE() << "not a response frame of a stub (" << frame.size() << " bytes)";
        return r;
    }
    r.opcode = frame[1];
    r.value = get_u32le(frame, 4);
    // The length counts everything after the header, status bytes included; e.g. a 10-byte frame
    // carries 2.
    EXPECT_EQ(get_u16le(frame, 2), frame.size() - 8) << "length field";
    r.payload.assign(frame.begin() + 8, frame.end() - 2);
    r.status = frame[frame.size() - 2];
    r.reason = frame[frame.size() - 1];
    return r;
}

uint32_t FakeBoard::block_checksum(const Bytes& data) {
    // XOR of every byte into the seed, so the byte order does not affect the result.
    uint32_t sum = LOADER_CHECKSUM_SEED;
    for (uint8_t b : data) {
        sum ^= b;
    }
    return sum;
}

Response FakeBoard::command(uint8_t opcode, const Bytes& data, uint32_t checksum) {
    // Reads only what the core wrote while taking in the request; no polling happens in between.
    send_request(opcode, data, checksum);
    std::optional<Bytes> frame = next_frame();
    if (!frame) {
        ADD_FAILURE() << "no answer to opcode " << int(opcode);
        return {};
    }
    // A second frame already waiting fails the test, but the first answer is still returned.
    if (next_frame()) {
        ADD_FAILURE() << "more than one answer to opcode " << int(opcode);
    }
    Response r = parse_response(*frame);
    EXPECT_EQ(r.opcode, opcode);
    return r;
}

Response FakeBoard::send_block(uint8_t opcode, const Bytes& data, uint32_t sequence) {
    // Block header: data size, sequence number and two zero words.
    return command(opcode, concat({words({uint32_t(data.size()), sequence, 0, 0}), data}), block_checksum(data));
}

Response FakeBoard::write_plain(uint32_t offset, const Bytes& data, uint32_t block_size) {
    // Rounds up: 0x5000 bytes in 0x4000 blocks makes 2, the second holding 0x1000 bytes padded
    // with 0x3000 bytes of 0xFF. Empty data sends only the begin request.
    uint32_t blocks = uint32_t((data.size() + block_size - 1) / block_size);
    Response r = command(LOADER_OP_FLASH_BEGIN, words({uint32_t(data.size()), blocks, block_size, offset}));
    // The loop stops at the first answer that is not ok, and returns that answer.
    for (uint32_t seq = 0; seq < blocks && r.ok(); ++seq) {
        Bytes block(data.begin() + seq * block_size, data.begin() + std::min<size_t>(data.size(), (seq + 1) * block_size));
        block.resize(block_size, 0xFF);  // the host pads every plain block
        r = send_block(LOADER_OP_FLASH_DATA, block, seq);
    }
    return r;
}

Response FakeBoard::write_deflate(uint32_t offset, const Bytes& data, int level, uint32_t block_size) {
    Bytes stream = zlib_compress(data, level);
    uint32_t blocks = uint32_t((stream.size() + block_size - 1) / block_size);
    // The begin request gives the uncompressed size but the block count of the compressed stream;
    // the last block is not padded.
    Response r = command(LOADER_OP_FLASH_DEFL_BEGIN, words({uint32_t(data.size()), blocks, block_size, offset}));
    for (uint32_t seq = 0; seq < blocks && r.ok(); ++seq) {
        Bytes block(stream.begin() + seq * block_size,
                    stream.begin() + std::min<size_t>(stream.size(), (seq + 1) * block_size));
        r = send_block(LOADER_OP_FLASH_DEFL_DATA, block, seq);
    }
    return r;
}

}  // namespace tovask::stubtest
