// Linked only into the test executable tevtest_with_gpu_faults: before main runs, it makes
// the reference GPU wrong in the ways TEVTEST_GPU_FAULTS names (a comma-separated list of
// fault names), so that a test can show the program notices. The shipped program does not
// contain this file, so its GPU is never wrong on purpose.
#include <cstdio>
#include <cstdlib>

#include "gpu/fault_injection.h"

namespace {

const bool faults_applied = [] {
  const char* list = std::getenv("TEVTEST_GPU_FAULTS");
  if (list == nullptr)
    return false;
  const auto mask = hostgpu::ParseFaultList(list);
  if (!mask) {
    std::fprintf(stderr, "tevtest_with_gpu_faults: unknown fault in \"%s\"\n", list);
    std::exit(2);
  }
  hostgpu::SetInjectedFaults(*mask);
  return true;
}();

}  // namespace
