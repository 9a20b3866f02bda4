#!/usr/bin/env bash
# Whole-run benchmark: full runs of the program with the client attached, each timed with the
# program's CPU time and peak memory, interleaved with the 127,000 test-buffer fills that the
# run's captures must do in any case (timed before the first run and after each). Prints
# every run against its fills, then the medians and the ratio of run to fills.
#   bench/full_run/run.sh [--runs N] [--program NAME] [--gpu FILE [--replay]] [BUILD_DIR]
# NAME is an executable in BUILD_DIR/bin (default tevtest; tevtest_gpu_thread runs the same
# program with the GPU on a thread of its own). --gpu runs the program against the GPU module
# FILE (TEVTEST_GPU), each run paired with a run of the built-in GPU just before it, and
# prints the ratio of the two as well: with BUILD_DIR/lib/libtevtest_gpu_relay.so, a GPU on a
# thread of its own against the built-in one. --replay then times, instead, replays of one full
# run's capture into FILE, each paired with a replay into the built-in GPU. Pin it with taskset
# to measure on fewer cores.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
runs=5
name=tevtest
gpu=()
replay_mode=0
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --program) name=$2; shift 2 ;;
    --gpu) gpu=("TEVTEST_GPU=$(realpath "$2")"); module=$(realpath "$2"); shift 2 ;;
    --replay) replay_mode=1; shift ;;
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
  cmake -S "$root" -B "$build" -DTEVTEST_TESTS=ON -DTEVTEST_BENCHMARKS=ON >/dev/null
  cmake --build "$build" -j "$(nproc)" --target "$name" tevtest-client bench_test_buffer_fill >/dev/null
fi
for exe in "$program" "$client" "$fill"; do
  [ -x "$exe" ] || { echo "missing $exe: build first (scripts/test or cmake --build)" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One full run in the environment given: prints "run_seconds program_wall program_cpu peak_kib".
full_run() {
  local log=$work/time err=$work/stderr
  : >"$err"
  local start end
  start=$(date +%s.%N)
  env "$@" /usr/bin/time -f '%e %U %S %M' -o "$log" "$program" 2>"$err" &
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

# One replay of the capture, into the module given or the built-in GPU: prints the same.
timed_replay() {
  local log=$work/time
  /usr/bin/time -f '%e %U %S %M' -o "$log" "$replay" "$capture" ${1:+--gpu "$1"} >/dev/null
  awk '{ printf "%.3f %.3f %.3f %d\n", $1, $1, $2 + $3, $4 }' "$log"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
col() { awk -v k="$1" '{ print $k }' "$work/rows" | median; }
: >"$work/rows"

if [ ${#gpu[@]} -eq 0 ]; then
  printf '%-4s %9s %9s %7s %9s %9s %7s\n' run 'run s' 'fills s' ratio 'CPU s' 'CPU/wall' 'KiB'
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
  peak_max=$(awk '$6 > m { m = $6 } END { print m }' "$work/rows")
  printf 'median of %d (%s, %d usable cores):\n' "$runs" "$name" "$(nproc)"
  printf '  full run:          %.2f s\n' "$(col 1)"
  printf '  127,000 fills:     %.2f s\n' "$(col 2)"
  printf '  ratio run / fills: %.2f\n' "$(col 3)"
  printf '  program CPU:       %.2f s (%.2f x its wall time)\n' "$(col 4)" "$(col 5)"
  printf '  peak memory:       %d KiB (largest)\n' "$peak_max"
  exit 0
fi

# Against the built-in GPU: each measurement of the module is paired with one of the built-in
# GPU just before it, and the pairs' ratios give the median ratio.
what="full run"
if [ "$replay_mode" = 1 ]; then
  replay=$build/bin/tevtest-replay
  [ -x "$replay" ] || { echo "missing $replay: build first" >&2; exit 2; }
  capture=$work/run.tevcap
  full_run TEVTEST_CAPTURE="$capture" >/dev/null
  what="replay of a full run's capture ($(( $(stat -c %s "$capture") / 1024 )) KiB)"
fi
measure() {  # $1: the module, or empty for the built-in GPU
  if [ "$replay_mode" = 1 ]; then timed_replay "$1"; else full_run ${1:+TEVTEST_GPU="$1"}; fi
}
printf '%-4s %9s %9s %7s %10s %10s %7s\n' run 'module s' 'built-in' ratio 'mod CPU/w' 'b-in CPU/w' 'KiB'
for i in $(seq 1 "$runs"); do
  read -r b_run b_wall b_cpu _ < <(measure "")
  read -r a_run a_wall a_cpu a_peak < <(measure "$module")
  awk -v i="$i" -v a="$a_run" -v b="$b_run" -v aw="$a_wall" -v ac="$a_cpu" -v bw="$b_wall" \
      -v bc="$b_cpu" -v p="$a_peak" 'BEGIN {
    printf "%-4d %9.2f %9.2f %7.2f %10.2f %10.2f %7d\n", i, a, b, a / b, ac / aw, bc / bw, p
    printf "%f %f %f %f %f %d\n", a, b, a / b, ac / aw, bc / bw, p >> "'"$work/rows"'"
  }'
done
peak_max=$(awk '$6 > m { m = $6 } END { print m }' "$work/rows")
printf 'median of %d (%s, %s against the built-in GPU, %d usable cores):\n' "$runs" "$what" \
  "$(basename "$module")" "$(nproc)"
printf '  module:            %.2f s\n' "$(col 1)"
printf '  built-in GPU:      %.2f s\n' "$(col 2)"
printf '  ratio:             %.2f (median of the pairs)\n' "$(col 3)"
printf '  CPU / wall:        %.2f module, %.2f built-in\n' "$(col 4)" "$(col 5)"
printf '  peak memory:       %d KiB (largest, module)\n' "$peak_max"
