#!/usr/bin/env bash
# A fresh Debian 12 (a debootstrap minbase tree, kept in the cache folder between runs): what
# scripts/run installs, with everything it pulls in, holds no test tool and no window manager or
# session manager; the test command's list installs there too.
# Usage: fresh_debian.sh <repository root> <cache folder>
set -euo pipefail
root=$1 cache=$2
[ "$(id -u)" -eq 0 ] || { echo "SKIP: debootstrap and chroot need root"; exit 77; }
command -v debootstrap >/dev/null || { echo "SKIP: debootstrap is missing (scripts/test installs it)"; exit 77; }
mirror=${ZR_DEBIAN_MIRROR:-http://deb.debian.org/debian}
tree=$cache/bookworm-minbase
mkdir -p "$cache"
if [ ! -f "$tree/.complete" ]; then
  rm -rf "$tree"
  if ! debootstrap --variant=minbase bookworm "$tree" "$mirror" >"$cache/debootstrap.log" 2>&1; then
    tail -5 "$cache/debootstrap.log"
    echo "SKIP: no Debian mirror to make the tree from"
    exit 77
  fi
  touch "$tree/.complete"
fi
cp /etc/resolv.conf "$tree/etc/resolv.conf" 2>/dev/null || true
in_tree() { chroot "$tree" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C "$@"; }
in_tree apt-get update -qq >/dev/null || { echo "SKIP: the tree cannot reach its mirror"; exit 77; }

mapfile -t run < <("$root/scripts/setup" --print-run)
mapfile -t tests < <("$root/scripts/setup" --print-test)
fail=0

# Everything an install of the run list brings, as the package manager resolves it there.
installs() {
  in_tree apt-get install -s -qq --no-install-recommends "$@" | awk '$1 == "Inst" { print $2 }' | sort -u
}
brought=$(installs "${run[@]}")
[ -n "$brought" ] || { echo "FAIL: the run list resolves to nothing"; exit 1; }
# The tests' scripts need python3, which glib's build tools (libsecret's headers need them) bring anyway.
pulled_anyway=(python3)
for p in "${tests[@]}"; do
  if printf '%s\n' "${run[@]}" | grep -qx "$p"; then echo "FAIL: scripts/run names the test package $p"; fail=1; fi
  if printf '%s\n' "${pulled_anyway[@]}" | grep -qx "$p"; then continue; fi
  if grep -qx "$p" <<<"$brought"; then echo "FAIL: scripts/run installs the test package $p"; fail=1; fi
done
# Nothing that would become the system's window or session manager.
# shellcheck disable=SC2086
managers=$(in_tree apt-cache show --no-all-versions $brought 2>/dev/null |
  awk '/^Package:/ { p = $2 } /^Provides:/ && /x-(window|session)-manager/ { print p }')
if [ -n "$managers" ]; then echo "FAIL: scripts/run installs a window or session manager: $managers"; fail=1; fi
# The test command's list resolves there as well (every name real, nothing conflicting).
if ! in_tree apt-get install -s -qq --no-install-recommends "${run[@]}" "${tests[@]}" >/dev/null; then
  echo "FAIL: the test command's packages do not install on a fresh Debian 12"
  fail=1
fi
[ "$fail" -eq 0 ] || exit 1
echo "fresh Debian 12: scripts/run brings $(wc -l <<<"$brought") packages, no test tool, no window manager"
