/*
 * Takes a path through a chain of checks to a module table that can be called, each step running
 * only if the one before it passed: the file exists, it is a fitting shared object, dlopen maps
 * it, the entry point is found and answers, and the table holds up. The first failure writes
 * `error`, starting with the path as the caller gave it, and returns nullptr. A build without
 * TEVTEST_GPU_MODULES gets no further than the existence check. The table returned is the module's
 * own, without call marks; GuardGpuModule adds those.
 */
#include "gpu_module_loader.h"

#include <sys/stat.h>
#if TEVTEST_GPU_MODULES
#include <dlfcn.h>
#endif

#include <cerrno>
#include <cstring>

#include "elf_check.h"
#include "gpu_call_guard.h"

namespace tevhost {

std::string CheckGpuModule(const tevtest_gpu_module* m) {
  if (m == nullptr) return "no module table";
  if (m->abi_version != TEVTEST_GPU_ABI_VERSION)
    return "built for GPU ABI version " + std::to_string(m->abi_version) +
           ", but this tevtest speaks version " + std::to_string(TEVTEST_GPU_ABI_VERSION) +
           " (rebuild the module against this tevtest's tevtest/gpu_device.h)";
  // Read before the fields below, so that a short table is not read past its end. A longer table
  // passes.
  if (m->size < TEVTEST_GPU_MODULE_SIZE_V1)
    return "its module table is " + std::to_string(m->size) + " bytes, shorter than version " +
           std::to_string(TEVTEST_GPU_ABI_VERSION) + "'s " +
           std::to_string(TEVTEST_GPU_MODULE_SIZE_V1);
  if (m->name == nullptr) return "its module table has no name (name is NULL)";
  if (*m->name == '\0') return "its module table has an empty name";
  // read_register and waiting_inside_packet are not listed: a table may leave them NULL, and
  // GuardGpuModule then leaves them NULL too.
  const struct {
    const char* name;
    bool present;
  } required[] = {
      {"create", m->create != nullptr},       {"destroy", m->destroy != nullptr},
      {"threading", m->threading != nullptr}, {"set_fifo", m->set_fifo != nullptr},
      {"write_fifo", m->write_fifo != nullptr}, {"sync", m->sync != nullptr},
      {"read_pe", m->read_pe != nullptr},     {"write_pe", m->write_pe != nullptr},
      {"interrupt_lines", m->interrupt_lines != nullptr},
  };
  for (const auto& r : required)
    if (!r.present) return std::string("its module table has no ") + r.name + " operation";
  return {};
}

std::string GpuModuleFile(const std::string& path) {
  // A bare file name would make dlopen search the library path instead of the file given.
  return path.find('/') == std::string::npos ? "./" + path : path;
}

const tevtest_gpu_module* LoadGpuModule(const std::string& path, std::string& error) {
  struct stat st;
  // An empty path ends here, before GpuModuleFile would turn it into "./".
  if (stat(path.c_str(), &st) != 0) {
    error = path + ": " + std::strerror(errno);
    return nullptr;
  }
#if !TEVTEST_GPU_MODULES
  error = path + ": this build loads no GPU modules (its executables are linked statically)";
  return nullptr;
#else
  const std::string file = GpuModuleFile(path);
  if (const std::string wrong = CheckSharedObjectFile(file); !wrong.empty()) {
    error = path + ": cannot be loaded as a GPU module: it " + wrong;
    return nullptr;
  }
  // A crash in the module's constructors or its entry point names the module.
  GpuLoadingMark loading(path);
  // RTLD_NOW makes a missing function fail here with a message, not at its first call in the
  // middle of a run. The handle is not closed on success, because the table and its functions lie
  // in the mapped module.
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    error = path + ": cannot be loaded as a GPU module: " + (why ? why : "unknown reason");
    return nullptr;
  }
  void* entry = dlsym(handle, TEVTEST_GPU_ENTRY_NAME);
  if (entry == nullptr) {
    error = path + ": has no entry point " TEVTEST_GPU_ENTRY_NAME
                   " (it is not a tevtest GPU module)";
    return nullptr;
  }
  // The version is checked from both sides: the module may refuse the host's by returning NULL,
  // and CheckGpuModule then compares the one in the table.
  const tevtest_gpu_module* module =
      reinterpret_cast<tevtest_gpu_entry_fn>(entry)(TEVTEST_GPU_ABI_VERSION);
  if (module == nullptr) {
    error = path + ": refused this tevtest's GPU ABI version " +
            std::to_string(TEVTEST_GPU_ABI_VERSION);
    return nullptr;
  }
  const std::string wrong = CheckGpuModule(module);
  if (!wrong.empty()) {
    error = path + ": " + wrong;
    return nullptr;
  }
  return module;
#endif
}

}  // namespace tevhost
