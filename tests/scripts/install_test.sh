#!/usr/bin/env bash
# `cmake --install` into a fresh prefix gives the executables, the modules, the public GPU
# headers, a CMake package and a pkg-config file; the example module, copied out of the tree,
# builds against that prefix alone both ways (CMake's find_package and pkg-config; with CMake a
# module that calls a function defined nowhere does not link), and each
# build serves the konst test in a run of the installed program and client. The installed
# relay module finds its installed core, loaded directly and through a link in another
# folder, and its replay of a capture agrees. With CMake the example also builds against a
# prefix whose path has a space. With dpkg-deb at hand, the Debian package CPack makes holds
# the same files under /usr.
#   install_test.sh BUILD_DIR SOURCE_DIR
set -u
build=$(cd "$1" && pwd) source=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

installed=(bin/tevtest bin/tevtest-client bin/tevtest-replay
  lib/tevtest/libtevtest_gpu_reference.so lib/tevtest/libtevtest_gpu_reference_faults.so
  lib/tevtest/libtevtest_gpu_konst.so lib/tevtest/libtevtest_gpu_relay.so
  include/tevtest/gpu_device.h include/tevtest/command_stream.h include/tevtest/registers.h
  lib/cmake/tevtest/tevtestConfig.cmake lib/pkgconfig/tevtest-gpu.pc)

cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; echo "FAIL: cmake --install failed"; exit 1; }
for file in "${installed[@]}"; do
  [ -f "$prefix/$file" ] || fail "not installed: $file"
