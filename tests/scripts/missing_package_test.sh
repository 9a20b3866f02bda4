#!/usr/bin/env bash
# scripts/run and scripts/test stop with their own status, 69, when a Debian package is missing
# and cannot be installed: not 2, which is the client's "incomplete". Not root, they print the
# install command; as root, they install with --no-install-recommends, and a failing apt-get
# ends them with 69 and apt's last error line. apt-get is a stand-in here that records its
# arguments and fails as each case says.
set -u
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# run_case UID FAILING_APT_VERB: ensure_packages for a package that is not installed.
run_case() {
  local uid=$1 failing=$2
  : >"$work/apt-calls"
  output=$(bash -c '
    uid=$2 work=$3 failing=$4
    . "$1/scripts/lib/deps.sh"
    TEVTEST_PACKAGES=(tevtest-no-such-package)
    id() { echo "$uid"; }
    apt-get() {
      echo "$*" >>"$work/apt-calls"
      echo "Reading package lists..."
      if [ "$1" = "$failing" ]; then
        echo "E: Unable to locate package tevtest-no-such-package" >&2
        echo "" >&2
        return 100
      fi
    }
    ensure_packages
    echo "ensure_packages returned"
  ' _ "$root" "$uid" "$work" "$failing" 2>&1)
  status=$?
}

failures=0
fail() { echo "FAIL: $*"; echo "  output: $output"; failures=$((failures + 1)); }

# Not root: the command to run, status 69, apt-get never called.
run_case 1000 none
[ "$status" -eq 69 ] || fail "not root: expected status 69, got $status"
case "$output" in
  *"sudo apt-get install --no-install-recommends tevtest-no-such-package"*) ;;
  *) fail "not root: the install command is not printed" ;;
esac
[ ! -s "$work/apt-calls" ] || fail "not root: apt-get was called: $(cat "$work/apt-calls")"

# Root, the install fails: status 69 and apt's last error line; no recommended packages.
run_case 0 install
[ "$status" -eq 69 ] || fail "failed install: expected status 69, got $status"
case "$output" in
  *"apt-get install failed (status 100): E: Unable to locate package tevtest-no-such-package"*) ;;
  *) fail "failed install: apt's last error line is not given" ;;
esac
grep -qx "install -y --no-install-recommends tevtest-no-such-package" "$work/apt-calls" ||
  fail "the install is not 'install -y --no-install-recommends PACKAGE': $(cat "$work/apt-calls")"
grep -q "upgrade" "$work/apt-calls" && fail "apt-get upgraded: $(cat "$work/apt-calls")"

# Root, the update fails: status 69 before any install.
run_case 0 update
[ "$status" -eq 69 ] || fail "failed update: expected status 69, got $status"
case "$output" in
  *"apt-get update failed (status 100): E: Unable to locate package"*) ;;
  *) fail "failed update: apt's last error line is not given" ;;
esac
grep -q "^install" "$work/apt-calls" && fail "installed after a failed update"

# Root, apt succeeds: ensure_packages returns.
run_case 0 none
[ "$status" -eq 0 ] || fail "successful install: expected status 0, got $status"
case "$output" in *"ensure_packages returned"*) ;; *) fail "successful install did not return" ;; esac

[ "$failures" -eq 0 ] || exit 1
echo "missing packages: 69 with the install command, or with apt's last error line as root"
