/*
 * Finds out from a program's kept output which GPU it used and which faults were switched on, and
 * words that for the summary. Both kinds of line share one prefix check; the parsers return
 * nothing for a line that does not match in full. program_gpu joins the first match of each kind,
 * in whichever order they came, and gpu_text turns the result back into the wording of the line.
 */
#include "tools/follow/program_gpu.h"

namespace tevclient {
namespace {

constexpr std::string_view gpu_marker = ": GPU: ";
constexpr std::string_view from = " from ";
constexpr std::string_view built_in = " (built in)";
constexpr std::string_view faults_marker = ": GPU faults: ";

// NAME followed by `marker` at the start of the line, where NAME is the program's (one word):
// what follows, or nothing.
std::optional<std::string_view> after_program_name(std::string_view line, std::string_view marker) {
  const std::size_t at = line.find(marker);
  // "tevtest: GPU: x" passes with the name "tevtest". An empty name, or one with a space such as
  // "see tevtest", means the marker merely occurs inside other text.
  if (at == std::string_view::npos || at == 0 ||
      line.substr(0, at).find(' ') != std::string_view::npos) {
    return std::nullopt;
  }
  return line.substr(at + marker.size());
}

}  // namespace

std::optional<std::vector<std::string>> parse_faults_line(std::string_view line) {
  const auto rest = after_program_name(line, faults_marker);
  if (!rest || rest->empty()) return std::nullopt;
  std::vector<std::string> faults;
  std::string_view list = *rest;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view name = list.substr(0, comma);
    // One bad name rejects the whole line: "a,,b" gives nothing. A comma at the very end is
    // accepted, since the list is then empty and the loop stops.
    if (name.empty() || name.find(' ') != std::string_view::npos) return std::nullopt;
    faults.emplace_back(name);
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
  }
  return faults;
}

std::optional<ProgramGpu> parse_gpu_line(std::string_view line) {
  const auto after = after_program_name(line, gpu_marker);
  if (!after) return std::nullopt;
  const std::string_view rest = *after;
  // Split at the first " from ", so the file may contain that text but the name may not. This form
  // is tried before the built-in one and wins if a line matches both.
  if (const std::size_t at = rest.find(from); at != std::string_view::npos) {
    const std::string_view name = rest.substr(0, at), file = rest.substr(at + from.size());
    if (name.empty() || file.empty()) return std::nullopt;
    return ProgramGpu{std::string(name), std::string(file), {}};
  }
  // The size must be greater, not equal, so that the name is not empty.
  if (rest.size() > built_in.size() && rest.ends_with(built_in)) {
    return ProgramGpu{std::string(rest.substr(0, rest.size() - built_in.size())), std::nullopt, {}};
  }
  return std::nullopt;
}

std::optional<ProgramGpu> program_gpu(const std::vector<std::string>& output) {
  std::optional<ProgramGpu> gpu;
  std::optional<std::vector<std::string>> faults;
  for (const std::string& line : output) {
    if (!faults) faults = parse_faults_line(line);
    if (!gpu) gpu = parse_gpu_line(line);
    if (gpu && faults) break;
  }
  // Faults without a GPU line are dropped, as there is no result to attach them to.
  if (gpu && faults) gpu->faults = std::move(*faults);
  return gpu;
}

std::optional<ProgramGpu> program_gpu(const RunReport& report) {
  if (!report.program) return std::nullopt;
  return program_gpu(report.program->output);
}

std::string gpu_text(const ProgramGpu& gpu) {
  std::string text =
      gpu.file ? gpu.name + std::string(from) + *gpu.file : gpu.name + std::string(built_in);
  for (std::size_t i = 0; i < gpu.faults.size(); ++i) {
    text += (i == 0 ? (gpu.faults.size() == 1 ? " with the fault " : " with the faults ") : ", ") +
            gpu.faults[i];
  }
  return text;
}

std::string gpu_summary_line(const RunReport& report) {
  const auto gpu = program_gpu(report);
  return gpu ? "GPU: " + gpu_text(*gpu) + "\n" : std::string();
}

}  // namespace tevclient
