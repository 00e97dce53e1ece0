#!/usr/bin/env bash
# Runs a command in a network namespace of its own, with no interfaces at all: root makes one
# directly, an ordinary user inside a user namespace where the kernel allows it.
# Usage: offline_namespace.sh COMMAND [ARGS...]   (exits 77 when no namespace can be made)
set -euo pipefail
for how in -n -rn; do
  if unshare "$how" true 2>/dev/null; then exec unshare "$how" "$@"; fi
done
echo "SKIP: no network namespace can be made here (needs root or unprivileged user namespaces); .ci/run runs it again as root"
exit 77
