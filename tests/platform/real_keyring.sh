#!/usr/bin/env bash
# Runs the real Secret Service tests in a private D-Bus session with a throw-away gnome-keyring,
# unlocked with a known password, in a throw-away home: the user's own keychain is never touched.
# Exit 77 (ctest: skipped) only when the keyring cannot be started at all.
set -euo pipefail
test_binary=$1

for tool in dbus-run-session gnome-keyring-daemon dbus-send timeout; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is missing (scripts/setup installs it)"
    exit 77
  fi
done

home=$(mktemp -d)
# The keyring's control socket goes in the runtime folder: made in /tmp, so that a long TMPDIR leaves
# its address room (107 bytes).
runtime=$(mktemp -d /tmp/zr-run.XXXXXX)
trap 'rm -rf "$home" "$runtime"' EXIT
mkdir -p "$home/data" "$home/config" "$home/cache"
export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache
export XDG_RUNTIME_DIR=$runtime
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL
export ZR_TEST_BINARY=$test_binary

# Inside the session: start and unlock the keyring, wait until it owns its bus name, run the tests.
# Its exit status 77 means the keyring did not come up.
inner='
  log="$HOME/gnome-keyring.log"
  if ! eval "$(printf %s pw | gnome-keyring-daemon --unlock --components=secrets 2>"$log")"; then
    echo "SKIP: gnome-keyring-daemon did not start:"; cat "$log"; exit 77
  fi
  for _ in $(seq 100); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
         org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; then
      ZR_REAL_KEYRING=1 exec "$ZR_TEST_BINARY" --gtest_filter="RealSecretService.*" </dev/null
    fi
    sleep 0.1
  done
  echo "SKIP: the keyring did not appear on the session bus:"; cat "$log"; exit 77
'
# The session bus also ends the keyring daemon; its complaint about fd limits as root is noise.
timeout --kill-after=10 270 dbus-run-session -- bash -c "$inner" 2> >(grep -v "Failed to set fd limit" >&2)
