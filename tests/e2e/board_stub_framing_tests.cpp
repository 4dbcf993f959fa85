// The flasher stub, executed on the emulated chip, hears the host's bytes exactly as they
// cross the line and cuts its own frames: garbage, broken escapes, cut-off, oversized and
// back-to-back frames reach it, and it still answers the next good request.

#include <gtest/gtest.h>

#include <string>

#include "protocol/loader_protocol.h"
#include "engine/stubs/stub_images.h"
#include "tests/e2e/board_client.h"
#include "tests/e2e/board_log.h"
#include "tests/e2e/board_process.h"
#include "tests/e2e/board_temp_dir.h"

namespace tovask::test {
namespace {

constexpr std::uint32_t RAM_BLOCK = 0x1800;

struct Target {
  const char* chip;
  const StubRecord& (*stub)();
  std::uint32_t fuse_address;  // a register the stub may read
};

const Target TARGETS[] = {{"esp8266", esp8266_stub_record, 0x3FF00050}, {"esp32", esp32_stub_record, 0x3FF5A000}};

void load_segment(BoardClient& client, const Bytes& data, std::uint32_t address) {
  const auto blocks = static_cast<std::uint32_t>((data.size() + RAM_BLOCK - 1) / RAM_BLOCK);
  ASSERT_TRUE(client.command(LOADER_OP_MEM_BEGIN, pack_u32le({static_cast<std::uint32_t>(data.size()), blocks, RAM_BLOCK, address})));
  for (std::uint32_t seq = 0; seq < blocks; ++seq) {
    const std::size_t from = std::size_t{seq} * RAM_BLOCK;
    const std::size_t to = std::min(data.size(), from + RAM_BLOCK);
    auto r = client.block(LOADER_OP_MEM_DATA, seq, ByteView(data).subspan(from, to - from));
    ASSERT_TRUE(r);
  }
}

// A board whose ROM loader has started our stub on the emulated chip.
struct RunningStub {
  explicit RunningStub(const Target& target)
      : board({"--chip", target.chip, "--log", dir.file("log")}), client(board.port()) {
    const StubRecord& stub = target.stub();
    if (stub.text) load_segment(client, *stub.text, stub.text_start);
    if (stub.data) load_segment(client, *stub.data, stub.data_start);
    EXPECT_TRUE(client.command(LOADER_OP_MEM_END, pack_u32le({0, stub.entry})));
    EXPECT_EQ(client.read_frame(), to_bytes("OHAI"));
  }
  // The answer to a register read, skipping whatever the stub said about the bytes before it.
  // The wait only guards against a stub that never answers: after a 64 KiB frame at 115200
  // baud the emulated chip needs a while, longer on a loaded machine under a sanitizer.
  bool reads_register(std::uint32_t address) {
    client.send(LOADER_OP_READ_REG, pack_u32le({address}));
    for (int i = 0; i < 8; ++i) {
      auto r = client.read_response(30);
      if (!r) return false;
      if (r->op == LOADER_OP_READ_REG && r->data.size() >= 2 && r->data[0] == 0) return true;
    }
    return false;
  }
  TempDir dir;
  BoardProcess board;
  BoardClient client;
};

Bytes read_reg_frame(std::uint32_t address) {
  Bytes packet{LOADER_DIRECTION_REQUEST, LOADER_OP_READ_REG, 4, 0, 0, 0, 0, 0};
  append(packet, pack_u32le({address}));
  return packet;
}

TEST(StubFraming, LineNoiseNeverKeepsTheStubFromTheNextGoodRequest) {
  for (const Target& target : TARGETS) {
    SCOPED_TRACE(target.chip);
    RunningStub run(target);
    const Bytes good = read_reg_frame(target.fuse_address);
    Bytes oversized{0xC0, LOADER_DIRECTION_REQUEST, LOADER_OP_FLASH_DATA, 0xFF, 0xFF};
    oversized.resize(0x10000 + 64, 0x55);
    oversized.push_back(0xC0);
    struct Case {
      const char* what;
      Bytes bytes;
    };
    const Case cases[] = {
        {"garbage between frames", to_bytes("\x01\x02garbage\xDB\xDD\xff\xfe")},
        {"a broken escape", Bytes{0xC0, 0x00, 0x0A, 0x04, 0x00, 0xDB, 0x01, 0x00, 0x00, 0x00, 0x00, 0xC0}},
        {"an escape cut by the frame's end", Bytes{0xC0, 0x00, 0x0A, 0x04, 0x00, 0xDB, 0xC0}},
        {"a frame cut off after its header's start", Bytes{0xC0, 0x00, 0x0A, 0x04}},
        {"a frame shorter than a header", Bytes{0xC0, 0x00, 0x0A, 0xC0}},
        {"a frame longer than any request", oversized},
        {"empty frames", Bytes{0xC0, 0xC0, 0xC0, 0xC0}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      run.client.write_raw(c.bytes);
      EXPECT_TRUE(run.reads_register(target.fuse_address));
    }
    // Back to back: two requests sharing one END, and two requests in one write.
    Bytes twice = slip_encode(good);
    Bytes second = slip_encode(good);
    twice.insert(twice.end(), second.begin() + 1, second.end());
    run.client.write_raw(twice);
    for (int i = 0; i < 2; ++i) {
      auto r = run.client.read_response(5);
      ASSERT_TRUE(r) << "answer " << i;
      EXPECT_EQ(r->op, LOADER_OP_READ_REG);
    }
    EXPECT_TRUE(board_faults(run.dir.file("log")).empty());
  }
}

}  // namespace
}  // namespace tovask::test
