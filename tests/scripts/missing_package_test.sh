#!/usr/bin/env bash
# scripts/run and scripts/test stop with their own status, 69, when a Debian package is missing
# and they may not install it (not root): not 2, which is the client's "incomplete".
set -u
root=$1
output=$(bash -c '
  . "$1/scripts/lib/deps.sh"
  TEVTEST_PACKAGES=(tevtest-no-such-package)
  id() { echo 1000; }  # not root: print the command instead of installing
  ensure_packages
  echo "ensure_packages returned"
' _ "$root" 2>&1)
status=$?
if [ "$status" -ne 69 ]; then
  echo "expected exit status 69, got $status: $output"
  exit 1
fi
case "$output" in
  *"sudo apt-get install tevtest-no-such-package"*) ;;
  *) echo "the install command is not printed: $output"; exit 1 ;;
esac
echo "a missing package gives exit status 69 and the install command"
