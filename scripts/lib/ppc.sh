# Shared by scripts/test-ppc and .ci/run: what a 32-bit big-endian PowerPC build needs.
#   ensure_ppc_tools        the cross compiler, the emulator and the sources and headers of
#                           the libraries (Debian packages; as root they are installed)
#   build_ppc_libraries DIR the target's GoogleTest and pugixml, built once into DIR/prefix,
#                           with links to the header-only libraries beside them
# Needs scripts/lib/deps.sh (ensure_packages) and TEVTEST_ROOT.

TEVTEST_PPC_PACKAGES=(g++-powerpc-linux-gnu cmake make ninja-build googletest libfmt-dev libcli11-dev nlohmann-json3-dev)
TEVTEST_PPC_TOOLCHAIN="$TEVTEST_ROOT/cmake/powerpc-linux-gnu.cmake"

# Debian 12's qemu-user (7.2) stops with SIGILL on the rounding-mode instruction (mffscrni)
# that glibc's sin and cos use on 32-bit PowerPC; 10.0 (Debian 13, and Debian 12's
# backports) runs it, and runs the suite several times faster.
TEVTEST_QEMU_MIN_MAJOR=10

qemu_ppc_major() {
  qemu-ppc --version 2>/dev/null | sed -n '1s/^qemu-ppc version \([0-9]*\).*/\1/p'
}

qemu_ppc_is_recent() {
  local major
  major=$(qemu_ppc_major)
  [ -n "$major" ] && [ "$major" -ge "$TEVTEST_QEMU_MIN_MAJOR" ]
}

TEVTEST_BACKPORTS_FILE=/etc/apt/sources.list.d/bookworm-backports.sources
TEVTEST_BACKPORTS_SOURCE='Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm-backports
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg'

# qemu-user without its recommended qemu-user-binfmt: the tests must not depend on the kernel
# starting PowerPC executables by itself.
ensure_qemu_ppc() {
  qemu_ppc_is_recent && return 0
  local codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  local install=(apt-get install -y --no-install-recommends)
  local add_backports=false
  if [ "$codename" = bookworm ]; then
    install+=(-t bookworm-backports)
    grep -rqs 'bookworm-backports' /etc/apt/sources.list /etc/apt/sources.list.d/ || add_backports=true
  fi
  if [ "$(id -u)" -ne 0 ]; then
    echo "qemu-ppc $TEVTEST_QEMU_MIN_MAJOR or later is needed." >&2
    if $add_backports; then
      echo "Add Debian 12's backports to apt's sources as $TEVTEST_BACKPORTS_FILE:" >&2
      echo "$TEVTEST_BACKPORTS_SOURCE" | sed 's/^/    /' >&2
    fi
    echo "Then install it with:" >&2
    echo "  sudo apt-get update && sudo ${install[*]} qemu-user" >&2
    exit 2
  fi
  if $add_backports; then
    echo "Adding Debian 12's backports to apt's sources ($TEVTEST_BACKPORTS_FILE)" >&2
    echo "$TEVTEST_BACKPORTS_SOURCE" >"$TEVTEST_BACKPORTS_FILE"
  fi
  echo "Installing qemu-user" >&2
  apt-get update
  DEBIAN_FRONTEND=noninteractive "${install[@]}" qemu-user
  if ! qemu_ppc_is_recent; then
    echo "qemu-ppc is still older than $TEVTEST_QEMU_MIN_MAJOR: $(qemu-ppc --version | head -1)" >&2
    exit 2
  fi
}

ensure_ppc_tools() {
  ensure_packages "${TEVTEST_PPC_PACKAGES[@]}"
  ensure_qemu_ppc
}

# fetch_debian_source PACKAGE DIR: downloads the package's Debian source into DIR with apt,
# through sources and lists of its own (the machine's apt configuration stays as it is).
fetch_debian_source() {
  local package=$1 dir=$2
  local apt_dir="$dir/apt"
  local codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $codename main" \
    >"$apt_dir/sources.list"
  local options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=/nonexistent"
    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o "Debug::NoLocking=1")
  [ "$(id -u)" -ne 0 ] || options+=(-o "APT::Sandbox::User=root")
  apt-get "${options[@]}" update -qq
  (cd "$dir" && apt-get "${options[@]}" source --download-only -qq "$package")
}

# build_ppc_libraries DIR: GoogleTest (from Debian's googletest sources) and pugixml (from its
# Debian source package) built for the target into DIR/prefix; fmt, CLI11 and nlohmann-json
# are used from their headers alone. Done once; remove DIR to do it again.
build_ppc_libraries() {
  local dir=$1
  local prefix="$dir/prefix"
  [ -f "$prefix/.complete" ] && return 0
  rm -rf "$dir"
  mkdir -p "$dir/src"
  local cmake_target=(-DCMAKE_TOOLCHAIN_FILE="$TEVTEST_PPC_TOOLCHAIN" -DTEVTEST_TARGET_PREFIX="$prefix"
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix")

  echo "Building GoogleTest for the target" >&2
  cmake -S /usr/src/googletest -B "$dir/build/googletest" "${cmake_target[@]}" -DBUILD_GMOCK=OFF >/dev/null
  cmake --build "$dir/build/googletest" -j "$(nproc)" >/dev/null
  cmake --install "$dir/build/googletest" >/dev/null

  echo "Fetching and building pugixml for the target" >&2
  fetch_debian_source pugixml "$dir/src"
  local archive
  archive=$(ls "$dir"/src/pugixml_*.orig.tar.*)
  tar -xf "$archive" -C "$dir/src"
  local source
  source=$(ls -d "$dir"/src/pugixml-*/)
  cmake -S "$source" -B "$dir/build/pugixml" "${cmake_target[@]}" -DBUILD_SHARED_LIBS=OFF >/dev/null
  cmake --build "$dir/build/pugixml" -j "$(nproc)" >/dev/null
  cmake --install "$dir/build/pugixml" >/dev/null

  # Header-only libraries: their headers, and their CMake package files, which find the
  # headers relative to themselves.
  local header
  for header in fmt CLI nlohmann; do ln -sfn "/usr/include/$header" "$prefix/include/$header"; done
  mkdir -p "$prefix/share/cmake"
  cp -r /usr/share/cmake/CLI11 /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
  touch "$prefix/.complete"
}
