#!/usr/bin/env bash
# Whole-run benchmark: full runs of the program with the client attached, each timed with the
# program's CPU time and peak memory, interleaved with the 127,000 test-buffer fills that the
# run's captures must do in any case (timed before the first run and after each). Prints
# every run against its fills, then the medians and the ratio of run to fills.
#   bench/full_run/run.sh [--runs N] [--program NAME] [--gpu FILE] [BUILD_DIR]
# NAME is an executable in BUILD_DIR/bin (default tevtest; tevtest_gpu_thread runs the same
# program with the GPU on a thread of its own). --gpu runs the program against the GPU module
# FILE (TEVTEST_GPU): with BUILD_DIR/lib/libtevtest_gpu_reference.so, the same run through the
# GPU boundary, whose ratio run / fills compares with the built-in run's. Pin it with taskset
# to measure on fewer cores.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
runs=5
name=tevtest
gpu=()
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --program) name=$2; shift 2 ;;
    --gpu) gpu=("TEVTEST_GPU=$(realpath "$2")"); shift 2 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
build=${1:-$root/build}
program=$build/bin/$name
client=$build/bin/tevtest-client
fill=$build/bin/bench_test_buffer_fill
# The suite's own build leaves the benchmarks out: a build folder without them gets them now.
if [ -f "$build/CMakeCache.txt" ] && { [ ! -x "$fill" ] || [ ! -x "$program" ]; }; then
  cmake -S "$root" -B "$build" -DTEVTEST_BENCHMARKS=ON >/dev/null
  cmake --build "$build" -j "$(nproc)" --target "$name" tevtest-client bench_test_buffer_fill >/dev/null
fi
for exe in "$program" "$client" "$fill"; do
  [ -x "$exe" ] || { echo "missing $exe: build first (scripts/test or cmake --build)" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One full run: prints "run_seconds program_wall program_cpu peak_kib".
full_run() {
  local log=$work/time err=$work/stderr
  : >"$err"
  local start end
  start=$(date +%s.%N)
  env "${gpu[@]}" /usr/bin/time -f '%e %U %S %M' -o "$log" "$program" 2>"$err" &
  local program_pid=$!
  # The client starts once the program listens, so that no connection retry is timed.
  until grep -q 'waiting for a client' "$err" 2>/dev/null; do
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.001
  done
  "$client" --connect-timeout 30 >/dev/null
  wait "$program_pid"
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" '{ printf "%.3f %.3f %.3f %d\n", b - a, $1, $2 + $3, $4 }' "$log"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-4s %9s %9s %7s %9s %9s %7s\n' run 'run s' 'fills s' ratio 'CPU s' 'CPU/wall' 'KiB'
: >"$work/rows"
# Each run is compared with the mean of the fills timed just before and just after it, so
# that a machine whose load drifts weighs on both alike.
fills_before=$("$fill")
for i in $(seq 1 "$runs"); do
  read -r run wall cpu peak < <(full_run)
  fills_after=$("$fill")
  fills=$(awk -v a="$fills_before" -v b="$fills_after" 'BEGIN { printf "%.3f", (a + b) / 2 }')
  fills_before=$fills_after
  awk -v i="$i" -v r="$run" -v f="$fills" -v w="$wall" -v c="$cpu" -v p="$peak" 'BEGIN {
    printf "%-4d %9.2f %9.2f %7.2f %9.2f %9.2f %7d\n", i, r, f, r / f, c, c / w, p
    printf "%f %f %f %f %f %d\n", r, f, r / f, c, c / w, p >> "'"$work/rows"'"
  }'
done
col() { awk -v k="$1" '{ print $k }' "$work/rows" | median; }
peak_max=$(awk '$6 > m { m = $6 } END { print m }' "$work/rows")
printf 'median of %d (%s%s, %d usable cores):\n' "$runs" "$name" "${gpu[*]:+, ${gpu[*]}}" "$(nproc)"
printf '  full run:          %.2f s\n' "$(col 1)"
printf '  127,000 fills:     %.2f s\n' "$(col 2)"
printf '  ratio run / fills: %.2f\n' "$(col 3)"
printf '  program CPU:       %.2f s (%.2f x its wall time)\n' "$(col 4)" "$(col 5)"
printf '  peak memory:       %d KiB (largest)\n' "$peak_max"
