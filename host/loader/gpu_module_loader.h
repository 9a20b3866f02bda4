// Loading a GPU module (a shared object built against tevtest/gpu_device.h) and checking its
// table before anything else is called: used by the console stand-in for TEVTEST_GPU and by
// tevtest-replay for --gpu.
#pragma once

#include <tevtest/gpu_device.h>

#include <string>

namespace tevhost {

// Loads the module at `path` and returns its table, or nullptr with `error` saying, with the
// path, what is wrong: no such file, no shared object of this machine (checked before dlopen
// maps it: not ELF, another class, byte order or machine, truncated), not loadable, no entry
// point, a refused or different ABI version, a table without a name or a required operation.
// The module stays loaded until the process ends.
const tevtest_gpu_module* LoadGpuModule(const std::string& path, std::string& error);

// The file LoadGpuModule opens for `path`: the path as given, a bare file name taken in the
// working directory ("./NAME", never a search of the library path).
std::string GpuModuleFile(const std::string& path);

// The checks LoadGpuModule makes of a table (also of a built-in one): an empty string when it
// is usable, otherwise what is wrong with it.
std::string CheckGpuModule(const tevtest_gpu_module* module);

}  // namespace tevhost
