# Some CPUs (32-bit PowerPC among them) have no 64-bit atomic instructions: GCC then calls
# libatomic. Every program links it when the plain link cannot do without it.
include(CheckCXXSourceCompiles)
set(atomics_probe [[
#include <atomic>
#include <cstdint>
std::atomic<std::uint64_t> counter{0};
int main() { return static_cast<int>(counter.fetch_add(1) + counter.load()); }
]])
check_cxx_source_compiles("${atomics_probe}" TEVTEST_ATOMICS_WITHOUT_LIBATOMIC)
if(NOT TEVTEST_ATOMICS_WITHOUT_LIBATOMIC)
  set(CMAKE_REQUIRED_LIBRARIES atomic)
  check_cxx_source_compiles("${atomics_probe}" TEVTEST_ATOMICS_WITH_LIBATOMIC)
  unset(CMAKE_REQUIRED_LIBRARIES)
  if(NOT TEVTEST_ATOMICS_WITH_LIBATOMIC)
    message(FATAL_ERROR "64-bit atomics link neither alone nor with libatomic")
  endif()
  # Last on every link line, after the static libraries that need it.
  string(APPEND CMAKE_CXX_STANDARD_LIBRARIES " -latomic")
endif()
