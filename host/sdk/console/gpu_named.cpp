/*
 * Prints one line to standard error: the module's own name, then a built-in mark for a null path
 * or else the file.
 */
#include "gpu_named.h"

#include <cstdio>
#include <string>

#include "loader/gpu_module_loader.h"

namespace hostsdk {

void SayWhichGpu(const tevtest_gpu_module* module, const char* module_path) {
  if (module_path == nullptr) {
    std::fprintf(stderr, "tevtest: GPU: %s (built in)\n", module->name);
    return;
  }
  std::fprintf(stderr, "tevtest: GPU: %s from %s\n", module->name,
               tevhost::GpuModuleFile(module_path).c_str());
}

}  // namespace hostsdk
