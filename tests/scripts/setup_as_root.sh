#!/usr/bin/env bash
# Root running the set-up or the build in another user's checkout (su - without leaving the folder)
# leaves nothing there that user cannot write: the packages go in, the build folder is left to the
# owner, and the owner's own set-up configures it. Root's own checkout is configured as before.
# Usage: setup_as_root.sh <repository root>
set -euo pipefail
root=$1
[ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root, to act as root in a user's checkout; .ci/run runs it as root"; exit 77; }
user=${ZR_TEST_USER:-nobody}
id -u "$user" >/dev/null 2>&1 || { echo "SKIP: no user $user to own the checkout"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
# Every package in place; cmake notes who configured and makes the build folder as it would.
mkdir "$work/bin"
tool() { printf '#!/bin/sh\n%s\n' "$2" >"$work/bin/$1" && chmod +x "$work/bin/$1"; }
tool dpkg-query 'echo "install ok installed"'
tool apt-get "echo \"apt-get \$*\" >>'$work/calls'; exit 1"
tool cmake "echo \"cmake \$(id -un) \$*\" >>'$work/calls'
while [ \$# -gt 0 ]; do [ \"\$1\" = -B ] && mkdir -p \"\$2\" && touch \"\$2/build.ninja\"; shift; done"
: >"$work/calls" && chmod 666 "$work/calls"
checkout() { # <folder> <owner>: the scripts alone, as a clone by that owner holds them
  mkdir "$1" && cp -r "$root/scripts" "$1/" && chown -R "$2:" "$1"
}
run() { PATH=$work/bin:$PATH "$@" >"$work/out" 2>&1; }
fail() { echo "FAIL: $*; it said: $(cat "$work/out")"; exit 1; }

checkout "$work/users" "$user"
for mode in "" --test --bench; do
  run "$work/users/scripts/setup" $mode || fail "setup $mode as root in $user's checkout failed"
  grep -q "left to $user" "$work/out" || fail "setup $mode does not say the build folder is left to $user"
done
# The line a user without sudo is given, in each mode: it installs and configures nothing.
for mode in "" --test --bench; do
  run "$work/users/scripts/setup" $mode --packages-only || fail "setup $mode --packages-only failed"
done
if run "$work/users/scripts/build"; then fail "root built in $user's checkout"; fi
grep -q "build as $user" "$work/out" || fail "the build does not say to build as $user"
# Also where root's earlier build folder is there already, or the build folder is put elsewhere.
mkdir "$work/users/build-root"
run env ZR_BUILD_DIR=build-root "$work/users/scripts/setup" --test || fail "setup with root's build folder failed"
[ ! -s "$work/calls" ] || fail "root configured in $user's checkout: $(cat "$work/calls")"
rmdir "$work/users/build-root"
left=$(find "$work/users" ! -user "$user")
[ -z "$left" ] || fail "root left files $user cannot own: $left"

# The owner's own set-up configures the folder, as the owner.
run runuser -u "$user" -- env PATH="$work/bin:$PATH" "$work/users/scripts/setup" --test ||
  fail "setup as $user failed"
grep -qx "cmake $user -S . -B build .*" "$work/calls" || fail "setup as $user did not configure: $(cat "$work/calls")"
[ "$(stat -c %U "$work/users/build")" = "$user" ] || fail "the build folder is not $user's"

# Root's own checkout: configured by root, as before.
: >"$work/calls"
checkout "$work/roots" root
run "$work/roots/scripts/setup" --test || fail "setup in root's checkout failed"
grep -qx "cmake root -S . -B build .*" "$work/calls" || fail "root's checkout was not configured: $(cat "$work/calls")"
echo "setup and build as root leave $user's checkout to $user; root's own checkout is configured"
