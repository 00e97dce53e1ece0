#!/usr/bin/env bash
# A new user with two computers: two application processes with their own homes and keychain
# sessions, one fake memo cloud. A line typed into a shared note on one shows on the other within
# 25 s. Usage: two_computers.sh APP SYNC_PEER   (inside x11_session.sh and a keyring session)
set -euo pipefail
app=$1 peer=$2
# The keychain: a private session bus with a throw-away, unlocked keyring in a throw-away home.
if [ -z "${ZR_IN_KEYRING:-}" ]; then
  export ZR_IN_KEYRING=1
  exec "$(dirname "$0")/../support/keyring_session.sh" bash "$0" "$@"
fi
root=$(mktemp -d)
pids=()
# The applications save as they quit: let them finish before their homes go.
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$root" || true' EXIT
fail() { echo "FAIL: $*" >&2; for f in "$root"/*/app.log; do echo "== $f"; tail -20 "$f"; done >&2; exit 1; }
wait_for() { local n=$(( $1 * 10 )); shift; for _ in $(seq "$n"); do "$@" && return 0; sleep 0.1; done; return 1; }

# shellcheck source=../support/fake_cloud.sh
source "$(dirname "$0")/../support/fake_cloud.sh"
start_fake_cloud "$peer"

computer() { # name: a home, a keychain service and the session in it
  local h=$root/$1
  make_user_home "$h"
  echo "$h"
}
launch() { # home service
  HOME=$1 XDG_DATA_HOME=$1/data XDG_CONFIG_HOME=$1/config XDG_RUNTIME_DIR=$1/run LUMORA_KC_SERVICE=$2 \
    "$peer" seed "$token"
  HOME=$1 XDG_DATA_HOME=$1/data XDG_CONFIG_HOME=$1/config XDG_RUNTIME_DIR=$1/run LUMORA_KC_SERVICE=$2 \
    "$app" >"$1/app.log" 2>&1 &
  pids+=("$!")
}
a=$(computer a) b=$(computer b)
printf '[{"id":"SHARED","text":"첫 줄","r":1,"g":0.96,"b":0.62,"a":1,"displayUUID":"nowhere","offsetX":100,"offsetY":400,"width":240,"height":200}]\n' \
  >"$a/data/ZovidaRodode/notes.json"
launch "$a" org.lumora.memo.test.a
pid_a=${pids[-1]}

launch "$b" org.lumora.memo.test.b
on_b() { grep -q "$1" "$b/data/ZovidaRodode/notes.json" 2>/dev/null; }
wait_for 30 on_b '"id": *"SHARED"' || fail "the second computer never opened the shared note"

# The shared note by its title: the log-in sticker beside it is a window of the application too.
win=$(for w in $(xdotool search --onlyvisible --pid "$pid_a"); do
  if [ "$(xdotool getwindowname "$w")" = "첫 줄" ]; then echo "$w"; fi; done | head -n1)
[ -n "$win" ] || fail "no note window on the first computer"
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
xdotool mousemove --window "$win" 120 120 click 1
xdotool key --delay 30 ctrl+End Return
xdotool type --delay 30 'typed-on-a'
typed=$(date +%s)
wait_for 45 on_b 'typed-on-a' || fail "the typed line did not reach the second computer within two pulls"
echo "two computers: the line arrived after $(( $(date +%s) - typed )) s"

# The second computer logs out and in again as the same user, with a line of its own typed meanwhile
# (written into its note file while it is stopped) and a line typed on the first one: both keep both.
pid_b=${pids[-1]}
kill "$pid_b"; wait "$pid_b" 2>/dev/null || true
HOME=$b XDG_DATA_HOME=$b/data XDG_CONFIG_HOME=$b/config XDG_RUNTIME_DIR=$b/run LUMORA_KC_SERVICE=org.lumora.memo.test.b \
  "$peer" logout
sed -i 's/typed-on-a/typed-on-a\\nb-while-out/' "$b/data/ZovidaRodode/notes.json"
grep -q 'b-while-out' "$b/data/ZovidaRodode/notes.json" || fail "could not add a line on the second computer"
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
xdotool mousemove --window "$win" 120 120 click 1
xdotool key --delay 30 ctrl+End Return
xdotool type --delay 30 'a-while-b-out'
on_a() { grep -q "$1" "$a/data/ZovidaRodode/notes.json" 2>/dev/null; }
wait_for 25 on_a 'a-while-b-out' || fail "the first computer did not save its line"
sleep 3 # the first computer's push
launch "$b" org.lumora.memo.test.b
# The launch gives the second computer's note the keyboard; the user is still at the first one, so a
# merge waits only until that note loses it.
wait_for 10 eval '[ -n "$(xdotool search --onlyvisible --pid "${pids[-1]}" 2>/dev/null)" ]' ||
  fail "the second computer showed no window"
sleep 2
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
wait_for 40 on_b 'a-while-b-out' || fail "after logging in again the second computer lacks the first one's line"
on_b 'b-while-out' || fail "logging in again lost the second computer's own line"
# The user turns to the second computer: the note on the first one loses the focus.
win_b=$(wait_for 10 true; xdotool search --onlyvisible --pid "${pids[-1]}" | head -n1)
[ -n "$win_b" ] || fail "no note window on the second computer"
xdotool windowactivate --sync "$win_b" 2>/dev/null || xdotool windowfocus --sync "$win_b"
wait_for 40 on_a 'b-while-out' || fail "the second computer's line never reached the first one"
echo "two computers: a log-out and log-in on the second one kept both lines"
