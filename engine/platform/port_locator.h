#pragma once
// A URL-style locator of a serial port on another machine:
//   rfc2217://HOST:PORT[?OPTION[&OPTION...]]   a serial port served with RFC 2217 line control
//   socket://HOST:PORT[?OPTION[&OPTION...]]    raw TCP: the server passes bytes and nothing else
// HOST is a name, an IPv4 address or an IPv6 address in brackets ([::1]). Options:
//   timeout=SECONDS   bound for connecting and for each wait on a server's confirmation
//                     (default 3, at most 60)
//   ign_set_control   rfc2217 only: send DTR and RTS changes without waiting for the server
//                     to confirm them, for servers that never answer line control

#include <optional>
#include <string>

namespace tovask {

struct PortLocator {
  enum class Kind { rfc2217, socket };
  static constexpr double DEFAULT_TIMEOUT = 3.0;
  static constexpr double MAX_TIMEOUT = 60.0;

  Kind kind = Kind::rfc2217;
  std::string host;  // without the brackets of an IPv6 address
  std::string port;  // decimal, 1 to 65535
  double timeout = DEFAULT_TIMEOUT;
  bool ign_set_control = false;
};

// Whether `name` is written as a network locator (starts with one of the schemes above);
// such a name is never a device path.
bool is_network_locator(const std::string& name);

// Parses a network locator; throws SerialPortError "Could not open port NAME: ..." naming
// what is wrong. std::nullopt when `name` is not a network locator at all.
std::optional<PortLocator> parse_port_locator(const std::string& name);

}  // namespace tovask
