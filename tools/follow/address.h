// HOST:PORT addresses of the program's console.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tevclient {

inline constexpr std::uint16_t default_port = 16784;

struct Address {
  std::string host;
  std::uint16_t port = default_port;

  // "host:port", with an IPv6 host in brackets.
  std::string to_string() const;
};

// Accepts "host", "host:port", "[v6-address]" and "[v6-address]:port". The port is 1..65535.
std::optional<Address> parse_address(std::string_view text);

}  // namespace tevclient
