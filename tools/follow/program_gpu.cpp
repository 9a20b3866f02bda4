#include "tools/follow/program_gpu.h"

namespace tevclient {
namespace {

constexpr std::string_view gpu_marker = ": GPU: ";
constexpr std::string_view from = " from ";
constexpr std::string_view built_in = " (built in)";

}  // namespace

std::optional<ProgramGpu> parse_gpu_line(std::string_view line) {
  // NAME: GPU: ..., where NAME is the program's (one word).
  const std::size_t marker = line.find(gpu_marker);
  if (marker == std::string_view::npos || marker == 0 ||
      line.substr(0, marker).find(' ') != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view rest = line.substr(marker + gpu_marker.size());
  if (const std::size_t at = rest.find(from); at != std::string_view::npos) {
    const std::string_view name = rest.substr(0, at), file = rest.substr(at + from.size());
    if (name.empty() || file.empty()) return std::nullopt;
    return ProgramGpu{std::string(name), std::string(file)};
  }
  if (rest.size() > built_in.size() && rest.ends_with(built_in)) {
    return ProgramGpu{std::string(rest.substr(0, rest.size() - built_in.size())), std::nullopt};
  }
  return std::nullopt;
}

std::optional<ProgramGpu> program_gpu(const std::vector<std::string>& output) {
  for (const std::string& line : output) {
    if (auto gpu = parse_gpu_line(line)) return gpu;
  }
  return std::nullopt;
}

std::optional<ProgramGpu> program_gpu(const RunReport& report) {
  if (!report.program) return std::nullopt;
  return program_gpu(report.program->output);
}

std::string gpu_text(const ProgramGpu& gpu) {
  return gpu.file ? gpu.name + std::string(from) + *gpu.file : gpu.name + std::string(built_in);
}

std::string gpu_summary_line(const RunReport& report) {
  const auto gpu = program_gpu(report);
  return gpu ? "GPU: " + gpu_text(*gpu) + "\n" : std::string();
}

}  // namespace tevclient
