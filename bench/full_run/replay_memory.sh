#!/usr/bin/env bash
# Replay's peak memory: tevtest-replay of a full run's capture, and of zstd bombs of FIFO
# records with no copy (capture_bomb) whose decompressed size grows from 64 MiB to 2 GiB,
# each under /usr/bin/time; prints the compressed size, the seconds and the peak resident
# memory. The capture declares 64 MiB of main memory; the peak should stay near what replay
# touches of it, whatever the decompressed size.
#   bench/full_run/replay_memory.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
if [ -f "$build/CMakeCache.txt" ] && [ ! -x "$build/bin/capture_bomb" ]; then
  cmake -S "$root" -B "$build" -DTEVTEST_BENCHMARKS=ON >/dev/null
  cmake --build "$build" -j "$(nproc)" --target capture_bomb tevtest tevtest-client tevtest-replay >/dev/null
fi
for exe in capture_bomb tevtest tevtest-client tevtest-replay; do
  [ -x "$build/bin/$exe" ] || { echo "missing $build/bin/$exe: build first" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

measure() {  # label capture
  /usr/bin/time -f '%e %M' -o "$work/time" "$build/bin/tevtest-replay" "$2" >"$work/out" || true
  read -r seconds kib <"$work/time"
  printf '%-26s %8d KiB  %6.2f s  peak %6d MiB  (%s)\n' "$1" $(( $(stat -c %s "$2") / 1024 )) \
    "$seconds" $(( kib / 1024 )) "$(tail -1 "$work/out")"
}

TEVTEST_CAPTURE="$work/run.tevcap" "$build/bin/tevtest-client" --spawn "$build/bin/tevtest" >/dev/null
measure "full run" "$work/run.tevcap"
for mib in 64 256 1024 2048; do
  "$build/bin/capture_bomb" "$work/bomb.tevcap" "$mib"
  measure "bomb of $mib MiB" "$work/bomb.tevcap"
done
