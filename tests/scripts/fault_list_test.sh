#!/usr/bin/env bash
# TEVTEST_GPU_FAULTS=list prints every fault of the fault switch with what it breaks and
# exits 0; an unknown name prints the same list on standard error, naming the executable
# actually run, and exits 2; both before the program listens. The switch is in the program
# tevtest_with_gpu_faults and in the module libtevtest_gpu_reference_faults.so, which
# tevtest-replay (or the program) loads.
#   fault_list_test.sh FAULTY_PROGRAM EMULATED(0|1) [REPLAY FAULTS_MODULE]
set -u
faulty=$1 emulated=$2 replay=${3:-} module=${4:-}
faults=(subtract_rounds_like_add c_not_widened konst_three_eighths_off_by_one
        alpha_compare_reads_alpha_inputs six_bit_expand_without_top_bits bias_after_scale
        divide2_rounds_lerp divide2_halves_rounding_up clamp_ignored clamp_keeps_negatives
        inputs_sign_extended registers_not_sign_extended results_wrap stage_passes_d_on
        compare_gt_is_greater_or_equal compare_operands_swapped konst_fractions_round_down
        konst_alpha_whole_colour_reads_red half_is_127 efb_copy_writes_nothing)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# lists_every_fault WHAT TEXT: each fault on a line of its own, with a description after it.
lists_every_fault() {
  local what=$1 text=$2 fault
  for fault in "${faults[@]}"; do
    grep -Eq "^ +$fault +[a-z0-9].{20,}" <<<"$text" || fail "$what: no line for $fault: $text"
  done
  [ "$(grep -Ec '^ +[a-z_0-9]+ +' <<<"$text")" -eq ${#faults[@]} ] ||
    fail "$what: not exactly ${#faults[@]} faults listed: $text"
}

# run NAME ENV_VALUE COMMAND...: stdout, stderr and status of the command under the name.
run() {
  local name=$1 value=$2
  shift 2
  out=$(TEVTEST_GPU_FAULTS=$value TEVTEST_PORT=1 timeout 20 bash -c 'exec -a "$0" "$@"' "$name" "$@" \
        2>"$errors_file")
  status=$?
  err=$(cat "$errors_file")
}
errors_file=$(mktemp)
trap 'rm -f "$errors_file"' EXIT

run "$faulty" list "$faulty"
[ "$status" -eq 0 ] || fail "list: status $status, not 0 ($err)"
lists_every_fault "list" "$out"
[ -z "$err" ] || fail "list: something on standard error: $err"

run renamed-tevtest no_such_fault "$faulty"
[ "$status" -eq 2 ] || fail "unknown fault: status $status, not 2"
lists_every_fault "unknown fault" "$err"
[ -z "$out" ] || fail "unknown fault: something on standard output: $out"
if [ "$emulated" -eq 0 ]; then
  grep -q '^renamed-tevtest: unknown fault in TEVTEST_GPU_FAULTS="no_such_fault"' <<<"$err" ||
    fail "unknown fault: the executable run is not named: $err"
fi

if [ -n "$replay" ]; then
  run "$replay" list "$replay" /nonexistent.tevcap --gpu "$module"
  [ "$status" -eq 0 ] || fail "list through the module: status $status, not 0 ($err)"
  lists_every_fault "list through the module" "$out"
  run "$replay" "c_not_widened,nope" "$replay" /nonexistent.tevcap --gpu "$module"
  [ "$status" -eq 2 ] || fail "unknown fault through the module: status $status, not 2"
  grep -q "^$replay: unknown fault in TEVTEST_GPU_FAULTS=\"c_not_widened,nope\"" <<<"$err" ||
    fail "unknown fault through the module: tevtest-replay is not named: $err"
  lists_every_fault "unknown fault through the module" "$err"
fi

[ "$failures" -eq 0 ] || exit 1
echo "the fault switch lists its faults and names the executable run"
