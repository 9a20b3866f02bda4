#!/usr/bin/env bash
# Every command of README.md and tools/README.md runs as written: each command line of their
# code blocks is run here, from a scratch folder whose build/ is the build under test, or
# checked the way its case below says (a script is not run inside the suite that it runs; a
# placeholder such as EMULATOR or PREFIX is filled in or named). A command line that no case
# knows fails the test: a new command in the READMEs needs its case here. Every build/bin/ and
# build/lib/ file the READMEs name must exist. Runs are shortened to the sweep and the konst
# test (TEVTEST_PRESS_HOME_AFTER_SCANS=0), which changes none of their exit statuses.
#   doc_commands_test.sh SOURCE_DIR BUILD_DIR
set -u
source_dir=$(cd "$1" && pwd) build=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
ln -s "$build" build
export TEVTEST_PRESS_HOME_AFTER_SCANS=0
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The command lines of the code blocks (four-space indented), continuation lines joined, a
# shell prompt and a trailing comment removed.
command_lines() {
  awk '
    /^    [^ ]/ || joining {
      line = substr($0, 5)
      sub(/^ +/, "", line)
      text = joining ? text " " line : line
      joining = sub(/ *\\$/, "", text)
      if (!joining) { print text; text = "" }
    }' "$source_dir/README.md" "$source_dir/tools/README.md" |
    sed -E 's/^\$ //; s/ +# .*$//' |
    grep -E '^(scripts/|build/|[A-Z_]+=[^ ]+ |cc |export |find_package\(|tevtest_gpu_module\()' |
    awk '!seen[$0]++'
}

# runs STATUS COMMAND: the command in the scratch folder ends with STATUS.
runs() {
  local expected=$1 command=$2
  timeout 120 bash -c "$command" >"$work/out" 2>"$work/err"
  local status=$?
  [ "$status" -eq "$expected" ] ||
    fail "'$command' ended with $status, not $expected: $(tail -n 3 "$work/err") $(tail -n 3 "$work/out")"
}

script_exists() {
  local script=${1%% *}
  [ -x "$source_dir/$script" ] && bash -n "$source_dir/$script" || fail "no runnable $script"
}

# The fault table of README.md is what TEVTEST_GPU_FAULTS=list prints.
fault_table_agrees() {
  local listed table
  listed=$(awk 'NR > 1 { name = $1; $1 = ""; sub(/^ /, ""); print name " | " $0 }' "$work/out")
  table=$(sed -nE 's/^\| `([a-z0-9_]+)` \| (.*) \|$/\1 | \2/p' "$source_dir/README.md")
  [ -n "$table" ] && [ "$listed" = "$table" ] ||
    fail "README's fault table differs from TEVTEST_GPU_FAULTS=list:"$'\n'"$listed"$'\n'"---"$'\n'"$table"
}

# An installed copy, for the README's out-of-tree module lines (PREFIX).
prefix=$work/prefix
shell_prefix=$(printf %q "$prefix")  # as a word of the commands run by bash -c
cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install failed"
cp "$source_dir/examples/konst_gpu/konst_gpu.c" my_gpu.c
cmake_module_lines=()
pkg_config_lines=()
echo "# no known failures" >known.txt
build/bin/tevtest-client --spawn build/bin/tevtest --json known.json >/dev/null 2>&1 ||
  fail "the run for known.json failed"

