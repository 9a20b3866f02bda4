#!/usr/bin/env bash
# scripts/test builds with CMAKE_BUILD_PARALLEL_LEVEL jobs and runs CTEST_PARALLEL_LEVEL tests
# at once when they are set, and with one job per core and two tests more than cores when
# not. cmake and ctest are stand-ins here that record their arguments; the scripts run from
# a copy of the scripts folder.
#   parallel_level_test.sh SOURCE_DIR
set -u
source_dir=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

mkdir -p "$work/root/build" "$work/bin"
cp -r "$source_dir/scripts" "$work/root/scripts"
for tool in cmake ctest; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\n' "$tool" "$work" >"$work/bin/$tool"
  chmod +x "$work/bin/$tool"
done

# jobs_of SETTINGS...: scripts/test with the settings; prints the -j of the build and of ctest.
jobs_of() {
  : >"$work/calls"
  env -u CMAKE_BUILD_PARALLEL_LEVEL -u CTEST_PARALLEL_LEVEL "$@" PATH="$work/bin:$PATH" \
    bash "$work/root/scripts/test" >"$work/out" 2>&1 || { cat "$work/out"; fail "scripts/test failed with $*"; }
  local build ctest
  build=$(sed -nE 's/^cmake --build .* -j ([^ ]*).*$/\1/p' "$work/calls")
  ctest=$(sed -nE 's/^ctest .*-j ([^ ]*).*$/\1/p' "$work/calls")
  echo "$build $ctest"
}

cores=$(nproc)
[ "$(jobs_of)" = "$cores $((cores + 2))" ] || fail "without the settings: $(jobs_of) (cores: $cores)"
[ "$(jobs_of CMAKE_BUILD_PARALLEL_LEVEL=3 CTEST_PARALLEL_LEVEL=5)" = "3 5" ] ||
  fail "with 3 and 5: $(jobs_of CMAKE_BUILD_PARALLEL_LEVEL=3 CTEST_PARALLEL_LEVEL=5)"
[ "$(jobs_of CTEST_PARALLEL_LEVEL=1)" = "$cores 1" ] || fail "with CTEST_PARALLEL_LEVEL=1: $(jobs_of CTEST_PARALLEL_LEVEL=1)"

[ "$failures" -eq 0 ] || exit 1
echo "scripts/test takes CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL"
