// The GPU a spawned program names on its standard error, read from its output lines.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "finished_report.h"
#include "tools/follow/program_gpu.h"

namespace tevclient {
namespace {

// An empty `gpu` means that the line must be refused.
struct GpuLineCase {
  const char* line;
  std::optional<ProgramGpu> gpu;
};

// The rows accept a non-empty program name without spaces, then "GPU:" and a non-empty GPU name
// that ends in "(built in)" or is followed by " from " and a non-empty file. Without a file,
// `file` is empty, which is how a built-in GPU is told from a loaded one.
TEST(ProgramGpu, IsReadFromTheProgramsLineAndNothingElse) {
  const GpuLineCase cases[] = {
      {"tevtest: GPU: konst GPU (example) from build/lib/libtevtest_gpu_konst.so",
       ProgramGpu{"konst GPU (example)", "build/lib/libtevtest_gpu_konst.so", {}}},
      {"tevtest: GPU: reference GPU (built in)", ProgramGpu{"reference GPU", std::nullopt, {}}},
      // Another executable of the program's objects names itself first.
      {"tevtest_with_gpu_faults: GPU: reference GPU (built in)",
       ProgramGpu{"reference GPU", std::nullopt, {}}},
      {"tevtest: GPU: my gpu from ./a b.so", ProgramGpu{"my gpu", "./a b.so", {}}},
      // The GPU's own messages and other lines are no such line.
      {"GPU: stalled for 10 s inside an incomplete packet", std::nullopt},
      {"konst GPU: only combiners that pass d on are served", std::nullopt},
      {"GPU model: dithering approximated", std::nullopt},
      {"program says: GPU: reference GPU (built in)", std::nullopt},
      {"tevtest: waiting for a client on 127.0.0.1:40533", std::nullopt},
      {"tevtest: GPU: reference GPU", std::nullopt},
      {"tevtest: GPU:  (built in)", std::nullopt},
      {"tevtest: GPU: (built in)", std::nullopt},
      {"tevtest: GPU:  from x.so", std::nullopt},
      {"tevtest: GPU: konst from ", std::nullopt},
      {": GPU: reference GPU (built in)", std::nullopt},
  };
  for (const GpuLineCase& c : cases) {
    const std::optional<ProgramGpu> gpu = parse_gpu_line(c.line);
    // Has to stop the test on a mismatch: the lines below dereference c.gpu after checking only
    // `gpu`.
    ASSERT_EQ(gpu.has_value(), c.gpu.has_value()) << c.line;
    if (!gpu) continue;
    EXPECT_EQ(gpu->name, c.gpu->name) << c.line;
    EXPECT_EQ(gpu->file, c.gpu->file) << c.line;
  }
}

// The first two output lines name no GPU and are passed over; the third wins although the fourth
// is valid too. gpu_text() then puts the name and origin back together as the program wrote them.
TEST(ProgramGpu, TheFirstNamedGpuOfTheOutputCountsAndIsShownAsNamed) {
  const std::vector<std::string> output = {
      "tevtest: waiting for a client on 127.0.0.1:1",
      "GPU: stalled for 10 s inside an incomplete packet",
      "tevtest: GPU: konst GPU (example) from lib/konst.so",
      "tevtest: GPU: reference GPU (built in)",
  };
  const std::optional<ProgramGpu> gpu = program_gpu(output);
  ASSERT_TRUE(gpu);
  EXPECT_EQ(gpu_text(*gpu), "konst GPU (example) from lib/konst.so");
  EXPECT_EQ(gpu_text(ProgramGpu{"reference GPU", std::nullopt, {}}), "reference GPU (built in)");
  EXPECT_FALSE(program_gpu(std::vector<std::string>{"tevtest: waiting for a client on 127.0.0.1:1"}));
}

TEST(ProgramGpu, TheFaultsSwitchedOnAreNamedWithTheGpu) {
  // The list is split at commas, and one bad item refuses the whole line: "a,,b" gives no value
  // rather than "a" and "b". A refused line is an empty optional, not an empty list.
  const struct {
    const char* line;
    std::optional<std::vector<std::string>> faults;
  } cases[] = {
      {"tevtest_with_gpu_faults: GPU faults: c_not_widened", std::vector<std::string>{"c_not_widened"}},
      {"tevtest: GPU faults: a,b", std::vector<std::string>{"a", "b"}},
      {"tevtest: GPU faults: ", std::nullopt},
      {"tevtest: GPU faults: a,,b", std::nullopt},
      {"tevtest: GPU faults: a b", std::nullopt},
      {"a program: GPU faults: a", std::nullopt},
      {"tevtest: GPU: reference GPU (built in)", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_faults_line(c.line), c.faults) << c.line;
  // The faults line comes before the GPU line here, so program_gpu() must keep what it read until
  // a GPU is named. The names are written with "," and shown with ", ", and the wording changes
  // from "faults" to "fault" when there is one.
  const std::vector<std::string> output = {
      "tevtest_with_gpu_faults: GPU faults: subtract_rounds_like_add,c_not_widened",
      "tevtest_with_gpu_faults: GPU: reference GPU (built in)",
  };
  const std::optional<ProgramGpu> gpu = program_gpu(output);
  ASSERT_TRUE(gpu);
  EXPECT_EQ(gpu_text(*gpu),
            "reference GPU (built in) with the faults subtract_rounds_like_add, c_not_widened");
  EXPECT_EQ(gpu_text(ProgramGpu{"reference GPU", "lib/r.so", {"c_not_widened"}}),
            "reference GPU from lib/r.so with the fault c_not_widened");
  // Faults without a GPU line name no GPU.
  EXPECT_FALSE(program_gpu(std::vector<std::string>{output[0]}));
}

// Takes one report through three states: no program, a program whose output names no GPU, and one
// that names it. Both of the first two give an empty string, so the summary gains no blank line.
TEST(ProgramGpu, TheSummaryHasALineOnlyForAProgramThatNamedOne) {
  const RunModel model;
  FinishedReport finished(model);
  RunReport& report = finished.report;
  EXPECT_EQ(gpu_summary_line(report), "");  // not spawned
  report.program = ProgramReport{};
  report.program->output = {"tevtest: waiting for a client on 127.0.0.1:1"};
  EXPECT_EQ(gpu_summary_line(report), "");
  // `report` is changed in place, so the next call must read the output anew.
  report.program->output.push_back("tevtest: GPU: reference GPU (built in)");
  EXPECT_EQ(gpu_summary_line(report), "GPU: reference GPU (built in)\n");
}

}  // namespace
}  // namespace tevclient
