// Cuts a byte stream into lines at line feeds, with a cap on the length kept of one line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tevclient {

class LineSplitter {
 public:
  // The program's lines are far shorter (its console buffer holds 4096 bytes); anything longer
  // is garbage, of which only the front is kept.
  static constexpr std::size_t default_max_line = 64 * 1024;

  struct Line {
    std::string_view text;  // the line without its line feed, at most max_line bytes
    std::uint64_t length;   // the full length of the line as received
    bool truncated;         // length > text.size()
  };
  using LineHandler = std::function<void(const Line&)>;

  explicit LineSplitter(std::size_t max_line = default_max_line);

  // Calls `on_line` for every line that `bytes` completes, in order.
  void feed(std::string_view bytes, const LineHandler& on_line);

  // The unterminated text after the last line feed, if any (a stream cut mid-line).
  // The splitter is empty afterwards.
  std::optional<Line> finish();

  std::size_t max_line() const { return max_line_; }

 private:
  void append(std::string_view part);

  std::size_t max_line_;
  std::string pending_;               // front of the line in progress, at most max_line_ bytes
  std::uint64_t pending_length_ = 0;  // bytes of the line in progress received so far
  std::string finished_;              // keeps the text returned by finish() alive
};

}  // namespace tevclient
