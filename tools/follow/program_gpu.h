// The GPU a spawned program used, as it names it on standard error once its GPU starts:
//     tevtest: GPU: konst GPU (example) from build/lib/libtevtest_gpu_konst.so
//     tevtest: GPU: reference GPU (built in)
// A reference GPU made wrong on purpose (TEVTEST_GPU_FAULTS) names the faults switched on:
//     tevtest: GPU faults: subtract_rounds_like_add,c_not_widened
// Without --spawn the client sees no such line, and nothing is known.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/run/run_report.h"

namespace tevclient {

struct ProgramGpu {
  std::string name;
  std::optional<std::string> file;  // the module's file; none for the built-in GPU
  std::vector<std::string> faults;  // the fault switches that were on
};

// The GPU named by `line`, or nothing when it is no such line.
std::optional<ProgramGpu> parse_gpu_line(std::string_view line);
// The fault switches named by `line`, or nothing when it is no such line.
std::optional<std::vector<std::string>> parse_faults_line(std::string_view line);
// The first GPU the program's output names, with the faults it names.
std::optional<ProgramGpu> program_gpu(const std::vector<std::string>& output);
std::optional<ProgramGpu> program_gpu(const RunReport& report);

// "konst GPU (example) from build/lib/libtevtest_gpu_konst.so", "reference GPU (built in)",
// "reference GPU (built in) with the faults c_not_widened, subtract_rounds_like_add".
std::string gpu_text(const ProgramGpu& gpu);
// The end summary's line, "GPU: ...\n", or nothing.
std::string gpu_summary_line(const RunReport& report);

}  // namespace tevclient
