/*
 * Tests SlipDecoder byte by byte and in pieces: push reports a Step for each byte (more, packet,
 * stray_byte or bad_escape), take_packet hands out the finished packet, and feed runs a whole
 * piece leniently. feed skips noise and broken frames and carries an unfinished frame over to the
 * next piece.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/slip_codec.h"

namespace tovask {
namespace {

TEST(SlipCodec, EncodedPacketsDecodeToThemselves) {
  // Covers the empty packet, lone special bytes, and byte runs that look like escape codes but
  // must be escaped themselves.
  const std::vector<Bytes> packets{{}, {0xC0}, {0xDB}, {0xDB, 0xDC}, {0xC0, 0xDB, 0xDD, 0xDC, 0x00, 0xFF}};
  for (const Bytes& packet : packets) {
    SlipDecoder decoder;
    const Bytes frame = slip_encode(packet);
    // Every byte before the closing delimiter, the opening one included, answers more; only the
    // last byte completes the packet.
    for (std::size_t i = 0; i + 1 < frame.size(); ++i) {
      EXPECT_EQ(decoder.push(frame[i]), SlipDecoder::Step::more) << "byte " << i;
    }
    EXPECT_EQ(decoder.push(frame.back()), SlipDecoder::Step::packet);
    EXPECT_EQ(decoder.take_packet(), packet);
    EXPECT_FALSE(decoder.in_frame());
  }
}

TEST(SlipCodec, StepsReportStrayBytesAndBrokenEscapes) {
  SlipDecoder decoder;
  // Outside a frame any byte but 0xC0 is stray and opens nothing; 0xDB followed by 0x01 is a bad
  // escape, and after reset the decoder is outside a frame again.
  EXPECT_EQ(decoder.push(0x4F), SlipDecoder::Step::stray_byte);
  EXPECT_FALSE(decoder.in_frame());
  EXPECT_EQ(decoder.push(0xC0), SlipDecoder::Step::more);
  EXPECT_EQ(decoder.push(0x41), SlipDecoder::Step::more);
  EXPECT_EQ(decoder.frame_size(), 1u);
  EXPECT_EQ(decoder.push(0xDB), SlipDecoder::Step::more);
  EXPECT_EQ(decoder.push(0x01), SlipDecoder::Step::bad_escape);
  decoder.reset();
  EXPECT_FALSE(decoder.in_frame());
  EXPECT_EQ(decoder.push(0x42), SlipDecoder::Step::stray_byte);
}

// A listener may join the stream anywhere: it must lock on to the next whole frame.
TEST(SlipCodec, LenientFeedFindsWholeFrames) {
  struct Case {
    std::string what;
    Bytes stream;
    std::vector<Bytes> packets;
  };
  const std::vector<Case> cases{
      {"two frames in one piece", {0xC0, 0x01, 0xC0, 0xC0, 0x02, 0xDB, 0xDC, 0xC0}, {{0x01}, {0x02, 0xC0}}},
      {"noise before the first frame", {'b', 'o', 'o', 't', 0xC0, 0x03, 0xC0}, {{0x03}}},
      {"joined inside a frame", {0x11, 0x12, 0xC0, 0xC0, 0x04, 0xC0}, {{0x04}}},
      {"broken escape drops that frame only", {0xC0, 0x05, 0xDB, 0x01, 0xC0, 0xC0, 0x06, 0xC0}, {{0x06}}},
      {"empty frames give nothing", {0xC0, 0xC0, 0xC0, 0xC0}, {}},
      {"unfinished frame waits", {0xC0, 0x07, 0x08}, {}},
  };
  for (const Case& c : cases) {
    SlipDecoder decoder;
    // Each case runs on a fresh decoder, so no partial frame leaks from one case into the next.
    EXPECT_EQ(decoder.feed(c.stream), c.packets) << c.what;
  }
}

TEST(SlipCodec, LenientFeedCarriesAFrameAcrossPieces) {
  SlipDecoder decoder;
  // The piece ends right after the escape byte; the decoder keeps it and completes DB DD as 0xDB
  // in the next piece.
  EXPECT_TRUE(decoder.feed(Bytes{0xC0, 0x01, 0xDB}).empty());
  EXPECT_EQ(decoder.feed(Bytes{0xDD, 0xC0}), (std::vector<Bytes>{{0x01, 0xDB}}));
}

}  // namespace
}  // namespace tovask
