// The line that names the GPU a run uses, on standard error once the GPU starts:
//     tevtest: GPU: konst GPU (example) from build/lib/libtevtest_gpu_konst.so
//     tevtest: GPU: reference GPU (built in)
// A client that spawned the program reads it from the program's output.
#pragma once

#include <tevtest/gpu_device.h>

namespace hostsdk {

// `module_path` is TEVTEST_GPU as given (the file is named as the loader opened it), or
// nullptr for the built-in GPU.
void SayWhichGpu(const tevtest_gpu_module* module, const char* module_path);

}  // namespace hostsdk
