// The entry point of the reference GPU as a loadable module (libtevtest_gpu_reference.so).
#include <tevtest/gpu_device.h>

#include "reference_gpu.h"

extern "C" TEVTEST_GPU_EXPORT const tevtest_gpu_module* tevtest_gpu_entry(uint32_t) {
  return hostgpu::ReferenceGpuModule();
}
