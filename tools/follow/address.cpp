/*
 * Converts between an Address and its text. parse_address splits the host from the port, has
 * parse_port check the port, and keeps default_port when the text names none. to_string puts
 * brackets around a host with colons, the form that parse_address needs to read it back.
 */
#include "tools/follow/address.h"

#include <charconv>
#include <fmt/format.h>

namespace tevclient {
namespace {

std::optional<std::uint16_t> parse_port(std::string_view text) {
  unsigned value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The digits have to reach the end of the text, which rejects 80x. The range is checked before
  // the cast, in which 65536 would become 0.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value == 0 ||
      value > 65535) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace

std::string Address::to_string() const {
  if (host.find(':') != std::string::npos) return fmt::format("[{}]:{}", host, port);
  return fmt::format("{}:{}", host, port);
}

std::optional<Address> parse_address(std::string_view text) {
  Address address;
  std::string_view port_text;
  if (text.starts_with('[')) {
    const std::size_t close = text.find(']');
    // close == 1 means an empty pair of brackets. In [::1]:80 close is 4, which leaves ::1 as the
    // host and :80 as the rest.
    if (close == std::string_view::npos || close == 1) return std::nullopt;
    address.host = std::string(text.substr(1, close - 1));
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (!rest.starts_with(':')) return std::nullopt;
      port_text = rest.substr(1);
      if (port_text.empty()) return std::nullopt;
    }
  } else {
    const std::size_t colon = text.find(':');
    if (colon != std::string_view::npos) {
      // A bare IPv6 address has more than one colon and needs brackets to carry a port.
      if (text.find(':', colon + 1) != std::string_view::npos) return std::nullopt;
      port_text = text.substr(colon + 1);
      // A colon promises a port, so "host:" is refused instead of getting the default.
      if (port_text.empty()) return std::nullopt;
      text = text.substr(0, colon);
    }
    address.host = std::string(text);
  }
  if (address.host.empty() || address.host.find_first_of(" \t\r\n") != std::string::npos) {
    return std::nullopt;
  }
  if (!port_text.empty()) {
    const auto port = parse_port(port_text);
    if (!port) return std::nullopt;
    address.port = *port;
  }
  return address;
}

}  // namespace tevclient
