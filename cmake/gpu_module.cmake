# tevtest_gpu_module(<name> <source>...): a loadable GPU module, lib<name>.so, built against the
# GPU boundary (the target tevtest::gpu_abi, <tevtest/gpu_device.h>). It exports only what
# TEVTEST_GPU_EXPORT marks, its entry point, and every symbol it uses must be defined.
# Installed with the package: find_package(tevtest) provides it to modules outside the tree.
function(tevtest_gpu_module name)
  add_library(${name} MODULE ${ARGN})
  target_link_libraries(${name} PRIVATE tevtest::gpu_abi)
  set_target_properties(${name} PROPERTIES C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden
                        VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${name} PRIVATE "LINKER:--no-undefined")
endfunction()
