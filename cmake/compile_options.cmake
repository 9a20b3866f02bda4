# Every compile option of the project, each with its reason, in one place. Included once,
# before any target; the areas name a level by the functions below, never by a flag.

# The scripts build Release, and so does a plain `cmake -B build`.
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type (Release, the scripts' own, by default)" FORCE)
endif()

# The project's level: -O2 rather than CMake's -O3: as fast here, and GCC 12 raises false
# -Wrestrict warnings on std::string concatenation at -O3.
set(tevtest_project_level -O2)

add_compile_options(-Wall -Wextra)
# Source positions in failure lines read gxtest/tev.cpp, not the path of this checkout.
add_compile_options(-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)

# Each target is compiled as a few large units of up to sixteen sources: the standard, fmt,
# json and GoogleTest headers are then parsed once per unit instead of once per file (a full
# build on two cores: 4 min 30 s file by file, about 2 min 40 s so). Names at file scope
# (anonymous namespaces included) must therefore differ between the sources of one target.
# TEVTEST_UNITY_BUILD=OFF compiles file by file (.ci/run checks that each source compiles on
# its own).
option(TEVTEST_UNITY_BUILD "Compile each target in a few large units" ON)
set(CMAKE_UNITY_BUILD ${TEVTEST_UNITY_BUILD})
set(CMAKE_UNITY_BUILD_BATCH_SIZE 16)

# TEVTEST_SANITIZE=address,undefined or thread builds everything with that sanitizer.
set(TEVTEST_SANITIZE "" CACHE STRING "Sanitizers to build with (e.g. address,undefined or thread)")
if(TEVTEST_SANITIZE)
  # -O1, as the sanitizers' own manuals suggest: instrumented at -O2, the large template-heavy
  # test files take twice as long to compile (two minutes for one of them).
  set(tevtest_project_level -O1)
  add_compile_options(-fsanitize=${TEVTEST_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${TEVTEST_SANITIZE})
  # GCC's sanitizer instrumentation raises false -Wmaybe-uninitialized warnings (GCC's manual
  # says so); here in std::regex's std::function members.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
  # Undefined behaviour ends the process, so that the test that reached it fails.
  if(TEVTEST_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()

set(CMAKE_CXX_FLAGS_RELEASE "${tevtest_project_level} -DNDEBUG")
set(CMAKE_C_FLAGS_RELEASE "${tevtest_project_level} -DNDEBUG")

# tevtest_compile_for_build_time(<target>): -Og, for code whose speed does not matter but whose
# templates are most of a fresh build: the client spends a few hundredths of a second of CPU
# on a whole run (it waits on the program), and tevtest-replay's own source is only its
# command line, while json, CLI11, fmt and regex templates at -O2 take half as long again.
function(tevtest_compile_for_build_time target)
  target_compile_options(${target} PRIVATE -Og)
endfunction()

# tevtest_compile_sources_for_speed(<source>...): sources of a target compiled for build time
# that are hot all the same: at the project's level, each in a unit of its own.
function(tevtest_compile_sources_for_speed)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON
                              COMPILE_OPTIONS ${tevtest_project_level})
endfunction()

# tevtest_compile_tests(): in the calling folder and below, -O0. Test code is most of a fresh
# build; what it tests keeps the project's level.
macro(tevtest_compile_tests)
  add_compile_options(-O0)
endmacro()

# tevtest_compile_at_size(<target>): -Os, where GCC's alias analysis is at its most
# aggressive, for the test that builds register words field by field. The shared test header
# is precompiled without optimisation, and GCC would not use it at -Os.
function(tevtest_compile_at_size target)
  target_compile_options(${target} PRIVATE -Os)
  set_target_properties(${target} PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
endfunction()

# tevtest_fuzz_target(<target>): a libFuzzer target (clang only), with the sanitizers that make
# its findings crashes.
function(tevtest_fuzz_target target)
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
endfunction()

# tevtest_module_code(): in the calling folder and below, position-independent code with
# hidden symbols, so that it can go into a GPU module that exports nothing but its entry
# point (two copies in one process never meet).
macro(tevtest_module_code)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  set(CMAKE_C_VISIBILITY_PRESET hidden)
  set(CMAKE_CXX_VISIBILITY_PRESET hidden)
  set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
endmacro()
