# Shared by scripts/test and scripts/run: make sure the Debian packages the build needs are present.
# As root the missing ones are installed (after apt-get update); otherwise the exact command is printed.

TEVTEST_PACKAGES=(g++ cmake make ninja-build libfmt-dev libgtest-dev libbenchmark-dev libcli11-dev libpugixml-dev nlohmann-json3-dev libzstd-dev libre2-dev)
# The suite (scripts/test) also reads the client's JUnit files with junitparser and its HTML
# page in Chromium; scripts/run does without them.
case "$(basename "$0")" in
  test*) TEVTEST_PACKAGES+=(python3-junitparser python3-selenium chromium chromium-driver) ;;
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
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing missing packages: ${missing[*]}" >&2
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
  else
    echo "Missing Debian packages. Install them with:" >&2
    echo "  sudo apt-get install ${missing[*]}" >&2
    # 69 (EX_UNAVAILABLE): the scripts' own status, apart from the client's 0-7 and ctest's.
    exit 69
  fi
}

# configure_and_build BUILD_DIR [TARGET...]: configures once, then builds the targets (all by default).
# TEVTEST_CMAKE_ARGS (an array) adds settings to the configuration.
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
    cmake --build "$build_dir" -j "$(nproc)" --target "$@"
  else
    cmake --build "$build_dir" -j "$(nproc)"
  fi
}
