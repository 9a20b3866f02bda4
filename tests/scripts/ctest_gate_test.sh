#!/usr/bin/env bash
# The module author's kit, installed: the guide and the example modules' sources under
# share/doc/tevtest/, and a ctest gate. An out-of-tree CMake project against the installed
# package builds the installed konst example with tevtest_gpu_module() and adds
# tevtest_add_conformance_test() twice: without the module's expectations its test fails
# (and writes its JUnit file, with a failure), with them it passes. The installed example
# projects build on their own, and the konst one's own ctest passes. pkg-config's flags hide
# a module's symbols but its entry point. Runs are shortened to the sweep and the konst test
# (TEVTEST_PRESS_HOME_AFTER_SCANS=0), which changes none of the verdicts.
#   ctest_gate_test.sh BUILD_DIR
set -u
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
export TEVTEST_PRESS_HOME_AFTER_SCANS=0

cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; echo "FAIL: cmake --install failed"; exit 1; }
kit=$prefix/share/doc/tevtest
for file in module_guide.md examples/konst_gpu/CMakeLists.txt examples/konst_gpu/konst_gpu.c \
            examples/konst_gpu/known_failures.txt examples/relay_gpu/CMakeLists.txt \
            examples/relay_gpu/relay_gpu.cpp lib/cmake/tevtest/conformance_test.cmake; do
  case $file in lib/*) path=$prefix/$file ;; *) path=$kit/$file ;; esac
  [ -s "$path" ] || fail "not installed: $path"
done
grep -q "TEVTEST_BP_DRAW_DONE" "$kit/module_guide.md" || fail "the guide does not name the draw-done request"

# configure_and_build DIR: a CMake project against the prefix, built.
configure_and_build() {
  cmake -S "$1" -B "$1/build" -DCMAKE_PREFIX_PATH="$prefix" >"$work/cmake.log" 2>&1 &&
    cmake --build "$1/build" >>"$work/cmake.log" 2>&1 ||
    { cat "$work/cmake.log"; fail "$1 does not configure and build against the prefix"; return 1; }
}

# The gate: one project, the installed example source, a test without and one with its
# expectations.
mkdir "$work/gate"
cat >"$work/gate/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(gate LANGUAGES C)
find_package(tevtest REQUIRED)
enable_testing()
tevtest_gpu_module(my_konst "\${TEVTEST_EXAMPLES_DIR}/konst_gpu/konst_gpu.c")
tevtest_add_conformance_test(NAME without_expectations GPU my_konst JUNIT without.xml TIMEOUT 120)
tevtest_add_conformance_test(NAME with_expectations GPU my_konst
  EXPECTATIONS "\${TEVTEST_EXAMPLES_DIR}/konst_gpu/known_failures.txt" JUNIT with.xml TIMEOUT 120)
CMAKE
if configure_and_build "$work/gate"; then
  ctest --test-dir "$work/gate/build" -R '^without_expectations$' >"$work/without.log" 2>&1 &&
    fail "the conformance test passes without the module's expectations"
  grep -q "1 tests failed out of 1" "$work/without.log" || { cat "$work/without.log"; fail "no failed test without expectations"; }
  [ -s "$work/gate/build/without.xml" ] && grep -q '<failure' "$work/gate/build/without.xml" ||
    fail "no JUnit file with a failure without expectations"
  ctest --test-dir "$work/gate/build" -R '^with_expectations$' >"$work/with.log" 2>&1 ||
    { cat "$work/with.log"; fail "the conformance test fails with the module's expectations"; }
  [ -s "$work/gate/build/with.xml" ] && ! grep -q '<failure' "$work/gate/build/with.xml" ||
    fail "the JUnit file with expectations is missing or has a failure"
fi

# The installed example projects on their own; the konst one's ctest is its gate.
cp -r "$kit/examples" "$work/examples"
if configure_and_build "$work/examples/konst_gpu"; then
  ctest --test-dir "$work/examples/konst_gpu/build" >"$work/konst.log" 2>&1 ||
    { cat "$work/konst.log"; fail "the konst example's own ctest fails"; }
  [ -s "$work/examples/konst_gpu/build/konst_gpu_conformance.xml" ] || fail "the konst example wrote no JUnit file"
fi
configure_and_build "$work/examples/relay_gpu"

# pkg-config's flags hide everything but the entry point, as tevtest_gpu_module() does.
cat >"$work/helper_gpu.c" <<'C'
#include <tevtest/gpu_device.h>
int tevtest_helper_left_visible(void) { return 1; }
TEVTEST_GPU_EXPORT const tevtest_gpu_module* tevtest_gpu_entry(uint32_t host_abi_version) {
  (void)host_abi_version;
  return tevtest_helper_left_visible() ? 0 : 0;
}
C
cflags=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags tevtest-gpu)
# shellcheck disable=SC2086
cc -shared -fPIC $cflags "$work/helper_gpu.c" -o "$work/libhelper.so" || fail "pkg-config's flags do not build"
exported=$(nm -D --defined-only "$work/libhelper.so" | awk '$2 == "T" { print $3 }')
[ "$exported" = "tevtest_gpu_entry" ] || fail "with pkg-config's flags the module exports: $exported"

[ "$failures" -eq 0 ] || exit 1
echo "the kit is installed; the ctest gate fails without the expectations and passes with them"
