# Shared by scripts/test-ppc and .ci/run: what a 32-bit big-endian PowerPC build needs.
#   ensure_ppc_tools        the cross compiler, the emulator and the sources and headers of
#                           the libraries (Debian packages; as root they are installed)
#   build_ppc_libraries DIR the target's GoogleTest, pugixml and RE2, built once into DIR/prefix,
#                           with links to the header-only libraries beside them
# Needs scripts/lib/deps.sh (ensure_packages) and TEVTEST_ROOT.

# python3-six and unicode-data make RE2's character tables (see generate_re2_tables).
TEVTEST_PPC_PACKAGES=(g++-powerpc-linux-gnu cmake make ninja-build googletest libfmt-dev libcli11-dev nlohmann-json3-dev
  python3-six unicode-data)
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

# unpack_debian_source PACKAGE DIR: the package's Debian source fetched and unpacked into
# DIR; prints the folder of the sources.
unpack_debian_source() {
  local package=$1 dir=$2
  fetch_debian_source "$package" "$dir" >&2
  local archive
  archive=$(ls "$dir"/"${package}"_*.orig.tar.*)
  tar -xf "$archive" -C "$dir"
  ls -d "$dir"/"${package}"-*/
}

# build_for_ppc SOURCE BUILD PREFIX [CMAKE SETTING...]: a CMake project built as a static
# library for the target and installed into PREFIX.
build_for_ppc() {
  local source=$1 build=$2 prefix=$3
  shift 3
  cmake -S "$source" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$TEVTEST_PPC_TOOLCHAIN" \
    -DTEVTEST_TARGET_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF "$@" >/dev/null
  cmake --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" >/dev/null
  cmake --install "$build" >/dev/null
}

# generate_re2_tables SOURCE: Debian's source of RE2 leaves out its generated character
# tables; they are made as Debian's own build makes them, from the system's Unicode data.
generate_re2_tables() {
  local source=$1
  sed -i 's|^_UNICODE_DIR = .*|_UNICODE_DIR = "/usr/share/unicode"|' "$source/re2/unicode.py"
  perl "$source/re2/make_perl_groups.pl" >"$source/re2/perl_groups.cc"
  local table
  for table in casefold groups; do
    (cd "$source/re2" && python3 "make_unicode_$table.py") >"$source/re2/unicode_$table.cc"
  done
}

# build_ppc_libraries DIR: GoogleTest (from Debian's googletest sources), pugixml and RE2 (from
# their Debian source packages) built for the target into DIR/prefix; fmt, CLI11 and
# nlohmann-json are used from their headers alone. Done once (the marker names the libraries,
# so a folder from before one was added is made again); remove DIR to do it again.
build_ppc_libraries() {
  local dir=$1
  local prefix="$dir/prefix"
  local marker="$prefix/.complete-googletest-pugixml-re2"
  [ -f "$marker" ] && return 0
  rm -rf "$dir"
  mkdir -p "$dir/src"

  echo "Building GoogleTest for the target" >&2
  build_for_ppc /usr/src/googletest "$dir/build/googletest" "$prefix" -DBUILD_GMOCK=OFF

  echo "Fetching and building pugixml for the target" >&2
  local source
  source=$(unpack_debian_source pugixml "$dir/src")
  build_for_ppc "$source" "$dir/build/pugixml" "$prefix"

  echo "Fetching and building RE2 for the target" >&2
  local re2_source
  re2_source=$(unpack_debian_source re2 "$dir/src")
  generate_re2_tables "$re2_source"
  build_for_ppc "$re2_source" "$dir/build/re2" "$prefix" -DRE2_BUILD_TESTING=OFF

  # Header-only libraries: their headers, and their CMake package files, which find the
  # headers relative to themselves.
  local header
  for header in fmt CLI nlohmann; do ln -sfn "/usr/include/$header" "$prefix/include/$header"; done
  mkdir -p "$prefix/share/cmake"
  cp -r /usr/share/cmake/CLI11 /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
  touch "$marker"
}
