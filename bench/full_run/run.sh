#!/usr/bin/env bash
# Whole-run benchmark: one full run of the program with the client attached, timed with its
# peak memory, and in the same run the 127,000 test-buffer fills the run's captures must do
# in any case. Prints both times and their ratio.
#   bench/full_run/run.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
program=$build/bin/tevtest
client=$build/bin/tevtest-client
fill=$build/bin/bench_test_buffer_fill
for exe in "$program" "$client" "$fill"; do
  [ -x "$exe" ] || { echo "missing $exe: build first (scripts/test or cmake --build)" >&2; exit 2; }
done

log=$(mktemp)
trap 'rm -f "$log"' EXIT
start=$(date +%s.%N)
/usr/bin/time -v -o "$log" "$program" 2>/dev/null &
program_pid=$!
"$client" --connect-timeout 30 >/dev/null
wait "$program_pid"
end=$(date +%s.%N)

run=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')
peak_kib=$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$log")
fills=$("$fill")
ratio=$(awk -v a="$run" -v b="$fills" 'BEGIN { print a / b }')
printf 'full run:          %.2f s\n' "$run"
printf 'peak memory:       %d KiB\n' "$peak_kib"
printf '127,000 fills:     %.2f s\n' "$fills"
printf 'ratio run / fills: %.2f\n' "$ratio"
