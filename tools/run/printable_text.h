// Makes received text safe to show on a terminal and to store in XML and JSON.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tevclient {

// Valid UTF-8 without control characters stays as it is; every other byte (control characters
// including tab, invalid UTF-8, DEL) is written as \xNN, so the result is valid UTF-8 that a
// terminal or an XML 1.0 document takes as plain text.
// When `max_bytes` is given, the result is cut to about that length and "..." appended.
std::string printable_text(std::string_view text, std::size_t max_bytes = std::string::npos);

}  // namespace tevclient
