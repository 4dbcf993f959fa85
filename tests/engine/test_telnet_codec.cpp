// The Telnet stream of an RFC 2217 server: data, option commands and subnegotiations, cut
// apart in stream order however the chunks split them.

#include <gtest/gtest.h>

#include <string>

#include "engine/platform/telnet_codec.h"

namespace tovask {
namespace {

using namespace telnet;

// The reported events with data runs merged, so chunking does not change the text.
std::string decode(const Bytes& stream, std::size_t chunk) {
  TelnetDecoder decoder;
  struct Merging : TelnetReceiver {
    std::string text;
    bool in_data = false;
    void on_data(ByteView d) override {
      if (!in_data) text += "D";
      in_data = true;
      for (auto b : d) text += " " + std::to_string(b);
    }
    void on_option(std::uint8_t command, std::uint8_t option) override {
      in_data = false;
      text += "[opt " + std::to_string(command) + " " + std::to_string(option) + "]";
    }
    void on_subnegotiation(std::uint8_t option, ByteView payload) override {
      in_data = false;
      text += "[sb " + std::to_string(option);
      for (auto b : payload) text += " " + std::to_string(b);
      text += "]";
    }
  } receiver;
  for (std::size_t at = 0; at < stream.size(); at += chunk) {
    decoder.feed(ByteView(stream).subspan(at, std::min(chunk, stream.size() - at)), receiver);
  }
  return receiver.text;
}

TEST(TelnetCodec, DecodesInStreamOrderWhateverTheChunking) {
  struct Case {
    Bytes stream;
    std::string expected;
  };
  const Case cases[] = {
      {{1, 2, 3}, "D 1 2 3"},
      {{IAC, IAC}, "D 255"},
      {{0xC0, IAC, IAC, IAC, IAC, 0xDB}, "D 192 255 255 219"},
      {{IAC, DO, OPTION_COM_PORT, 7}, "[opt 253 44]D 7"},
      {{5, IAC, WILL, OPTION_BINARY, IAC, DONT, 9, 6}, "D 5[opt 251 0][opt 254 9]D 6"},
      // A baud answer of 0x0001C2FF: the 0xFF inside the payload is doubled on the wire.
      {{9, IAC, SB, OPTION_COM_PORT, 101, 0x00, 0x01, 0xC2, IAC, IAC, IAC, SE, 8}, "D 9[sb 44 101 0 1 194 255]D 8"},
      // NOP and other plain commands carry nothing.
      {{1, IAC, 241, 2}, "D 1 2"},
      {{IAC, SB, OPTION_COM_PORT, 107, 0x30, IAC, SE, IAC, SB, OPTION_COM_PORT, 112, 1, IAC, SE},
       "[sb 44 107 48][sb 44 112 1]"},
  };
  for (const Case& c : cases) {
    for (std::size_t chunk = 1; chunk <= c.stream.size(); ++chunk) {
      EXPECT_EQ(decode(c.stream, chunk), c.expected) << "chunk size " << chunk;
    }
  }
}

TEST(TelnetCodec, OverlongSubnegotiationIsCutNotGrown) {
  Bytes stream{IAC, SB, OPTION_COM_PORT};
  stream.insert(stream.end(), 10000, 0x41);
  stream.insert(stream.end(), {IAC, SE, 1});
  const std::string text = decode(stream, 4096);
  EXPECT_EQ(text.size(), std::string("[sb 44]").size() + 3 * TelnetDecoder::MAX_SUBNEGOTIATION + std::string("D 1").size());
  EXPECT_EQ(text.substr(text.size() - 3), "D 1");
}

TEST(TelnetCodec, EncodesDataAndCommandsWithIacDoubled) {
  EXPECT_EQ(escape_data(Bytes{1, IAC, 2, IAC, IAC}), (Bytes{1, IAC, IAC, 2, IAC, IAC, IAC, IAC}));
  EXPECT_EQ(escape_data(Bytes{}), Bytes{});
  EXPECT_EQ(option_command(WILL, OPTION_COM_PORT), (Bytes{IAC, WILL, 44}));
  EXPECT_EQ(subnegotiation(OPTION_COM_PORT, Bytes{1, 0x00, 0x0E, 0x10, 0xFF}),
            (Bytes{IAC, SB, 44, 1, 0x00, 0x0E, 0x10, IAC, IAC, IAC, SE}));
}

}  // namespace
}  // namespace tovask
