#!/usr/bin/env bash
# The fresh Debian 12 check skips (exit 77) only where the package mirror gives no answer at all: a
# debootstrap or a package list that fails while the mirror answers fails the check, and so CI.
# debootstrap, chroot and root are stood in for on PATH; the mirror is a local server, or a port where
# nothing listens.
# Usage: fresh_debian_skips.sh <repository root>
set -euo pipefail
root=$1
work=$(mktemp -d)
server=
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$work"' EXIT

mkdir -p "$work/bin" "$work/mirror/dists/bookworm"
echo "Suite: bookworm" >"$work/mirror/dists/bookworm/Release"
tool() { printf '#!/bin/sh\n%s\n' "$2" >"$work/bin/$1" && chmod +x "$work/bin/$1"; }
real_id=$(command -v id)
tool id "if [ \"\$*\" = -u ]; then echo 0; else exec '$real_id' \"\$@\"; fi"
# Fails, as on a broken mirror; or makes an empty tree (its second-last argument).
tool debootstrap "echo 'E: Couldn'\''t download packages'
[ \"\$FAKE_DEBOOTSTRAP\" = works ] || exit 1
for a; do tree=\$last; last=\$a; done; mkdir -p \"\$tree\""
# The tree's apt-get update fails.
tool chroot "echo 'E: The repository does not have a Release file.' >&2; exit 100"

python3 - "$work/mirror" "$work/port" 2>"$work/requests" <<'PY' &
import functools, http.server, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
server = http.server.HTTPServer(("127.0.0.1", 0), handler)
open(sys.argv[2] + ".new", "w").write(str(server.server_address[1]))
__import__("os").rename(sys.argv[2] + ".new", sys.argv[2])
server.serve_forever()
PY
server=$!
for _ in $(seq 200); do [ -s "$work/port" ] && break; sleep 0.05; done
[ -s "$work/port" ] || { echo "FAIL: the local mirror did not start"; exit 1; }
answers=http://127.0.0.1:$(cat "$work/port")
silent=http://127.0.0.1:9 # nothing listens on the discard port

fail=0

# what fails | the mirror | exit status | what it says
while IFS='|' read -r what mirror expected says; do
  rm -rf "$work/cache"
  : >"$work/requests"
  rc=0
  PATH=$work/bin:$PATH ZR_DEBIAN_MIRROR=${!mirror} FAKE_DEBOOTSTRAP=$([ "$what" = update ] && echo works) \
    bash "$root/tests/scripts/fresh_debian.sh" "$root" "$work/cache" >"$work/out" 2>&1 || rc=$?
  if [ "$rc" != "$expected" ] || ! grep -q "$says" "$work/out"; then
    echo "FAIL: $what failing, mirror $mirror: exit $rc (wanted $expected, saying \"$says\"); it said:"
    sed 's/^/  /' "$work/out"
    fail=1
  fi
  if [ "$mirror" = answers ] && ! grep -q '"HEAD /dists/bookworm/Release' "$work/requests"; then
    echo "FAIL: $what failing: the mirror was not asked for its Release file"
    fail=1
  fi
done <<'ROWS'
debootstrap|answers|1|FAIL: debootstrap could not make the tree
debootstrap|silent|77|SKIP: the Debian mirror .* cannot be reached
update|answers|1|FAIL: apt-get update in the tree failed
update|silent|77|SKIP: the Debian mirror .* cannot be reached
ROWS
[ "$fail" -eq 0 ] || exit 1
echo "fresh Debian 12: skipped only where the mirror gave no answer; a failure with the mirror up failed"
