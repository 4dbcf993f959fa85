// The baud-change hook that also receives the rate the host says the line runs at now: chip
// firmware derives its UART clock from it.
#include <gtest/gtest.h>

#include <memory>

#include "stub/fake_board.h"

namespace tovask::stubtest {
namespace {

// A bare board whose baud-change hook records each (new rate, rate now) pair. hal.ctx points at
// the object itself, so it must stay where it was constructed.
struct HookBoard {
    std::vector<std::pair<uint32_t, uint32_t>> changes;  // (new rate, current rate)
    Bytes out;
    stub_hal hal{};
    std::unique_ptr<stub_state> state = std::make_unique<stub_state>();

    HookBoard() {
        hal.ctx = this;
        // Flash is 1 MiB and every flash call succeeds, since only the baud change is under test
        // here.
        hal.default_flash_size = 0x100000;
        hal.uart_write = [](void* ctx, const uint8_t* data, uint32_t len) {
            auto& b = *static_cast<HookBoard*>(ctx);
            b.out.insert(b.out.end(), data, data + len);
        };
        hal.flash_read = [](void*, uint32_t, uint8_t*, uint32_t) { return true; };
        hal.flash_write = [](void*, uint32_t, const uint8_t*, uint32_t) { return true; };
        hal.flash_erase_sector = [](void*, uint32_t) { return true; };
        hal.uart_change_baud = [](void* ctx, uint32_t baud, uint32_t current) {
            static_cast<HookBoard*>(ctx)->changes.emplace_back(baud, current);
            return true;
        };
        stub_init(state.get(), &hal);
    }

    // Sends one request and returns the status bytes of its answer.
    std::pair<uint8_t, uint8_t> request(uint8_t opcode, const Bytes& data) {
        // Only this request's output is kept, so the status bytes are read from the end of one
        // answer.
        out.clear();
        // Header: direction 0, opcode, 16-bit little-endian length, then a zero checksum.
        const Bytes header{0x00, opcode, static_cast<uint8_t>(data.size()), static_cast<uint8_t>(data.size() >> 8),
                           0, 0, 0, 0};
        const Bytes frame = slip_encode(concat({header, data}));
        stub_rx(state.get(), frame.data(), static_cast<uint32_t>(frame.size()));
        // Fewer than 4 output bytes means no answer; 0xFF 0xFF stands for that, because it is not
        // a success status.
        if (out.size() < 4) return {0xFF, 0xFF};
        return {out[out.size() - 3], out[out.size() - 2]};  // before the closing delimiter
    }
};

// The answer must leave the stub while the old rate is still set: after stub_rx the hook has not
// run, and only polling applies the switch, with both words from the request passed through.
TEST(StubBaudChangeHook, GetsTheNewAndTheCurrentRateOnlyAfterTheAnswer) {
    HookBoard board;
    EXPECT_EQ(board.request(LOADER_OP_CHANGE_BAUDRATE, words({921600, 74880})), (std::pair<uint8_t, uint8_t>{0, 0}));
    EXPECT_TRUE(board.changes.empty()) << "switched before the answer was queued";
    // Polls until stub_poll reports nothing left, which is when the deferred switch happens.
    while (stub_poll(board.state.get())) {
    }
    ASSERT_EQ(board.changes.size(), 1u);
    EXPECT_EQ(board.changes[0], (std::pair<uint32_t, uint32_t>{921600, 74880}));
}

// A zero new rate gets status 1 with STUB_ERR_BAD_PARAMETER, and even after polling the hook is
// never called.
TEST(StubBaudChangeHook, AZeroRateIsRefusedAndNothingSwitches) {
    HookBoard board;
    EXPECT_EQ(board.request(LOADER_OP_CHANGE_BAUDRATE, words({0, 115200})),
              (std::pair<uint8_t, uint8_t>{1, STUB_ERR_BAD_PARAMETER}));
    while (stub_poll(board.state.get())) {
    }
    EXPECT_TRUE(board.changes.empty());
}

}  // namespace
}  // namespace tovask::stubtest
