#!/usr/bin/env bash
# scripts/setup on a machine that has every package runs no package manager (and so asks for no
# password). Usage: setup_quiet.sh <repository root> <configured build folder>
set -euo pipefail
root=$1 build=$2
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT
for tool in apt-get apt sudo; do
  printf '#!/bin/sh\necho "%s $*" >> "%s/called"\nexit 1\n' "$tool" "$fake" > "$fake/$tool"
  chmod +x "$fake/$tool"
done
# Both what scripts/run asks (no argument) and what scripts/test asks (--test).
for mode in "" --test; do
  PATH=$fake:$PATH ZR_BUILD_DIR=$build "$root/scripts/setup" $mode || { echo "FAIL: setup $mode failed: $(cat "$fake/called" 2>/dev/null)"; exit 1; }
  if [ -e "$fake/called" ]; then echo "FAIL: setup $mode ran: $(cat "$fake/called")"; exit 1; fi
done
echo "setup: no package manager run"
