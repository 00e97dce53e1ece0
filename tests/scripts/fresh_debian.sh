#!/usr/bin/env bash
# A fresh Debian 12 (a debootstrap minbase tree, kept in the cache folder between runs).
# Without --build: what scripts/run installs, with everything it pulls in, holds no test tool and no
# window manager or session manager; the test command's list installs there too (simulated).
# With --build: in a throw-away copy of the tree, scripts/setup --test installs what it names and
# configures, and scripts/build builds the whole tree, benchmarks included: the test command needs
# nothing its list does not install. Packages come from the host's package cache where it has them.
# Usage: fresh_debian.sh [--build] <repository root> <cache folder outside any user's checkout>
set -euo pipefail
build=no
[ "${1:-}" = --build ] && { build=yes; shift; }
root=$(cd "$1" && pwd) cache=$(realpath -m "$2")
[ "$(id -u)" -eq 0 ] || { echo "SKIP: debootstrap and chroot need root; .ci/run runs this check as root"; exit 77; }
command -v debootstrap >/dev/null || { echo "SKIP: debootstrap is missing (scripts/test installs it)"; exit 77; }
mirror=${ZR_DEBIAN_MIRROR:-http://deb.debian.org/debian}
# Skipped only where the mirror gives no answer at all (no route, no name, refused, timed out): a
# bootstrap or a package list that fails while it answers is a failure, never a skip.
skip_unless_mirror_answers() { # what failed
  local rc=0
  wget -q --spider --timeout=20 --tries=2 "${mirror%/}/dists/bookworm/Release" >/dev/null 2>&1 || rc=$?
  if [ "$rc" -eq 4 ]; then
    echo "SKIP: the Debian mirror $mirror cannot be reached from here, so $1 could not run"
    exit 77
  fi
}
host_debs=/var/cache/apt/archives
tree=$cache/bookworm-minbase
mkdir -p "$cache"
if [ ! -f "$tree/.complete" ]; then
  rm -rf "$tree"
  cache_dir=()
  [ -d "$host_debs" ] && cache_dir=(--cache-dir="$host_debs")
  if ! debootstrap "${cache_dir[@]}" --variant=minbase bookworm "$tree" "$mirror" >"$cache/debootstrap.log" 2>&1; then
    skip_unless_mirror_answers debootstrap
    tail -5 "$cache/debootstrap.log"
    echo "FAIL: debootstrap could not make the tree, though the mirror $mirror answers (log: $cache/debootstrap.log)"
    exit 1
  fi
  touch "$tree/.complete"
fi
cp /etc/resolv.conf "$tree/etc/resolv.conf" 2>/dev/null || true
in_tree() { chroot "$tree" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C "$@"; }
if ! updated=$(in_tree apt-get update -qq --error-on=any 2>&1); then
  skip_unless_mirror_answers "the tree's apt-get update"
  printf '%s\n' "$updated" | tail -5
  echo "FAIL: apt-get update in the tree failed, though the mirror $mirror answers"
  exit 1
fi

if [ "$build" = yes ]; then
  # The kept tree stays as debootstrap made it; each run installs into a fresh copy.
  work=$cache/build-tree
  mounted=()
  cleanup() {
    local m i
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
      m=${mounted[i]}
      umount "$m" 2>/dev/null || umount -l "$m" || true
    done
    # Never remove through a mount that is still there (the compiler cache, /proc).
    if awk -v w="$work/" 'index($5, w) == 1 { found = 1 } END { exit !found }' /proc/self/mountinfo; then
      echo "fresh Debian build: mounts left under $work; not removing it" >&2
    else
      rm -rf "$work"
    fi
  }
  trap cleanup EXIT
  trap 'exit 130' INT TERM
  cleanup
  [ ! -e "$work" ] || { echo "FAIL: $work is left from an earlier run and cannot be removed"; exit 1; }
  cp -a "$tree" "$work"
  mount -t proc proc "$work/proc" && mounted+=("$work/proc")
  # The compiler cache is kept between runs, so a later run rebuilds only what changed.
  mkdir -p "$cache/ccache" "$work/ccache"
  mount --bind "$cache/ccache" "$work/ccache" && mounted+=("$work/ccache")
  # The host's packages, and those earlier runs fetched, linked in rather than fetched again.
  debs=$work/var/cache/apt/archives
  mkdir -p "$cache/debs" "$debs/partial"
  find "$host_debs" "$cache/debs" -maxdepth 1 -name '*.deb' -exec cp -l -t "$debs" {} + 2>/dev/null ||
    find "$host_debs" "$cache/debs" -maxdepth 1 -name '*.deb' -exec cp -n -t "$debs" {} +
  # Installed services are not started inside the tree.
  printf '#!/bin/sh\nexit 101\n' >"$work/usr/sbin/policy-rc.d" && chmod +x "$work/usr/sbin/policy-rc.d"
  # The checkout without its build folders (nor this cache, were it inside), root's inside the tree
  # as in a clone of root's own.
  mkdir "$work/src"
  inside=()
  [ "${cache#"$root"/}" = "$cache" ] || inside=(--exclude="./${cache#"$root"/}")
  tar -C "$root" "${inside[@]}" --exclude-tag-all=CMakeCache.txt --exclude=./.git -cf - . |
    tar -C "$work/src" --no-same-owner -xf -
  in_work() {
    chroot "$work" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 TERM=dumb \
      CCACHE_DIR=/ccache ${CMAKE_BUILD_PARALLEL_LEVEL:+CMAKE_BUILD_PARALLEL_LEVEL=$CMAKE_BUILD_PARALLEL_LEVEL} "$@"
  }
  log=$cache/build.log
  started=$SECONDS
  if ! in_work /src/scripts/setup --test >"$log" 2>&1; then
    tail -20 "$log"
    echo "FAIL: scripts/setup --test did not install and configure on a fresh Debian 12 (log: $log)"
    exit 1
  fi
  installed=$SECONDS
  find "$debs" -maxdepth 1 -name '*.deb' -exec cp -l -n -t "$cache/debs" {} + 2>/dev/null || true
  if ! in_work /src/scripts/build >>"$log" 2>&1; then
    grep -m 5 -E 'error|Error' "$log" || true
    tail -20 "$log"
    echo "FAIL: the tree does not build with what scripts/setup --test installs (log: $log)"
    exit 1
  fi
  grep -qx 'ZR_TESTS_FOUND:INTERNAL=1' "$work/src/build/CMakeCache.txt" ||
    { echo "FAIL: the tests were left out of the build (GoogleTest not found)"; exit 1; }
  grep -q '^ZR_BENCH_LEFT_OUT:INTERNAL=bench$' "$work/src/build/CMakeCache.txt" &&
    { echo "FAIL: the benchmarks were left out of the build (Google Benchmark not found)"; exit 1; }
  grep -h 'left out' "$log" | sed 's/^-- /  /' || true
  echo "fresh Debian 12: scripts/setup --test installed $(in_work dpkg-query -W | wc -l) packages and configured" \
    "in $((installed - started)) s; scripts/build built the whole tree in $((SECONDS - installed)) s"
  exit 0
fi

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
