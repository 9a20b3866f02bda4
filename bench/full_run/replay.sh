#!/usr/bin/env bash
# Capture and replay benchmark: one full run of the program with the client attached writes a
# capture (TEVTEST_CAPTURE), whose size is printed; then full runs without a capture and
# replays of the capture into the built-in reference GPU (tevtest-replay) take turns, and the
# medians of both and their ratio are printed.
#   bench/full_run/replay.sh [--runs N] [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
runs=5
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
build=${1:-$root/build}
program=$build/bin/tevtest
client=$build/bin/tevtest-client
replay=$build/bin/tevtest-replay
for exe in "$program" "$client" "$replay"; do
  [ -x "$exe" ] || { echo "missing $exe: build first (scripts/test or cmake --build)" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
capture=$work/run.tevcap

seconds_since() { awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN { printf "%.3f", b - a }'; }

# One full run with the client, in the environment given: prints its seconds.
full_run() {
  local err=$work/stderr start
  : >"$err"
  start=$(date +%s.%N)
  env "$@" "$program" 2>"$err" &
  local program_pid=$!
  until grep -q 'waiting for a client' "$err" 2>/dev/null; do
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.001
  done
  "$client" --connect-timeout 30 >/dev/null
  wait "$program_pid"
  seconds_since "$start"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

captured=$(full_run TEVTEST_CAPTURE="$capture")
printf 'capturing run:     %.2f s, capture %d KiB\n' "$captured" $(( $(stat -c %s "$capture") / 1024 ))
"$replay" "$capture" >"$work/replay_out" || { cat "$work/replay_out"; exit 1; }
tail -1 "$work/replay_out"

: >"$work/runs"
: >"$work/replays"
for _ in $(seq 1 "$runs"); do
  full_run >>"$work/runs"
  echo >>"$work/runs"
  start=$(date +%s.%N)
  "$replay" "$capture" >/dev/null
  seconds_since "$start" >>"$work/replays"
  echo >>"$work/replays"
done
run=$(median <"$work/runs")
rep=$(median <"$work/replays")
printf 'median of %d:\n' "$runs"
printf '  full run:          %.2f s\n' "$run"
printf '  replay:            %.2f s\n' "$rep"
printf '  ratio replay / run: %.2f\n' "$(awk -v a="$rep" -v b="$run" 'BEGIN { print a / b }')"
