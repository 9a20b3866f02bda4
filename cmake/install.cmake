# What `cmake --install` puts under its prefix, and the Debian package CPack makes of it:
#   bin/              tevtest, tevtest-client, tevtest-replay
#   lib/tevtest/      the GPU modules: reference, reference with the fault switch, konst and relay examples
#   include/tevtest/  the public GPU headers
#   lib/cmake/tevtest/  find_package(tevtest): tevtest::gpu_abi and tevtest_gpu_module()
#   lib/pkgconfig/tevtest-gpu.pc  the same headers for pkg-config
#   share/doc/tevtest/  the module author's kit: module_guide.md and the examples' sources
# A module outside the tree is then built in two lines, with CMake
#   find_package(tevtest REQUIRED)
#   tevtest_gpu_module(my_gpu my_gpu.c)
# or with pkg-config
#   cc -shared -fPIC $(pkg-config --cflags tevtest-gpu) my_gpu.c -o libmy_gpu.so
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS tevtest tevtest-client tevtest-replay RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TEVTEST_GPU_MODULES)
  install(TARGETS tevtest_gpu_reference tevtest_gpu_reference_faults tevtest_gpu_konst tevtest_gpu_relay
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/tevtest)
endif()

# The whole folder: every public header of the GPU boundary.
install(DIRECTORY host/include/tevtest DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/tevtest)
install(TARGETS tevtest_gpu_abi EXPORT tevtest_targets INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT tevtest_targets NAMESPACE tevtest:: FILE tevtest_targets.cmake DESTINATION ${package_dir})
configure_package_config_file(cmake/package/tevtestConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/tevtestConfig.cmake INSTALL_DESTINATION ${package_dir}
  PATH_VARS CMAKE_INSTALL_BINDIR CMAKE_INSTALL_DOCDIR)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/tevtestConfigVersion.cmake
  COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tevtestConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/tevtestConfigVersion.cmake cmake/gpu_module.cmake
              cmake/conformance_test.cmake
        DESTINATION ${package_dir})

# The module author's kit: the example modules' sources, each a CMake project of its own
# against the installed package, and the guide to what a module must serve.
install(FILES doc/module_guide.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES examples/konst_gpu/CMakeLists.txt examples/konst_gpu/konst_gpu.c
              examples/konst_gpu/known_failures.txt
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/konst_gpu)
install(FILES examples/relay_gpu/CMakeLists.txt examples/relay_gpu/relay_gpu.cpp
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/relay_gpu)

# pkg-config: the prefix is found from the file's own place, so any install prefix works.
file(RELATIVE_PATH pc_to_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
configure_file(cmake/package/tevtest-gpu.pc.in ${CMAKE_CURRENT_BINARY_DIR}/tevtest-gpu.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tevtest-gpu.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# `cpack -G DEB` in the build folder: tevtest_VERSION_ARCH.deb, installing under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tevtest)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Conformance test for the GX TEV colour combiner, with its client and GPU modules")
set(CPACK_PACKAGE_CONTACT "tevtest developers <tevtest@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