done
# Every public header, not only the one named.
for header in "$source"/host/include/tevtest/*.h; do
  cmp -s "$header" "$prefix/include/tevtest/$(basename "$header")" ||
    fail "header not installed as it is: $(basename "$header")"
done
# Nothing of the suite.
find "$prefix" -name '*test*' -path '*/bin/*' ! -name 'tevtest*' | grep . && fail "test executables installed"

# The example, out of the tree: its folder alone.
cp -r "$source/examples/konst_gpu" "$work/konst_gpu"
cmake -S "$work/konst_gpu" -B "$work/with-cmake" -DCMAKE_PREFIX_PATH="$prefix" >"$work/cmake.log" 2>&1 &&
  cmake --build "$work/with-cmake" >>"$work/cmake.log" 2>&1 ||
  { cat "$work/cmake.log"; fail "the example does not build with find_package(tevtest)"; }
# A module that calls a function defined nowhere fails as it links, not when it is loaded.
mkdir "$work/undefined_call"
cat >"$work/undefined_call/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(undefined_call LANGUAGES C)
find_package(tevtest REQUIRED)
tevtest_gpu_module(undefined_call undefined_call.c)
CMAKE
cat >"$work/undefined_call/undefined_call.c" <<'C'
#include <tevtest/gpu_device.h>
void tevtest_defined_nowhere(void);
TEVTEST_GPU_EXPORT const tevtest_gpu_module* tevtest_gpu_entry(uint32_t host_abi_version) {
  (void)host_abi_version;
  tevtest_defined_nowhere();
  return 0;
}
C
if cmake -S "$work/undefined_call" -B "$work/undefined_call/build" -DCMAKE_PREFIX_PATH="$prefix" \
     >"$work/undefined.log" 2>&1 && cmake --build "$work/undefined_call/build" >>"$work/undefined.log" 2>&1; then
  fail "a module calling a function defined nowhere links"
elif ! grep -q "undefined reference to .tevtest_defined_nowhere" "$work/undefined.log"; then
  cat "$work/undefined.log"
  fail "the module calling a function defined nowhere failed for another reason"
fi

cflags=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags tevtest-gpu) ||
  fail "pkg-config knows no tevtest-gpu"
# -I and the prefix's include folder, by whatever path, and the flag that hides symbols.
read -r include_dir hide_flag <<<"$cflags"
include_dir=${include_dir#-I}
[ "$(cd "$include_dir" 2>/dev/null && pwd -P)" = "$(cd "$prefix/include" && pwd -P)" ] &&
  [ "$hide_flag" = -fvisibility=hidden ] ||
  fail "pkg-config's flags are '$cflags', not -I and $prefix/include, then -fvisibility=hidden"
cc -shared -fPIC $cflags "$work/konst_gpu/konst_gpu.c" -o "$work/libkonst_pkg_config.so" ||
  fail "the example does not build with pkg-config's flags"

# konst_test_passes MODULE: a run of the installed program through MODULE, shortened to its
# sweep and konst test: test 2 passes all its 65 checks, test 1 fails (the example serves
# only combiners that pass d on), so the client says 1.
konst_test_passes() {
  local module=$1 json=$work/run.json
  rm -f "$json"
  TEVTEST_PRESS_HOME_AFTER_SCANS=0 "$prefix/bin/tevtest-client" --plain --json "$json" \
    --spawn "$prefix/bin/tevtest" --gpu "$module" >"$work/run.log" 2>&1
  local status=$?
  [ "$status" -eq 1 ] || { fail "$module: client status $status, not 1"; tail -5 "$work/run.log"; }
  python3 - "$json" <<'PY' || fail "$module: the konst test did not pass"
import json, sys
tests = {t["number"]: t for t in json.load(open(sys.argv[1]))["tests"]}
konst = tests[2]
ok = konst["verdict"] == "passed" and konst["subtests"] == 65 and tests[1]["verdict"] == "failed"
sys.exit(0 if ok else 1)
PY
}
for module in "$work/with-cmake/libtevtest_gpu_konst.so" "$work/libkonst_pkg_config.so"; do
  [ -f "$module" ] && konst_test_passes "$module"
done
# And the installed reference GPU passes both tests; the run's capture is replayed below.
capture=$work/short.tevcap
TEVTEST_CAPTURE=$capture TEVTEST_PRESS_HOME_AFTER_SCANS=0 "$prefix/bin/tevtest-client" --plain \
  --spawn "$prefix/bin/tevtest" --gpu "$prefix/lib/tevtest/libtevtest_gpu_reference.so" \
  >"$work/run.log" 2>&1 ||
  fail "the installed reference module does not pass: $(tail -3 "$work/run.log")"

# relay_agrees MODULE WHAT: the installed tevtest-replay of the capture into the relay GPU,
# loaded from MODULE, agrees everywhere. The relay has no core of its own: it loads the
# reference GPU from beside its own file, links followed.
relay_agrees() {
  local module=$1 what=$2
  "$prefix/bin/tevtest-replay" "$capture" --gpu "$module" >"$work/replay.log" 2>&1
  local status=$?
  [ "$status" -eq 0 ] && grep -q '^result: agrees everywhere$' "$work/replay.log" ||
    fail "$what: replay status $status, not 0 and agreeing: $(tail -3 "$work/replay.log")"
}
unset TEVTEST_RELAY_CORE
relay_agrees "$prefix/lib/tevtest/libtevtest_gpu_relay.so" "the installed relay"
# Through a link in another folder, where no core lies.
mkdir "$work/links"
ln -s "$prefix/lib/tevtest/libtevtest_gpu_relay.so" "$work/links/relay.so"
relay_agrees "$work/links/relay.so" "the installed relay through a link"

# The example again, with CMake, against a prefix (and from folders) whose path has a space.
spaced="$work/a folder with spaces"
mkdir "$spaced"
cmake --install "$build" --prefix "$spaced/prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "cmake --install into '$spaced/prefix' failed"; }
cp -r "$source/examples/konst_gpu" "$spaced/konst_gpu"
cmake -S "$spaced/konst_gpu" -B "$spaced/build" -DCMAKE_PREFIX_PATH="$spaced/prefix" \
  >"$work/cmake.log" 2>&1 && cmake --build "$spaced/build" >>"$work/cmake.log" 2>&1 ||
  { cat "$work/cmake.log"; fail "the example does not build against '$spaced/prefix'"; }
[ -f "$spaced/build/libtevtest_gpu_konst.so" ] && konst_test_passes "$spaced/build/libtevtest_gpu_konst.so"

if command -v dpkg-deb >/dev/null && command -v dpkg-shlibdeps >/dev/null; then
  (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb") >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack made no Debian package"; }
  deb=$(ls "$work"/deb/tevtest_*.deb 2>/dev/null | head -n 1)
  if [ -n "$deb" ]; then
    contents=$(dpkg-deb -c "$deb")
    for file in "${installed[@]}"; do
      grep -q " \./usr/$file\$" <<<"$contents" || fail "the package lacks /usr/$file"
    done
    depends=$(dpkg-deb -f "$deb" Depends)
    grep -q libc6 <<<"$depends" || fail "the package depends on '$depends', not on libc6"
  else
    fail "no tevtest_*.deb in $(ls "$work/deb")"
  fi
fi

[ "$failures" -eq 0 ] || exit 1
echo "installed; the example module builds against the prefix both ways and passes the konst test;"
echo "the installed relay finds its core; the example builds against a prefix with spaces"
