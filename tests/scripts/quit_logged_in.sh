#!/usr/bin/env bash
# Logged in, a line typed just before SIGTERM is in the note file after the quit, and the next launch
# sends it to the memo cloud (a push still waiting for its debounce is not sent at quit); the same
# for the menu's quit key.
# Usage: quit_logged_in.sh APP SYNC_PEER   (inside x11_session.sh and keyring_session.sh)
set -euo pipefail
app=$1 peer=$2
home=$(mktemp -d)
# Sockets go in the runtime folder: made in /tmp, so that a long TMPDIR leaves their address room.
run=$(mktemp -d /tmp/zr-run.XXXXXX)
pids=()
# The application saves as it quits: let it finish before its home goes.
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$home" "$run"' EXIT
fail() { echo "FAIL: $*" >&2; tail -20 "$home"/app*.log >&2 || true; exit 1; }
wait_for() { local n=$(( $1 * 10 )); shift; for _ in $(seq "$n"); do "$@" && return 0; sleep 0.1; done; return 1; }

# shellcheck source=../support/fake_cloud.sh
source "$(dirname "$0")/../support/fake_cloud.sh"
start_fake_cloud "$peer"
export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$run
export LUMORA_KC_SERVICE=org.lumora.memo.test.quit
make_user_home "$home"
notes=$home/data/ZovidaRodode/notes.json
printf '[{"id":"QUIT","text":"첫 줄","r":1,"g":0.96,"b":0.62,"a":1,"displayUUID":"nowhere","offsetX":100,"offsetY":400,"width":240,"height":200}]\n' >"$notes"
"$peer" seed "$token"
in_cloud() { curl -s -H "Authorization: Bearer $token" "$LUMORA_MEMO_BASE/api/merge?key=sticky" | grep -q "$1"; }

# Types a new last line into the note, real keys; returns once the keys are in, before the note
# file's debounce (0.4 s) and the push's (1.5 s) have run.
type_line() {
  local win
  win=$(for w in $(xdotool search --onlyvisible --pid "$pid"); do
    if [ "$(xdotool getwindowname "$w")" = "첫 줄" ]; then echo "$w"; fi; done | head -n1)
  [ -n "$win" ] || fail "no note window"
  xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
  xdotool mousemove --window "$win" 120 120 click 1
  xdotool key --delay 30 ctrl+End Return
  xdotool type --delay 30 "$1"
  sleep 0.2
}

"$app" >"$home/app.log" 2>&1 & pid=$!
pids+=("$pid")
wait_for 20 in_cloud '"QUIT"' || fail "the note never reached the cloud"
type_line typed-before-quit
kill -TERM "$pid"
wait "$pid" || fail "the application did not end cleanly on SIGTERM"
grep -q 'typed-before-quit' "$notes" || fail "the line typed before SIGTERM is not in the note file"

"$app" >"$home/app2.log" 2>&1 & pid=$!
pids+=("$pid")
wait_for 20 in_cloud 'typed-before-quit' || fail "the next launch did not send the line typed before the quit"
# The menu's quit key takes the same way out.
type_line typed-before-ctrl-q
xdotool key ctrl+q
wait_for 10 eval '! kill -0 "$pid" 2>/dev/null' || fail "Ctrl+Q did not quit"
wait "$pid" || fail "the second launch did not end cleanly on Ctrl+Q"
grep -q 'typed-before-ctrl-q' "$notes" || fail "the line typed before Ctrl+Q is not in the note file"
echo "quit logged in: all checks passed"
