#!/usr/bin/env bash
# The keychain read after the first paint, against the real keyring. Another keyring left the mark that
# the keychain holds nothing, and a session is stored:
# - launched from the remote sticker's link (whose sticker reads the keychain during the launch), the
#   run takes the stored session and syncs;
# - with the keyring hanging, a line typed is saved meanwhile, and the session is taken once the
#   keyring answers, with the line sent to the memo cloud;
# - without the mark, the keyring stopped before the launch and answering only at 8 s, after the
#   launch's read gave up: the session is taken then, the run pulls with its token within one pull's
#   interval, and the line typed meanwhile is sent.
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
unmark() { grep -v '^lumora.sticker.keychainEmptyFor=' "$conf" >"$conf.new" || true; mv "$conf.new" "$conf"; }
mark_empty() { unmark; printf 'lumora.sticker.keychainEmptyFor=%s\n' "$LUMORA_KC_SERVICE" >>"$conf"; }
quit_app() { kill -TERM "$pid"; wait "$pid" || fail "the application did not end cleanly"; }

# From the link: the remote sticker opens, and the note reaches the cloud under the stored session.
mark_empty
"$app" 'zovidarodode://feature?kind=remote' >"$home/app.log" 2>&1 & pid=$!
pids+=("$pid")
wait_for 20 in_cloud '"LATE"' || fail "a launch from the remote link did not take the stored session"
quit_app

# The keyring stops answering (the daemon of this session, found by its bus name).
mark_empty
daemon=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
  org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets | awk '/uint32/ {print $2}')
[ -n "$daemon" ] || fail "no keyring daemon on the session bus"
keyring=$daemon
kill -STOP "$keyring"
"$app" >"$home/app2.log" 2>&1 & pid=$!
pids+=("$pid")
win=
find_note() { win=$(for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
    if [ "$(xdotool getwindowname "$w")" = "첫 줄" ]; then echo "$w"; fi; done | head -n1); [ -n "$win" ]; }
type_line() {
  xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
  xdotool mousemove --window "$win" 120 120 click 1
  xdotool key --delay 30 ctrl+End Return
  xdotool type --delay 30 "$1"
  wait_for 10 grep -q "$1" "$notes" || fail "the line typed while the keyring is stopped was not saved"
}
wait_for 20 find_note || fail "no note window"
sleep 2.5 # the first paint is over: the late read is under way, hanging
type_line typed-while-hanging
sleep 5 # longer than the launch's read would wait
! in_cloud typed-while-hanging || fail "sent before the session was known"
kill -CONT "$keyring"
keyring=
wait_for 30 in_cloud typed-while-hanging || fail "the session was not taken once the keyring answered"
quit_app

# No mark: the keyring, stopped before the launch, answers only at 8 s, after the launch's read gave
# up. A note another computer put in the cloud arrives only by a pull with the stored session's token.
unmark
curl -sf -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
  -d '{"key":"sticky","items":[{"id":"ELSEWHERE","text":"다른 컴퓨터에서 쓴 메모"}]}' \
  "$LUMORA_MEMO_BASE/api/merge" >/dev/null || fail "the cloud did not take the other computer's note"
keyring=$daemon
kill -STOP "$keyring"
launched=$(date +%s%N)
"$app" >"$home/app3.log" 2>&1 & pid=$!
pids+=("$pid")
wait_for 20 find_note || fail "no note window while the keyring is stopped"
type_line typed-while-stopped
left=$(( 8000 - ($(date +%s%N) - launched) / 1000000 ))
[ "$left" -le 0 ] || sleep "$(printf '%d.%03d' $((left / 1000)) $((left % 1000)))"
! in_cloud typed-while-stopped || fail "sent before the session was known"
! grep -q ELSEWHERE "$notes" || fail "pulled before the session was known"
kill -CONT "$keyring"
keyring=
# The next pull comes within its interval (20 s).
wait_for 22 grep -q ELSEWHERE "$notes" || fail "no pull with the session's token once the keyring answered"
wait_for 22 in_cloud typed-while-stopped || fail "the line typed while the keyring was stopped was not sent"
grep -q '키체인이 4초 안에 답하지 않음' "$home/app3.log" || fail "the launch's read did not give up on the keyring"
quit_app
echo "keychain late read: all checks passed"
