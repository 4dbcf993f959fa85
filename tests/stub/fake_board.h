// An in-memory board behind the stub core's hardware interface, and a host side that speaks
// to the core in SLIP frames, for the protocol tests.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/loader/slip.h"
#include "stub/core/stub_core.h"

namespace tovask::stubtest {

using Bytes = std::vector<uint8_t>;

using tovask::SlipDecoder;
// The host's SLIP encoder, taking braced byte lists too.
inline Bytes slip_encode(const Bytes& packet) { return tovask::slip_encode(packet); }
Bytes le32(uint32_t value);
Bytes words(std::initializer_list<uint32_t> values);
Bytes concat(std::initializer_list<Bytes> parts);
Bytes md5_of(const Bytes& data);
Bytes zlib_compress(const Bytes& data, int level);
Bytes random_bytes(size_t n, uint32_t seed);
Bytes compressible_bytes(size_t n, uint32_t seed);

struct Response {
    uint8_t opcode = 0;
    uint32_t value = 0;
    Bytes payload;  // data without the status bytes
    uint8_t status = 0xFF;
    uint8_t reason = 0xFF;
    bool ok() const { return status == 0 && reason == 0; }
};

class FakeBoard {
public:
    static constexpr uint32_t kFlashSize = 4u * 1024 * 1024;

    explicit FakeBoard(uint32_t flash_size = kFlashSize);

    // Feed raw bytes to the core, cut into pieces at random points when split is on.
    void receive(const Bytes& bytes);
    // Send one request packet as a frame and run the core until it is idle or waiting.
    void send_request(uint8_t opcode, const Bytes& data, uint32_t checksum = 0);
    void poll_until_idle();
    // The next complete frame the core sent, if any.
    std::optional<Bytes> next_frame();
    // Send a request and return the one answer it got (fails the test if not exactly one).
    Response command(uint8_t opcode, const Bytes& data, uint32_t checksum = 0);
    static Response parse_response(const Bytes& frame);
    static uint32_t block_checksum(const Bytes& data);
    // One data block (16-byte header and the data) with its checksum.
    Response send_block(uint8_t opcode, const Bytes& data, uint32_t sequence);
    // A whole transfer as a host does it; returns the first failed answer, or the last one.
    Response write_plain(uint32_t offset, const Bytes& data, uint32_t block_size = 0x4000);
    Response write_deflate(uint32_t offset, const Bytes& data, int level = 9, uint32_t block_size = 0x4000);

    // Pipelined writes: a second block buffer and a UART the core reads from itself (serving
    // `line`, the bytes on their way); with async_erase also erases that run on while the
    // core polls (each takes busy_polls_per_erase polls of flash_busy).
    void enable_pipeline(bool async_erase);
    // Page programs that run on while the core polls too (busy_polls_per_program polls each).
    void enable_program_start();
    uint32_t busy_polls_per_program = 2;
    uint32_t programs_started = 0;
    uint32_t largest_program = 0;      // bytes of the largest single program call
    uint32_t programs_across_pages = 0;
    uint32_t reads_while_busy = 0;     // flash reads while a program or erase still ran
    std::deque<uint8_t> line;
    std::function<void()> on_uart_read;  // called at each uart_read, before it serves `line`
    uint32_t uart_reads = 0;
    uint32_t busy_polls_per_erase = 3;
    uint32_t busy_left = 0;
    uint32_t writes_while_busy = 0;      // programs or erases started on a busy flash
    uint32_t writes_without_service = 0; // flash writes with no uart_read since the previous one
    bool serviced_since_write = true;
    std::optional<uint32_t> fail_write_at;  // a program touching this address fails
    std::optional<uint32_t> fail_erase_at;  // an erase touching this address fails
    Bytes block_buffer;

    stub_state& state() { return *state_; }
    Bytes flash;
    Bytes uart_out;
    size_t uart_read_pos = 0;
    bool split_input = false;
    std::mt19937 random{1234};

    // What the hardware saw, in order.
    std::vector<std::string> events;
    std::vector<std::pair<char, uint32_t>> erases;  // 's' sector, 'b' block, 'c' chip
    uint32_t baud = 115200;
    uint32_t programmed_unerased = 0;  // bytes programmed over something not erased
    uint32_t misaligned_calls = 0;
    std::map<uint32_t, uint32_t> registers;
    std::map<uint32_t, uint8_t> ram;
    std::optional<uint32_t> jumped_to;
    bool app_started = false;
    bool stayed_in_loader = false;
    std::optional<stub_flash_geometry> geometry;
    std::optional<uint32_t> attached_pins;

private:
    stub_hal hal_{};
    std::unique_ptr<stub_state> state_;
};

}  // namespace tovask::stubtest
