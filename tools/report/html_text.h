// Small pieces for writing HTML and SVG text.
#pragma once

#include <string>
#include <string_view>

namespace tevclient {

// Text made safe for HTML content and attribute values (after printable_text, so that it is
// valid UTF-8 without control characters).
std::string html_escape(std::string_view text);

}  // namespace tevclient