checked=0
while IFS= read -r line; do
  checked=$((checked + 1))
  case "$line" in
    "scripts/run")
      script_exists "$line"
      runs 0 "build/bin/tevtest-client --spawn build/bin/tevtest" ;;  # what it runs once built
    "scripts/run "*)
      script_exists "$line"
      runs_args=${line#scripts/run }
      runs "$([[ $runs_args == *konst* ]] && echo 1 || echo 0)" \
        "build/bin/tevtest-client --spawn build/bin/tevtest $runs_args" ;;
    "scripts/"*) script_exists "$line" ;;  # the suite and the other checks: not run inside it
    "build/bin/tevtest-client --spawn build/bin/tevtest" | \
    "build/bin/tevtest-client --spawn build/bin/tevtest --json today.json --baseline known.json")
      runs 0 "$line" ;;
    "build/bin/tevtest-client --spawn build/bin/tevtest --expectations known.txt --junit r.xml --html r.html")
      runs 0 "$line"
      [ -s r.xml ] && [ -s r.html ] || fail "'$line' wrote no r.xml or r.html" ;;
    "build/bin/tevtest-client --spawn build/bin/tevtest --gpu build/lib/libtevtest_gpu_konst.so" | \
    "TEVTEST_GPU_FAULTS=konst_three_eighths_off_by_one build/bin/tevtest-client --spawn build/bin/tevtest --gpu build/lib/libtevtest_gpu_reference_faults.so")
      runs 1 "$line" ;;
    "TEVTEST_GPU_FAULTS=list TEVTEST_GPU=build/lib/libtevtest_gpu_reference_faults.so build/bin/tevtest")
      runs 0 "$line" && fault_table_agrees ;;
    "TEVTEST_GPU_FAULTS=konst_three_eighths_off_by_one build/bin/tevtest-client --spawn build/bin/tevtest --gpu build/lib/libtevtest_gpu_reference_faults.so --capture run.tevcap")
      runs 1 "$line"
      grep -q '^  Replay: confirmed: the reference GPU with "konst 3/8 rounds down" gives this GPU.s output on every copy ([0-9,]*)$' "$work/out" ||
        fail "'$line' did not confirm the mistake by replay: $(grep Replay "$work/out")" ;;
    "build/bin/tevtest-client compare reference.json konst.json")
      cp known.json reference.json
      build/bin/tevtest-client --spawn build/bin/tevtest --gpu build/lib/libtevtest_gpu_konst.so \
        --json konst.json >/dev/null 2>&1
      runs 1 "$line"
      grep -q "^Regressed: " "$work/out" || fail "'$line' listed no regressions"
      runs 0 "build/bin/tevtest-client compare konst.json reference.json" ;;
    "build/bin/tevtest-client 192.168.1.50:16784")
      echo "needs a console on the network, not run: $line" ;;
    "TEVTEST_GPU_FAULTS=konst_three_eighths_off_by_one build/bin/tevtest-replay short.tevcap --gpu build/lib/libtevtest_gpu_reference_faults.so")
      TEVTEST_CAPTURE=short.tevcap build/bin/tevtest-client --spawn build/bin/tevtest >/dev/null 2>&1 ||
        fail "no capture short.tevcap"
      runs 1 "$line"
      grep -q "^divergence: copy 4106 " "$work/out" || fail "'$line' did not find copy 4106" ;;
    "find_package("* | "tevtest_gpu_module("*) cmake_module_lines+=("$line") ;;
    "export PKG_CONFIG_PATH=PREFIX/lib/pkgconfig" | "cc "*) pkg_config_lines+=("${line//PREFIX/"$shell_prefix"}") ;;
    *EMULATOR* | *path/to/* | *" CAPTURE "*)
      echo "placeholder, not run: $line" ;;
    *) fail "no case for the README's command: $line" ;;
  esac
done < <(command_lines)
[ "$checked" -ge 18 ] || fail "only $checked command lines found in the READMEs"

# The two CMake lines, in a project of their own against PREFIX.
[ ${#cmake_module_lines[@]} -eq 2 ] || fail "not two CMake lines: ${cmake_module_lines[*]}"
mkdir with-cmake
printf '%s\n' "cmake_minimum_required(VERSION 3.25)" "project(my_gpu LANGUAGES C)" \
  "${cmake_module_lines[@]}" >with-cmake/CMakeLists.txt
cp my_gpu.c with-cmake/
runs 0 "cmake -S with-cmake -B with-cmake/build -DCMAKE_PREFIX_PATH=$shell_prefix && cmake --build with-cmake/build"
# The two pkg-config lines, one shell.
[ ${#pkg_config_lines[@]} -eq 2 ] || fail "not two pkg-config lines: ${pkg_config_lines[*]}"
runs 0 "${pkg_config_lines[0]} && ${pkg_config_lines[1]}"
for module in with-cmake/build/libmy_gpu.so libmy_gpu.so; do
  runs 1 "build/bin/tevtest-client --spawn build/bin/tevtest --gpu $module"
done

# Every executable and module the READMEs name.
for file in $(grep -ohE 'build/(bin|lib)/[A-Za-z0-9_.-]*[A-Za-z0-9]' "$source_dir/README.md" \
                "$source_dir/tools/README.md" | sort -u); do
  [ -e "$file" ] || fail "the READMEs name $file, which the build lacks"
done

[ "$failures" -eq 0 ] || exit 1
echo "$checked command lines of the READMEs run as written"
