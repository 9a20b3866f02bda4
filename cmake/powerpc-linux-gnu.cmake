# 32-bit big-endian PowerPC, the console's CPU family, with Debian's cross compiler
# (g++-powerpc-linux-gnu). Executables are linked statically and run under user-mode
# emulation (qemu-ppc); ctest and the tests start them through it.
#
# TEVTEST_TARGET_PREFIX names the folder that holds the target's own GoogleTest and
# pugixml and links to the header-only libraries (scripts/test-ppc prepares it).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR powerpc)
set(CMAKE_LIBRARY_ARCHITECTURE powerpc-linux-gnu)
set(CMAKE_C_COMPILER powerpc-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER powerpc-linux-gnu-g++)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TEVTEST_TARGET_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/powerpc-linux-gnu ${TEVTEST_TARGET_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(TEVTEST_QEMU_PPC NAMES qemu-ppc qemu-ppc-static)
if(TEVTEST_QEMU_PPC)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TEVTEST_QEMU_PPC})
endif()

# Debian ships fmt's headers for every architecture but its library for the host only.
set(TEVTEST_FMT_HEADER_ONLY ON CACHE BOOL "Use fmt as a header-only library")
