// The spawned program's own standard output and error, shown as whole lines between the
// client's lines (so that a live status line stays intact) and kept for the results file.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/run/line_splitter.h"

namespace tevclient {

class ProgramOutput {
 public:
  static constexpr std::size_t max_kept_lines = 1000;
  static constexpr std::size_t max_line = 4096;
  using Show = std::function<void(const std::string& line)>;

  explicit ProgramOutput(Show show) : show_(std::move(show)), splitter_(max_line) {}

  void take(std::string_view bytes);
  void finish();

  const std::vector<std::string>& lines() const { return lines_; }

 private:
  void keep(std::string_view line);

  Show show_;
  LineSplitter splitter_;
  std::vector<std::string> lines_;
};

}  // namespace tevclient
