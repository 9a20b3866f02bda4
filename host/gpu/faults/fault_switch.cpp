// The fault switch: linked into tevtest_with_gpu_faults and into the module
// libtevtest_gpu_reference_faults.so, never into the shipped program or the reference module.
// Before anything runs (when the executable starts, or when the module is loaded), it makes
// the reference GPU wrong in the ways TEVTEST_GPU_FAULTS names (a comma-separated list of
// fault names), so that one can watch the program notice. TEVTEST_GPU_FAULTS=list prints
// every fault and exits with status 0; an unknown name prints the same list on standard error
// and exits with status 2. The reference GPU names the faults switched on when it is made.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "gpu/fault_injection.h"
#include "settings/settings.h"

namespace {

void PrintFaults(std::FILE* out) {
  for (const hostgpu::FaultDescription& fault : hostgpu::KnownFaults())
    std::fprintf(out, "  %-34.*s  %.*s\n", static_cast<int>(fault.name.size()), fault.name.data(),
                 static_cast<int>(fault.breaks.size()), fault.breaks.data());
}

const bool faults_applied = [] {
  hostgpu::g_fault_switch_linked.store(true, std::memory_order_relaxed);
  const char* list = tevsettings::Read(tevsettings::kGpuFaults);
  if (list == nullptr)
    return false;
  if (std::string_view(list) == "list") {
    std::printf("TEVTEST_GPU_FAULTS takes a comma-separated list of these faults:\n");
    PrintFaults(stdout);
    std::fflush(stdout);
    std::exit(0);
  }
  const auto mask = hostgpu::ParseFaultList(list);
  if (!mask) {
    // The executable actually run: the program or tevtest-replay loading this as a module.
    std::fprintf(stderr, "%s: unknown fault in TEVTEST_GPU_FAULTS=\"%s\"; the faults are:\n",
                 program_invocation_name, list);
    PrintFaults(stderr);
    std::exit(2);
  }
  hostgpu::SetInjectedFaults(*mask);
  return true;
}();

}  // namespace
