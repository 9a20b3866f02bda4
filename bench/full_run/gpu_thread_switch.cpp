// Linked only into tevtest_gpu_thread, the program once more for comparison: before main
// runs, it gives the reference GPU a thread of its own, so that every wait is a hand-off
// between two threads instead of the GPU working on the waiting thread.
#include "host_test/gpu_test_hooks.h"

namespace {

const bool gpu_thread_chosen = [] {
  hostsdk::test::RunGpuOnItsOwnThread();
  return true;
}();

}  // namespace
