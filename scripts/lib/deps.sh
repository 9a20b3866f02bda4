# Shared by scripts/test and scripts/run: make sure the Debian packages the build needs are present.
# As root the missing ones are installed (after apt-get update); otherwise the exact command is printed.

# pkgconf: the build finds Debian's RE2 through pkg-config.
TEVTEST_PACKAGES=(gcc g++ cmake make ninja-build pkgconf libfmt-dev libcli11-dev libpugixml-dev nlohmann-json3-dev libzstd-dev libre2-dev)
# The suite (scripts/test) also needs GoogleTest, Google Benchmark (its sanitized builds build
# the benchmarks), junitparser and Chromium for the client's JUnit files and HTML page, and
# dpkg-dev for the installed package's checks; scripts/run does without them.
case "$(basename "$0")" in
  test*) TEVTEST_PACKAGES+=(libgtest-dev libbenchmark-dev python3-junitparser python3-selenium
                            chromium chromium-driver dpkg-dev) ;;
esac

# ensure_packages [PACKAGE...]: the given packages, by default TEVTEST_PACKAGES.
ensure_packages() {
  local wanted=("$@")
  [ ${#wanted[@]} -gt 0 ] || wanted=("${TEVTEST_PACKAGES[@]}")
  local missing=()
  local pkg
  for pkg in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing Debian packages. Install them with:" >&2
    echo "  sudo apt-get install --no-install-recommends ${missing[*]}" >&2
    # 69 (EX_UNAVAILABLE): the scripts' own status, apart from the client's 0-7 and ctest's.
    exit 69
  fi
  echo "Installing missing packages: ${missing[*]}" >&2
  # Only what the packages need: no recommended packages, and apt-get install upgrades an
  # installed package only when a new one depends on a newer version of it.
  apt_or_stop update
  DEBIAN_FRONTEND=noninteractive apt_or_stop install -y --no-install-recommends "${missing[@]}"
}

# apt_or_stop ARGS...: apt-get ARGS, its output shown as it goes; when it fails, the script
# stops with status 69 and apt's last error line.
apt_or_stop() {
  local log
  log=$(mktemp)
  local status=0
  apt-get "$@" 2> >(tee "$log" >&2) || status=$?
  wait  # for tee
  if [ "$status" -ne 0 ]; then
    local reason
    reason=$(grep -v '^[[:space:]]*$' "$log" | tail -n 1)
    rm -f "$log"
    echo "apt-get $1 failed (status $status): ${reason:-no error message}" >&2
    exit 69
  fi
  rm -f "$log"
}

# configure_and_build BUILD_DIR [TARGET...]: configures once, then builds the targets (all by default).
# TEVTEST_CMAKE_ARGS (an array) adds settings to the configuration. The build runs as many jobs
# as CMAKE_BUILD_PARALLEL_LEVEL says, or one per core.
TEVTEST_CMAKE_ARGS=()
configure_and_build() {
  local build_dir=$1
  shift
  # A new build folder is made for Ninja when it is installed (a fresh build is a few seconds
  # shorter: no make and cmake processes around each step); an existing one keeps the
  # generator it was made with.
  local generator=()
  if [ ! -f "$build_dir/CMakeCache.txt" ] && command -v ninja >/dev/null; then
    generator=(-G Ninja)
  fi
  cmake -S "$TEVTEST_ROOT" -B "$build_dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
    "${TEVTEST_CMAKE_ARGS[@]}" >/dev/null
  if [ $# -gt 0 ]; then
    cmake --build "$build_dir" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target "$@"
  else
    cmake --build "$build_dir" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
  fi
}
