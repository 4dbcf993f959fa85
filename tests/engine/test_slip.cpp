/*
 * Tests SLIP framing: slip_encode wraps a packet in 0xC0 delimiters and turns 0xC0 into DB DC and
 * 0xDB into DB DD, while SlipReader pulls frames from a FakePort, keeping surplus bytes between
 * calls. On a stray byte, a bad escape, silence or an overlong frame the reader raises a
 * FatalError, then picks up cleanly at the next frame.
 */
#include <gtest/gtest.h>

#include "engine/loader/errors.h"
#include "engine/loader/slip.h"
#include "support/expect_fatal.h"
#include "support/fake_port.h"

namespace tovask {
namespace {

using testing::FakePort;

TEST(SlipEncode, EscapesEachSpecialByteOnce) {
  EXPECT_EQ(slip_encode(Bytes{0x01, 0xC0, 0xDB, 0x02}), (Bytes{0xC0, 0x01, 0xDB, 0xDC, 0xDB, 0xDD, 0x02, 0xC0}));
  EXPECT_EQ(slip_encode(Bytes{0xDB, 0xC0}), (Bytes{0xC0, 0xDB, 0xDD, 0xDB, 0xDC, 0xC0}));
  EXPECT_EQ(slip_encode(Bytes{}), (Bytes{0xC0, 0xC0}));
}

struct ReaderFixture : ::testing::Test {
  FakePort port;
  Tracer trace;
  SlipReader reader{port, trace};
};

TEST_F(ReaderFixture, TwoFramesInOneChunkNeedOnePortRead) {
  port.feed(Bytes{0xC0, 0x01, 0x02, 0xC0, 0xC0, 0x03, 0xC0});
  EXPECT_EQ(reader.read(), (Bytes{0x01, 0x02}));
  // Recording the count after the first frame shows that the second frame comes from bytes already
  // buffered, with no further port read.
  const int reads_after_first = port.reads;
  EXPECT_EQ(reader.read(), (Bytes{0x03}));
  EXPECT_EQ(port.reads, reads_after_first);
}

TEST_F(ReaderFixture, FrameSplitAcrossChunksAndEscapes) {
  port.feed(Bytes{0xC0, 0x01, 0xDB});
  port.feed(Bytes{0xDC, 0xDB, 0xDD, 0xC0});
  EXPECT_EQ(reader.read(), (Bytes{0x01, 0xC0, 0xDB}));
}

TEST_F(ReaderFixture, BackToBackDelimitersGiveEmptyPacket) {
  port.feed(Bytes{0xC0, 0xC0});
  EXPECT_EQ(reader.read(), Bytes{});
}

TEST_F(ReaderFixture, StrayHeadByteFailsAndDrainsInput) {
  port.feed(Bytes{0x4F, 0xC0, 0x01});
  port.feed(Bytes{0x99, 0x98});
  // The error names the stray byte, and every queued byte, the second chunk included, is thrown
  // away.
  EXPECT_FATAL(reader.read(), "Invalid head of packet (0x4F)");
  EXPECT_EQ(port.in_waiting(), 0u);
  // The reader starts afresh on the next frame.
  port.feed(Bytes{0xC0, 0x07, 0xC0});
  EXPECT_EQ(reader.read(), Bytes{0x07});
}

TEST_F(ReaderFixture, BadEscapeFails) {
  port.feed(Bytes{0xC0, 0xDB, 0x01, 0xC0});
  EXPECT_FATAL(reader.read(), "Invalid SLIP escape (0xdb, 0x01)");
}

TEST_F(ReaderFixture, SilenceNamesHeaderOrContent) {
  // With nothing fed the timeout is reported on the header; after an opening delimiter and one
  // byte, on the content.
  EXPECT_FATAL(reader.read(), "Timed out waiting for packet header");
  port.feed(Bytes{0xC0, 0x01});
  EXPECT_FATAL(reader.read(), "Timed out waiting for packet content");
}

TEST_F(ReaderFixture, EndlessFrameIsCutOff) {
  // One opening delimiter followed by MAX_FRAME_LENGTH + 10 bytes with no close must be refused,
  // and the reader then still finds the following frame.
  Bytes flood(MAX_FRAME_LENGTH + 10, 0x41);
  flood[0] = 0xC0;
  port.feed(flood);
  EXPECT_THROW(reader.read(), FatalError);
  port.feed(Bytes{0xC0, 0x05, 0xC0});
  EXPECT_EQ(reader.read(), Bytes{0x05});
}

}  // namespace
}  // namespace tovask
