/*
 * Assembles lines from chunks that may break anywhere. feed passes on complete lines and keeps the
 * rest in pending_ for the next call; finish yields what remains.
 */
#include "tools/run/line_splitter.h"

#include <algorithm>

namespace tevclient {

LineSplitter::LineSplitter(std::size_t max_line) : max_line_(std::max<std::size_t>(max_line, 1)) {}

void LineSplitter::append(std::string_view part) {
  pending_length_ += part.size();
  // Bytes past the cap are counted but not stored: with a cap of 4, "abcdef" keeps "abcd" and
  // length 6.
  if (pending_.size() < max_line_) {
    pending_.append(part.substr(0, max_line_ - pending_.size()));
  }
}

void LineSplitter::feed(std::string_view bytes, const LineHandler& on_line) {
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    if (end == std::string_view::npos) {
      append(bytes);
      return;
    }
    const std::string_view part = bytes.substr(0, end);
    bytes.remove_prefix(end + 1);
    if (pending_length_ == 0 && part.size() <= max_line_) {
      // The whole line lies in this chunk: hand it over without copying.
      on_line(Line{part, part.size(), false});
      continue;
    }
    append(part);
    // The text views pending_, which is cleared next, so the handler must copy what it keeps.
    on_line(Line{pending_, pending_length_, pending_length_ > pending_.size()});
    pending_.clear();
    pending_length_ = 0;
  }
}

std::optional<LineSplitter::Line> LineSplitter::finish() {
  if (pending_length_ == 0) return std::nullopt;
  // The returned view stays valid until finish is called again.
  finished_.swap(pending_);
  pending_.clear();
  const std::uint64_t length = pending_length_;
  pending_length_ = 0;
  return Line{finished_, length, length > finished_.size()};
}

}  // namespace tevclient
