#!/usr/bin/env bash
# Runs a command in a private D-Bus session with a throw-away, unlocked gnome-keyring in a throw-away
# home, so the application's keychain is the real Secret Service and never the user's.
# Usage: keyring_session.sh COMMAND [ARGS...]
set -euo pipefail
keyhome=$(mktemp -d)
# The keyring's control socket goes in the runtime folder: made in /tmp, so that a long TMPDIR leaves
# its address room (107 bytes).
keyrun=$(mktemp -d /tmp/zr-run.XXXXXX)
trap 'rm -rf "$keyhome" "$keyrun"' EXIT
HOME=$keyhome XDG_RUNTIME_DIR=$keyrun XDG_DATA_HOME=$keyhome/data \
  dbus-run-session -- bash -c 'eval "$(printf %s pw | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null
    for _ in $(seq 50); do dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true && break; sleep 0.1; done
    exec "$@"' bash "$@"
