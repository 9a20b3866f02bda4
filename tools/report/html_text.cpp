/*
 * Turns raw text into text for HTML content and quoted attributes: printable_text first, then the
 * five markup characters replaced.
 */
#include "tools/report/html_text.h"

#include "tools/run/printable_text.h"

namespace tevclient {

std::string html_escape(std::string_view raw) {
  const std::string text = printable_text(raw);
  std::string out;
  out.reserve(text.size() + 16);
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        // Bytes of multi-byte UTF-8 characters match no case above and pass through unchanged.
        out += c;
    }
  }
  return out;
}

}  // namespace tevclient
