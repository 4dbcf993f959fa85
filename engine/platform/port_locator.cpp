#include "engine/platform/port_locator.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include <fmt/format.h>

#include "engine/platform/serial_port_error.h"

namespace tovask {
namespace {

constexpr std::string_view RFC2217_SCHEME = "rfc2217://";
constexpr std::string_view SOCKET_SCHEME = "socket://";

// Because of [[noreturn]], each check can call bad() without a return after it. Every message
// quotes the whole name as written.
[[noreturn]] void bad(const std::string& name, std::string_view what) {
  throw SerialPortError(fmt::format("Could not open port {}: {}", name, what));
}

bool starts_with(const std::string& text, std::string_view prefix) {
  // Compares only when the text is long enough, so a name shorter than the scheme never matches.
  return text.size() >= prefix.size() && std::string_view(text).substr(0, prefix.size()) == prefix;
}

// HOST:PORT, with HOST possibly an IPv6 address in brackets.
void parse_address(const std::string& name, std::string_view address, PortLocator& locator) {
  std::string_view port;
  // Bracketed host: '[::1]:8000' gives host '::1' and port '8000'. The brackets must be followed
  // directly by ':'.
  if (!address.empty() && address.front() == '[') {
    const auto close = address.find(']');
    if (close == std::string_view::npos) bad(name, "the IPv6 address has no closing ']'");
    locator.host = std::string(address.substr(1, close - 1));
    const std::string_view rest = address.substr(close + 1);
    if (rest.empty() || rest.front() != ':') bad(name, "no TCP port given (write HOST:PORT)");
    port = rest.substr(1);
  } else {
    // rfind takes the last colon, so 'a:b:80' yields host 'a:b', which the next check rejects as
    // an IPv6 address without brackets.
    const auto colon = address.rfind(':');
    if (colon == std::string_view::npos) bad(name, "no TCP port given (write HOST:PORT)");
    locator.host = std::string(address.substr(0, colon));
    if (locator.host.find(':') != std::string::npos) bad(name, "write an IPv6 address in brackets, as [::1]:PORT");
    port = address.substr(colon + 1);
  }
  if (locator.host.empty()) bad(name, "no host given (write HOST:PORT)");
  // Only digits are allowed, so signs, spaces and hex are refused. With at most five digits,
  // strtol cannot overflow.
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos) {
    bad(name, fmt::format("the TCP port '{}' is not a number from 1 to 65535", port));
  }
  const long number = std::strtol(std::string(port).c_str(), nullptr, 10);
  if (number < 1 || number > 65535) bad(name, fmt::format("the TCP port '{}' is not a number from 1 to 65535", port));
  // Stored as the number printed again, so '08000' becomes '8000'.
  locator.port = std::to_string(number);
}

double parse_timeout(const std::string& name, std::string_view value) {
  const std::string text(value);
  char* end = nullptr;
  errno = 0;
  // strtod is not called on empty text. An end pointer short of the text's end catches trailing
  // text such as '5s', and isfinite rejects the 'inf' and 'nan' that strtod accepts.
  const double seconds = text.empty() ? NAN : std::strtod(text.c_str(), &end);
  if (text.empty() || errno != 0 || end != text.c_str() + text.size() || !std::isfinite(seconds) || seconds <= 0.0 ||
      seconds > PortLocator::MAX_TIMEOUT) {
    bad(name, fmt::format("timeout '{}' is not a number of seconds above 0 and at most {}", value,
                          PortLocator::MAX_TIMEOUT));
  }
  return seconds;
}

void parse_options(const std::string& name, std::string_view query, PortLocator& locator) {
  // Options are split on '&', and empty ones from '&&' or a trailing '&' are skipped. A repeated
  // timeout replaces the earlier value.
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view option = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (option.empty()) continue;
    const auto eq = option.find('=');
    const std::string_view key = option.substr(0, eq);
    const bool has_value = eq != std::string_view::npos;
    const std::string_view value = has_value ? option.substr(eq + 1) : std::string_view();
    if (key == "timeout") {
      if (!has_value) bad(name, "timeout needs a value, as timeout=5");
      locator.timeout = parse_timeout(name, value);
    } else if (key == "ign_set_control" && locator.kind == PortLocator::Kind::rfc2217) {
      if (has_value) bad(name, "ign_set_control takes no value");
      locator.ign_set_control = true;
    } else {
      bad(name, fmt::format("unknown option '{}' (known: {})", key,
                            locator.kind == PortLocator::Kind::rfc2217 ? "timeout, ign_set_control" : "timeout"));
    }
  }
}

}  // namespace

bool is_network_locator(const std::string& name) {
  return starts_with(name, RFC2217_SCHEME) || starts_with(name, SOCKET_SCHEME);
}

std::optional<PortLocator> parse_port_locator(const std::string& name) {
  PortLocator locator;
  std::string_view rest;
  if (starts_with(name, RFC2217_SCHEME)) {
    locator.kind = PortLocator::Kind::rfc2217;
    rest = std::string_view(name).substr(RFC2217_SCHEME.size());
  } else if (starts_with(name, SOCKET_SCHEME)) {
    locator.kind = PortLocator::Kind::socket;
    rest = std::string_view(name).substr(SOCKET_SCHEME.size());
  } else {
    return std::nullopt;
  }
  const auto question = rest.find('?');
  std::string_view address = rest.substr(0, question);
  // A trailing slash is how such locators are often written; a path is not.
  if (!address.empty() && address.back() == '/') address.remove_suffix(1);
  // Checked after one trailing slash is dropped: 'h:80/' passes, while 'h:80//' and 'h:80/x'
  // throw.
  if (address.find('/') != std::string_view::npos) bad(name, "a locator has no path after HOST:PORT");
  parse_address(name, address, locator);
  if (question != std::string_view::npos) parse_options(name, rest.substr(question + 1), locator);
  return locator;
}

}  // namespace tovask
