// Locators of ports on another machine: what is accepted, and the error naming each fault.

#include <gtest/gtest.h>

#include "engine/platform/port_locator.h"
#include "engine/platform/serial_port_error.h"
#include "support/expect_fatal.h"

namespace tovask {
namespace {

using tovask::testing::thrown_text;

TEST(PortLocator, ReadsSchemeHostPortAndOptions) {
  struct Case {
    const char* text;
    PortLocator::Kind kind;
    const char* host;
    const char* port;
    double timeout;
    // True only when the bare ign_set_control option is present.
    bool ign_set_control;
  };
  const Case cases[] = {
      {"rfc2217://192.168.1.20:4000", PortLocator::Kind::rfc2217, "192.168.1.20", "4000", 3.0, false},
      {"rfc2217://lab-pi:4000/", PortLocator::Kind::rfc2217, "lab-pi", "4000", 3.0, false},
      {"rfc2217://[::1]:2217?timeout=0.5", PortLocator::Kind::rfc2217, "::1", "2217", 0.5, false},
      {"rfc2217://h:1?ign_set_control&timeout=10", PortLocator::Kind::rfc2217, "h", "1", 10.0, true},
      {"socket://127.0.0.1:65535", PortLocator::Kind::socket, "127.0.0.1", "65535", 3.0, false},
      {"socket://host:0080?timeout=60", PortLocator::Kind::socket, "host", "80", 60.0, false},
  };
  for (const Case& c : cases) {
    // Tags every failing expectation in this iteration with the locator text.
    SCOPED_TRACE(c.text);
    const auto locator = parse_port_locator(c.text);
    // ASSERT ends the test on a failed parse, so the dereferences below never touch an empty
    // optional.
    ASSERT_TRUE(locator.has_value());
    // Any text that parses must also be recognised by the plain check.
    EXPECT_TRUE(is_network_locator(c.text));
    EXPECT_EQ(locator->kind, c.kind);
    EXPECT_EQ(locator->host, c.host);
    EXPECT_EQ(locator->port, c.port);
    EXPECT_DOUBLE_EQ(locator->timeout, c.timeout);
    EXPECT_EQ(locator->ign_set_control, c.ign_set_control);
  }
}

TEST(PortLocator, DeviceNamesAreNotLocators) {
  // The scheme must match exactly, in lower case, at the start of the text and with two slashes. A
  // single slash, an upper-case scheme, or a scheme inside a path are all treated as device names.
  for (const char* name : {"/dev/ttyUSB0", "COM3", "rfc2217:/x:1", "RFC2217://h:1", "/dev/socket://h:1"}) {
    EXPECT_FALSE(is_network_locator(name)) << name;
    // For these names, parsing returns an empty value rather than throwing.
    EXPECT_FALSE(parse_port_locator(name).has_value()) << name;
  }
}

// Every malformed locator throws SerialPortError with the text "Could not open port", the locator,
// and then the one fault found. The TCP port must be 1 to 65535. A timeout must be above 0 and at
// most 60 seconds. An unknown option is reported along with the scheme's known ones, and socket
// knows only timeout.
TEST(PortLocator, EachFaultIsNamed) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"rfc2217://", "Could not open port rfc2217://: no TCP port given (write HOST:PORT)"},
      {"rfc2217://host", "Could not open port rfc2217://host: no TCP port given (write HOST:PORT)"},
      {"rfc2217://:4000", "Could not open port rfc2217://:4000: no host given (write HOST:PORT)"},
      {"rfc2217://h:", "Could not open port rfc2217://h:: the TCP port '' is not a number from 1 to 65535"},
      {"rfc2217://h:0", "Could not open port rfc2217://h:0: the TCP port '0' is not a number from 1 to 65535"},
      {"rfc2217://h:65536", "Could not open port rfc2217://h:65536: the TCP port '65536' is not a number from 1 to 65535"},
      {"rfc2217://h:-1", "Could not open port rfc2217://h:-1: the TCP port '-1' is not a number from 1 to 65535"},
      {"rfc2217://::1:4000", "Could not open port rfc2217://::1:4000: write an IPv6 address in brackets, as [::1]:PORT"},
      {"rfc2217://[::1:4000", "Could not open port rfc2217://[::1:4000: the IPv6 address has no closing ']'"},
      {"rfc2217://h:1/ttyUSB0", "Could not open port rfc2217://h:1/ttyUSB0: a locator has no path after HOST:PORT"},
      {"rfc2217://h:1?baud=9600",
       "Could not open port rfc2217://h:1?baud=9600: unknown option 'baud' (known: timeout, ign_set_control)"},
      {"socket://h:1?ign_set_control",
       "Could not open port socket://h:1?ign_set_control: unknown option 'ign_set_control' (known: timeout)"},
      {"rfc2217://h:1?timeout", "Could not open port rfc2217://h:1?timeout: timeout needs a value, as timeout=5"},
      {"rfc2217://h:1?timeout=0",
       "Could not open port rfc2217://h:1?timeout=0: timeout '0' is not a number of seconds above 0 and at most 60"},
      {"rfc2217://h:1?timeout=61",
       "Could not open port rfc2217://h:1?timeout=61: timeout '61' is not a number of seconds above 0 and at most 60"},
      {"rfc2217://h:1?timeout=nan",
       "Could not open port rfc2217://h:1?timeout=nan: timeout 'nan' is not a number of seconds above 0 and at most 60"},
      {"rfc2217://h:1?timeout=2s",
       "Could not open port rfc2217://h:1?timeout=2s: timeout '2s' is not a number of seconds above 0 and at most 60"},
      {"rfc2217://h:1?ign_set_control=1",
       "Could not open port rfc2217://h:1?ign_set_control=1: ign_set_control takes no value"},
  };
  for (const Case& c : cases) {
    // thrown_text runs the lambda and yields the message of the SerialPortError it throws, so the
    // exact wording is compared.
    EXPECT_EQ(thrown_text<SerialPortError>([&] { parse_port_locator(c.text); }), c.message) << c.text;
  }
}

}  // namespace
}  // namespace tovask
