# Sourced by the application scripts: a throw-away home for one run of the application, the note
# file's path, and small helpers. Expects $1 to be the application binary.
app=$1
home=$(mktemp -d)
# The runtime folder holds sockets, whose address has room for 107 bytes: it is made in /tmp, as short
# as a real one (/run/user/UID), whatever the length of the user's TMPDIR.
run=$(mktemp -d /tmp/zr-run.XXXXXX)
# Ends, whatever way the script ends, the launch in $pid and those in $others.
trap 'kill ${pid:-} ${others[@]+"${others[@]}"} 2>/dev/null || true; rm -rf "$home" "$run"' EXIT
export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$run
mkdir -p "$XDG_DATA_HOME/ZovidaRodode" && chmod 700 "$XDG_RUNTIME_DIR"
# The launch reads the keychain: a session bus that leads nowhere makes that read fail at once, so the
# run neither reads the user's keyring nor has libdbus start a bus of its own for the X display.
export DBUS_SESSION_BUS_ADDRESS=unix:path=$home/no-session-bus LUMORA_KC_SERVICE=org.lumora.memo.test
# Nothing leaves the machine: every service base points at a port where nothing listens (the phrase
# of the day is asked for at every launch and for every new empty note).
for svc in MEMO CLOUD FEED APP AI VESK IDP TR REMOTE VILLAGE; do export "LUMORA_${svc}_BASE=http://127.0.0.1:9"; done
notes=$XDG_DATA_HOME/ZovidaRodode/notes.json
# A returning user: the first-run welcome, a modal question, was answered at an earlier launch.
mkdir -p "$XDG_CONFIG_HOME/ZovidaRodode"
printf '[General]\nlumora.sticker.onboarded=true\n' >"$XDG_CONFIG_HOME/ZovidaRodode/ZovidaRodode.conf"

fail() { echo "FAIL: $*" >&2; exit 1; }

wait_for() { # seconds command...
  local n=$(( $1 * 20 )); shift
  for _ in $(seq "$n"); do "$@" && return 0; sleep 0.05; done
  return 1
}
