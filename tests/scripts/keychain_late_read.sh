#!/usr/bin/env bash
# The keychain read after the first paint, against the real keyring. Another keyring left the mark that
# the keychain holds nothing, and a session is stored:
# - launched from the remote sticker's link (whose sticker reads the keychain during the launch), the
#   run takes the stored session and syncs;
# - with the keyring hanging, a line typed is saved meanwhile, and the session is taken once the
#   keyring answers, with the line sent to the memo cloud.
# Usage: keychain_late_read.sh APP SYNC_PEER   (inside x11_session.sh and keyring_session.sh)
set -euo pipefail
app=$1 peer=$2
home=$(mktemp -d)
pids=()
keyring=
trap '[ -z "$keyring" ] || kill -CONT "$keyring" 2>/dev/null || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$home"' EXIT
fail() { echo "FAIL: $*" >&2; tail -20 "$home"/app*.log >&2 || true; exit 1; }
wait_for() { local n=$(( $1 * 10 )); shift; for _ in $(seq "$n"); do "$@" && return 0; sleep 0.1; done; return 1; }

# shellcheck source=../support/fake_cloud.sh
source "$(dirname "$0")/../support/fake_cloud.sh"
start_fake_cloud "$peer"
export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/run
export LUMORA_KC_SERVICE=org.lumora.memo.test.late
make_user_home "$home"
conf=$home/config/ZovidaRodode/ZovidaRodode.conf
notes=$home/data/ZovidaRodode/notes.json
printf '[{"id":"LATE","text":"첫 줄","r":1,"g":0.96,"b":0.62,"a":1,"displayUUID":"nowhere","offsetX":100,"offsetY":400,"width":240,"height":200}]\n' >"$notes"
"$peer" seed "$token"
in_cloud() { curl -s -H "Authorization: Bearer $token" "$LUMORA_MEMO_BASE/api/merge?key=sticky" | grep -q "$1"; }
mark_empty() { grep -v '^lumora.sticker.keychainEmptyFor=' "$conf" >"$conf.new" || true
  printf 'lumora.sticker.keychainEmptyFor=%s\n' "$LUMORA_KC_SERVICE" >>"$conf.new"; mv "$conf.new" "$conf"; }
quit_app() { kill -TERM "$pid"; wait "$pid" || fail "the application did not end cleanly"; }

# From the link: the remote sticker opens, and the note reaches the cloud under the stored session.
mark_empty
"$app" 'zovidarodode://feature?kind=remote' >"$home/app.log" 2>&1 & pid=$!
pids+=("$pid")
wait_for 20 in_cloud '"LATE"' || fail "a launch from the remote link did not take the stored session"
quit_app

# The keyring stops answering (the daemon of this session, found by its bus name).
mark_empty
keyring=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
  org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets | awk '/uint32/ {print $2}')
[ -n "$keyring" ] || fail "no keyring daemon on the session bus"
kill -STOP "$keyring"
"$app" >"$home/app2.log" 2>&1 & pid=$!
pids+=("$pid")
win=
find_note() { win=$(for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
    if [ "$(xdotool getwindowname "$w")" = "첫 줄" ]; then echo "$w"; fi; done | head -n1); [ -n "$win" ]; }
wait_for 20 find_note || fail "no note window"
sleep 2.5 # the first paint is over: the late read is under way, hanging
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
xdotool mousemove --window "$win" 120 120 click 1
xdotool key --delay 30 ctrl+End Return
xdotool type --delay 30 typed-while-hanging
wait_for 10 grep -q typed-while-hanging "$notes" || fail "the line typed while the keyring hangs was not saved"
sleep 5 # longer than the launch's read would wait
! in_cloud typed-while-hanging || fail "sent before the session was known"
kill -CONT "$keyring"
keyring=
wait_for 30 in_cloud typed-while-hanging || fail "the session was not taken once the keyring answered"
quit_app
echo "keychain late read: all checks passed"
