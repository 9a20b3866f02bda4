// Linked into the platform tests whose GPU runs on a thread of its own: chooses that form
// before any test starts the GPU.
#include "host_test/gpu_test_hooks.h"

namespace {

const bool gpu_thread_chosen = [] {
  hostsdk::test::RunGpuOnItsOwnThread();
  return true;
}();

}  // namespace
