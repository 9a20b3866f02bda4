// tevtest-replay CAPTURE [--gpu FILE] [--max-divergences N]: feeds a capture into a GPU
// module (by default the built-in reference GPU) and compares what it writes and raises with
// what the capture recorded.
//
// Exit status: 0 the GPU agrees everywhere, 1 it diverges, 2 usage, setting, file or module
// errors (also a call into the module that does not return within TEVTEST_GPU_TIMEOUT seconds,
// 30 by default), 3 the capture was cut short (the GPU agrees as far as it goes), 4 the module
// ended the process itself (exit or _exit in a call, or on its own thread): no outcome.
#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <chrono>
#include <cstdio>

#include "gpu/module/reference_gpu.h"
#include "loader/gpu_call_guard.h"
#include "loader/gpu_module_loader.h"
#include "replay.h"
#include "settings/settings.h"

int main(int argc, char** argv) {
  CLI::App app{"Replays a tevtest capture into a GPU module and compares the results."};
  std::string capture_path, gpu_path;
  uint64_t max_divergences = 1;
  app.add_option("capture", capture_path, "capture file (TEVTEST_CAPTURE=FILE of a run)")
      ->required();
  app.add_option("--gpu", gpu_path, "GPU module to replay into (default: the reference GPU)");
  app.add_option("--max-divergences", max_divergences,
                 "stop after this many divergences; 0 counts them all (the first 10 are shown)");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }

  // Read as the program reads it, and checked as it starts whichever GPU is replayed into.
  const unsigned timeout = tevsettings::Read(tevsettings::kGpuTimeout);
  const tevtest_gpu_module* gpu = hostgpu::ReferenceGpuModule();
  if (!gpu_path.empty()) {
    tevhost::StartGpuGuard({timeout, 2, "", tevreplay::kModuleEndedStatus,
                            "result: none: the GPU module ended the process\n"});
    std::string error;
    gpu = tevhost::LoadGpuModule(gpu_path, error);
    if (gpu == nullptr) {
      std::fprintf(stderr, "tevtest-replay: %s\n", error.c_str());
      return 2;
    }
    gpu = tevhost::GuardGpuModule(gpu, gpu_path);
  }
  const auto start = std::chrono::steady_clock::now();
  tevreplay::ReplayOptions options;
  options.max_divergences = max_divergences;
  const tevreplay::ReplayResult r = tevreplay::Replay(capture_path, gpu, options);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!r.opened) {
    std::fprintf(stderr, "tevtest-replay: %s\n", r.error.c_str());
    return 2;
  }

  fmt::print("capture: {} (recorded from the {}{})\n", capture_path,
             r.recorded_gpu.empty() ? "unnamed GPU" : r.recorded_gpu,
             r.header.threading == TEVTEST_GPU_OWN_THREAD ? ", on its own thread" : "");
  fmt::print("replayed into: the {} ({})\n",
             gpu->name != nullptr && *gpu->name != '\0' ? gpu->name : "unnamed GPU",
             gpu_path.empty() ? "built in" : gpu_path);
  if (r.header.version < tevcapture::kFirstCheckedVersion)
    fmt::print("note: a capture of format version {} has no checksum: it could not be checked, "
               "and damage to it cannot be told from the GPU's doing\n", r.header.version);
  for (const tevreplay::Divergence& d : r.kept) {
    const std::vector<std::string> lines = tevreplay::DescribeDivergence(d);
    for (size_t i = 0; i < lines.size(); ++i) fmt::print("{}{}\n", i == 0 ? "divergence: " : "", lines[i]);
  }
  fmt::print("replayed {} stream bytes, {} copies, {} interrupts, {} PE reads in {:.2f} s\n",
             r.stream_bytes, r.copies, r.interrupts, r.pe_reads, seconds);
  const int status = tevreplay::ExitStatus(r);
  std::fflush(stdout);  // the error line comes after what came before it, in one stream too
  if (status == 2) std::fprintf(stderr, "tevtest-replay: %s\n", r.error.c_str());
  if (status == 1)
    fmt::print("result: diverges{}: {} copies, {} interrupts missing, {} interrupt counts, {} PE "
               "reads differ\n",
               r.stopped ? " (stopped at the limit)" : "", r.copies_diverged,
               r.interrupts_missing, r.interrupt_counts_diverged, r.pe_reads_diverged);
  if (status == 3)
    fmt::print("result: agrees as far as the capture goes; it was cut short (no end record)\n");
  if (status == 0) fmt::print("result: agrees everywhere\n");
  return status;
}
