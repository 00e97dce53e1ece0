#!/usr/bin/env bash
# scripts/setup run by an ordinary user installs through sudo with the package manager's questions
# off: sudo resets the environment, so the setting must reach apt-get past it.
# Usage: setup_through_sudo.sh <repository root>
set -euo pipefail
root=$1
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT
mkdir "$fake/bin" "$fake/build" && touch "$fake/build/build.ninja"
tool() { printf '#!/bin/sh\n%s\n' "$2" >"$fake/bin/$1" && chmod +x "$fake/bin/$1"; }
tool id 'echo 1000'
tool dpkg-query 'exit 1'
# Like the real one: the command runs with a reset environment.
tool sudo "echo sudo >>'$fake/calls'; exec env -i PATH='$fake/bin:/usr/bin:/bin' \"\$@\""
tool apt-get "echo \"apt-get \$* DEBIAN_FRONTEND=\${DEBIAN_FRONTEND:-unset}\" >>'$fake/calls'"
PATH=$fake/bin:$PATH ZR_BUILD_DIR=$fake/build "$root/scripts/setup" >/dev/null ||
  { echo "FAIL: setup failed"; exit 1; }
install=$(grep '^apt-get .* install ' "$fake/calls" || true)
[ -n "$install" ] || { echo "FAIL: no install ran: $(cat "$fake/calls")"; exit 1; }
grep -q '^sudo$' "$fake/calls" || { echo "FAIL: the install did not go through sudo"; exit 1; }
[[ "$install" == *" DEBIAN_FRONTEND=noninteractive" ]] ||
  { echo "FAIL: the package manager may ask questions: $install"; exit 1; }

# A fresh Debian 12 whose user has no sudo: setup says what it needs instead of a missing command.
mkdir "$fake/nosudo"
for t in bash dirname grep cat; do ln -s "$(command -v "$t")" "$fake/nosudo/$t"; done
for t in id dpkg-query apt-get; do ln -s "$fake/bin/$t" "$fake/nosudo/$t"; done
# It names the README's root line for the mode in effect, in this checkout, to run as root.
: >"$fake/calls"
for mode in "" --test --bench; do
  if PATH=$fake/nosudo ZR_BUILD_DIR=$fake/build "$root/scripts/setup" $mode >"$fake/out" 2>&1; then
    echo "FAIL: setup $mode succeeded without root or sudo"; exit 1
  fi
  line="cd $(printf %q "$root") && scripts/setup${mode:+ $mode} --packages-only"
  grep -q 'needs root' "$fake/out" && grep -qxF "    $line" "$fake/out" ||
    { echo "FAIL: setup $mode does not say to run as root: $line; it said: $(cat "$fake/out")"; exit 1; }
done
[ ! -s "$fake/calls" ] || { echo "FAIL: the package manager ran: $(cat "$fake/calls")"; exit 1; }
echo "setup: installs through sudo without questions, and names the line to run as root where there is no sudo"
