// Pipelined flash writes through the stub core: a data block is answered once it is checked,
// then written from the second block buffer while the next one arrives through the UART the
// core keeps reading; erases run ahead; a failure of that work reaches the next answer.
#include <gtest/gtest.h>

#include <algorithm>

#include "stub/fake_board.h"

namespace tovask::stubtest {
namespace {

Bytes request_frame(uint8_t opcode, const Bytes& data, uint32_t checksum = 0) {
    return slip_encode(
        concat({{LOADER_DIRECTION_REQUEST, opcode, uint8_t(data.size()), uint8_t(data.size() >> 8)}, le32(checksum), data}));
}

Bytes block_frame(uint8_t opcode, const Bytes& data, uint32_t sequence) {
    return request_frame(opcode, concat({words({uint32_t(data.size()), sequence, 0, 0}), data}),
                         FakeBoard::block_checksum(data));
}

std::vector<Response> answers(FakeBoard& board) {
    std::vector<Response> out;
    while (std::optional<Bytes> frame = board.next_frame()) {
        out.push_back(FakeBoard::parse_response(*frame));
    }
    return out;
}

// Plays the host: the first frame now, each further one once the previous has its answer,
// through the UART the core reads during its work (or, when the core is idle, as the main
// loop would hand it over).
void run_as_host(FakeBoard& board, const std::vector<Bytes>& frames) {
    size_t pushed = 1;
    auto answered = [&board] { return size_t(std::count(board.uart_out.begin(), board.uart_out.end(), 0xC0) / 2); };
    size_t base = answered();
    auto due = [&] { return pushed < frames.size() && answered() - base >= pushed; };
    board.on_uart_read = [&] {
        if (due()) {
            board.line.insert(board.line.end(), frames[pushed].begin(), frames[pushed].end());
            ++pushed;
        }
    };
    board.receive(frames[0]);
    for (int guard = 0; guard < 10000; ++guard) {
        board.poll_until_idle();
        if (!board.line.empty()) {
            Bytes rest(board.line.begin(), board.line.end());
            board.line.clear();
            board.receive(rest);
        } else if (due()) {
            board.receive(frames[pushed++]);
        } else {
            break;
        }
    }
    board.on_uart_read = nullptr;
}

Bytes flash_range(const FakeBoard& board, uint32_t offset, size_t len) {
    return Bytes(board.flash.begin() + offset, board.flash.begin() + offset + len);
}

TEST(StubPipelinedWrite, AnswersABlockBeforeWritingItFromTheSecondBuffer) {
    FakeBoard board;
    board.enable_pipeline(true);
    Bytes data = random_bytes(0x4000, 5);
    ASSERT_TRUE(board.command(LOADER_OP_FLASH_BEGIN, words({0x4000, 1, 0x4000, 0x8000})).ok());

    bool checked = false;
    board.on_uart_read = [&] {
        if (checked) return;
        checked = true;
        // The first time the core looks at the UART during the block's work: its answer is
        // out, the block waits in the second buffer, and none of it is in flash yet.
        std::optional<Bytes> frame = board.next_frame();
        ASSERT_TRUE(frame.has_value());
        Response r = FakeBoard::parse_response(*frame);
        EXPECT_EQ(r.opcode, LOADER_OP_FLASH_DATA);
        EXPECT_TRUE(r.ok());
        EXPECT_EQ(board.block_buffer, data);
        EXPECT_NE(flash_range(board, 0x8000, 4), Bytes(data.begin(), data.begin() + 4));
    };
    board.receive(block_frame(LOADER_OP_FLASH_DATA, data, 0));
    board.poll_until_idle();
    EXPECT_TRUE(checked);
    EXPECT_TRUE(answers(board).empty()) << "one answer per block";
    EXPECT_EQ(flash_range(board, 0x8000, data.size()), data);
}

TEST(StubPipelinedWrite, NextBlocksArriveDuringTheWorkAndAreServedAfterIt) {
    for (bool started_programs : {false, true})
    for (bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "compressed" : "plain");
        SCOPED_TRACE(started_programs ? "programs started by command" : "programs through the ROM");
        FakeBoard board;
        board.enable_pipeline(true);
        if (started_programs) board.enable_program_start();
        Bytes data = concat({compressible_bytes(90000, 3), random_bytes(30000, 3)});
        Bytes stream = compressed ? zlib_compress(data, 9) : data;
        uint8_t begin = compressed ? LOADER_OP_FLASH_DEFL_BEGIN : LOADER_OP_FLASH_BEGIN;
        uint8_t op = compressed ? LOADER_OP_FLASH_DEFL_DATA : LOADER_OP_FLASH_DATA;
        uint32_t blocks = uint32_t((stream.size() + 0x3FFF) / 0x4000);
        ASSERT_TRUE(board.command(begin, words({uint32_t(data.size()), blocks, 0x4000, 0x10000})).ok());

        std::vector<Bytes> frames;
        for (uint32_t seq = 0; seq < blocks; ++seq) {
            Bytes block(stream.begin() + seq * 0x4000, stream.begin() + std::min<size_t>(stream.size(), (seq + 1) * 0x4000));
            if (!compressed) block.resize(0x4000, 0xFF);
            frames.push_back(block_frame(op, block, seq));
        }
        frames.push_back(request_frame(LOADER_OP_SPI_FLASH_MD5, words({0x10000, uint32_t(data.size()), 0, 0})));
        uint32_t reads_before = board.uart_reads;
        run_as_host(board, frames);
        EXPECT_GT(board.uart_reads, reads_before + blocks) << "the core read the UART during its work";

        std::vector<Response> got = answers(board);
        ASSERT_EQ(got.size(), blocks + 1);
        for (uint32_t seq = 0; seq < blocks; ++seq) {
            EXPECT_EQ(got[seq].opcode, op);
            EXPECT_TRUE(got[seq].ok()) << "block " << seq;
        }
        EXPECT_TRUE(got.back().ok());
        EXPECT_EQ(got.back().payload, md5_of(data));
        EXPECT_EQ(flash_range(board, 0x10000, data.size()), data);
        EXPECT_EQ(board.programmed_unerased, 0u);
        EXPECT_EQ(board.writes_while_busy, 0u) << "flash work started before an erase or program was over";
        EXPECT_EQ(board.reads_while_busy, 0u) << "the digest read flash that was still being programmed";
        EXPECT_EQ(board.writes_without_service, 0u) << "two flash writes without reading the UART between";
        // A ROM write stops the CPU until the flash is done: short ones keep the UART's FIFO
        // from overflowing at the highest rates; a started one is the controller's most.
        EXPECT_LE(board.largest_program, STUB_FLASH_PROGRAM_PIECE);
        EXPECT_EQ(board.programs_across_pages, 0u);
        EXPECT_EQ(board.programs_started > 0, started_programs);
    }
}

TEST(StubPipelinedWrite, AFlashFailureIsAnsweredToTheNextCommand) {
    struct Case {
        const char* name;
        uint8_t next_opcode;
        Bytes next_data;
    };
    const Case cases[] = {
        {"next data block", LOADER_OP_FLASH_DATA, concat({words({0x4000, 1, 0, 0}), Bytes(0x4000, 0x11)})},
        {"digest", LOADER_OP_SPI_FLASH_MD5, words({0, 0x8000, 0, 0})},
        {"end", LOADER_OP_FLASH_END, words({1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeBoard board;
        board.enable_pipeline(true);
        board.fail_write_at = 0x2100;  // inside the first block
        ASSERT_TRUE(board.command(LOADER_OP_FLASH_BEGIN, words({0x8000, 2, 0x4000, 0})).ok());
        Response first = board.send_block(LOADER_OP_FLASH_DATA, random_bytes(0x4000, 1), 0);
        EXPECT_TRUE(first.ok()) << "answered before the write failed";
        uint32_t checksum = c.next_opcode == LOADER_OP_FLASH_DATA ? FakeBoard::block_checksum(Bytes(0x4000, 0x11)) : 0;
        Response next = board.command(c.next_opcode, c.next_data, checksum);
        EXPECT_EQ(next.status, LOADER_STATUS_FAILURE);
        EXPECT_EQ(next.reason, STUB_ERR_FLASH_WRITE);
        // Reported once; the range takes no more data after it.
        Response after = board.send_block(LOADER_OP_FLASH_DATA, Bytes(0x4000, 0x22), 1);
        EXPECT_EQ(after.reason, STUB_ERR_NOT_STARTED);
    }
}

TEST(StubPipelinedWrite, AFailedEraseIsNotLostEither) {
    FakeBoard board;
    board.enable_pipeline(true);
    board.fail_erase_at = 0x10000;  // the block erase for the second half of the range
    Bytes data = random_bytes(0x20000, 2);
    Response r = board.write_plain(0, data);
    EXPECT_EQ(r.status, LOADER_STATUS_FAILURE);
    EXPECT_EQ(r.reason, STUB_ERR_FLASH_ERASE);
}

TEST(StubPipelinedWrite, ErasesAheadInBlocksOnlyWhereAlignedAndInsideTheRange) {
    struct Case {
        uint32_t offset, size;
        std::vector<std::pair<char, uint32_t>> erases;
    };
    const Case cases[] = {
        // Aligned and whole: blocks only.
        {0x10000, 0x20000, {{'b', 0x10000}, {'b', 0x20000}}},
        // Starts inside a block: sectors up to the boundary, then a block, then the tail.
        {0xE000, 0x13000, {{'s', 0xE000}, {'s', 0xF000}, {'b', 0x10000}, {'s', 0x20000}}},
        // Aligned start but the block reaches past the range's last sector: sectors.
        {0x30000, 0xE001, {{'s', 0x30000}, {'s', 0x31000}, {'s', 0x32000}, {'s', 0x33000}, {'s', 0x34000},
                           {'s', 0x35000}, {'s', 0x36000}, {'s', 0x37000}, {'s', 0x38000}, {'s', 0x39000},
                           {'s', 0x3A000}, {'s', 0x3B000}, {'s', 0x3C000}, {'s', 0x3D000}, {'s', 0x3E000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset 0x" << std::hex << c.offset << " size 0x" << c.size);
        FakeBoard board;
        board.enable_pipeline(true);
        Bytes data = random_bytes(c.size, 9);
        ASSERT_TRUE(board.write_deflate(c.offset, data).ok());
        board.poll_until_idle();
        EXPECT_EQ(board.erases, c.erases);
        EXPECT_EQ(flash_range(board, c.offset, data.size()), data);
    }
}

TEST(StubPipelinedWrite, StartsTheNextEraseWhileWaitingForTheNextBlock) {
    FakeBoard board;
    board.enable_pipeline(true);
    ASSERT_TRUE(board.command(LOADER_OP_FLASH_BEGIN, words({0x20000, 8, 0x4000, 0x10000})).ok());
    ASSERT_TRUE(board.send_block(LOADER_OP_FLASH_DATA, random_bytes(0x4000, 1), 0).ok());
    board.poll_until_idle();
    // The first 16 KiB needed the block at 0x10000; with it written the core has already
    // started the next block's erase, before any more data came.
    EXPECT_EQ(board.erases, (std::vector<std::pair<char, uint32_t>>{{'b', 0x10000}, {'b', 0x20000}}));
}

TEST(StubPipelinedWrite, WithoutAsyncEraseTheBlockingErasesStillWrite) {
    FakeBoard board;
    board.enable_pipeline(false);
    Bytes data = compressible_bytes(70000, 8);
    ASSERT_TRUE(board.write_deflate(0x1000, data).ok());
    board.poll_until_idle();
    EXPECT_EQ(flash_range(board, 0x1000, data.size()), data);
    EXPECT_EQ(board.programmed_unerased, 0u);
}


// Compressed data is programmed straight from the inflater's window and waits there while the
// flash erases ahead; when erases run long, the window fills and the core waits for the flash
// before the inflater would overwrite what is not programmed yet. A range that does not start
// on a flash page goes through the writer's stage as before; the last bytes are padded.
TEST(StubPipelinedWrite, CompressedDataWaitsInTheInflaterWindowWhileTheFlashErases) {
    struct Case {
        const char* name;
        uint32_t offset;
        size_t size;
        uint32_t busy_polls;  // polls of flash_busy an erase takes
    };
    const Case cases[] = {
        {"short erases, odd size", 0x10000, 120001, 3},
        {"erases outlasting the window", 0x10000, 200003, 400000},
        {"start inside a page", 0x10010, 50002, 3000},
        {"start on a page inside a sector", 0x13100, 70000, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeBoard board;
        board.enable_pipeline(true);
        board.busy_polls_per_erase = c.busy_polls;
        Bytes data = concat({compressible_bytes(c.size / 2, 11), Bytes(c.size / 4, 0xFF), random_bytes(c.size - c.size / 2 - c.size / 4, 12)});
        Bytes stream = zlib_compress(data, 9);
        uint32_t blocks = uint32_t((stream.size() + 0x3FFF) / 0x4000);
        ASSERT_TRUE(board.command(LOADER_OP_FLASH_DEFL_BEGIN, words({uint32_t(data.size()), blocks, 0x4000, c.offset})).ok());
        std::vector<Bytes> frames;
        for (uint32_t seq = 0; seq < blocks; ++seq) {
            Bytes block(stream.begin() + seq * 0x4000, stream.begin() + std::min<size_t>(stream.size(), (seq + 1) * 0x4000));
            frames.push_back(block_frame(LOADER_OP_FLASH_DEFL_DATA, block, seq));
        }
        frames.push_back(request_frame(LOADER_OP_SPI_FLASH_MD5, words({c.offset, uint32_t(data.size()), 0, 0})));
        const Bytes before = board.flash;
        run_as_host(board, frames);

        std::vector<Response> got = answers(board);
        ASSERT_EQ(got.size(), blocks + 1);
        for (const Response& r : got) EXPECT_TRUE(r.ok());
        EXPECT_EQ(got.back().payload, md5_of(data));
        EXPECT_EQ(flash_range(board, c.offset, data.size()), data);
        // Outside the range's sectors nothing changed; inside them, around the range, erased.
        const uint32_t first = c.offset & ~0xFFFu, end = uint32_t((c.offset + data.size() + 0xFFF) & ~0xFFFu);
        EXPECT_TRUE(std::equal(before.begin(), before.begin() + first, board.flash.begin()));
        EXPECT_TRUE(std::equal(before.begin() + end, before.end(), board.flash.begin() + end));
        EXPECT_EQ(flash_range(board, first, c.offset - first), Bytes(c.offset - first, 0xFF));
        EXPECT_EQ(flash_range(board, c.offset + uint32_t(data.size()), end - c.offset - data.size()),
                  Bytes(end - c.offset - data.size(), 0xFF));
        EXPECT_EQ(board.programmed_unerased, 0u);
        EXPECT_EQ(board.writes_while_busy, 0u);
    }
}

}  // namespace
}  // namespace tovask::stubtest
