// The reference GPU as the console stand-in's built-in GPU.
#include <tevtest/gpu_device.h>

#include "reference_gpu.h"

extern "C" const tevtest_gpu_module* tevtest_builtin_gpu(void) {
  return hostgpu::ReferenceGpuModule();
}
