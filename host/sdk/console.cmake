# Main memory, write-gather pipe, command FIFO, interrupts, thread queues, GX calls and rand
# of the console SDK, over the emulated GPU. Included by host/sdk/CMakeLists.txt.
add_library(sdk_console STATIC
  console/cache_and_matrix.cpp
  console/gpu_named.cpp
  console/gpu_port.cpp
  console/gpu_stall.cpp
  console/gx_calls.cpp
  console/gx_init.cpp
  console/interrupts.cpp
  console/main_memory.cpp
  console/pe_window.cpp
  console/rand.cpp
  console/records.cpp
  console/test_hooks.cpp
  console/write_gather_pipe.cpp)
# The GPU is reached only through the GPU boundary (tevtest/gpu_device.h); the reference GPU
# is the built-in one.
target_link_libraries(sdk_console PUBLIC sdk_headers tevtest_gpu_abi host_sync Threads::Threads
                      PRIVATE gpu_reference gpu_module_loader gpu_capture sdk_test_hooks host_settings
                              sdk_net)
# The console's rand replaces the C library's in every program linked with the stand-in,
# even when the only callers sit in libraries linked after this one.
target_link_options(sdk_console INTERFACE "LINKER:--undefined=rand")
