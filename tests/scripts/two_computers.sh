#!/usr/bin/env bash
# A new user with two computers: two application processes with their own homes and keychain
# sessions, one fake memo cloud. A line typed into a shared note on one shows on the other within
# 25 s; a move to this computer's set and back by clicks on the scope button settles on both within
# two pulls, after which nothing more is sent. Usage: two_computers.sh APP SYNC_PEER   (inside x11_session.sh and a keyring session)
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
export ZR_CLOUD_POSTS_FILE=$root/cloud-posts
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

# The first computer moves the note to this computer's set with the scope button, the second one
# follows; then it moves it back to the shared set. Both end there within two pulls, go quiet, and a
# line typed on each reaches the other.
set_of() { # home: the shared note's set as its note file holds it ("" for the shared set)
  python3 -c 'import json,sys
for n in json.load(open(sys.argv[1])):
    if n.get("id") == "SHARED": print(n.get("setName") or "")' "$1/data/ZovidaRodode/notes.json" 2>/dev/null
}
in_set() { [ "$(set_of "$1")" = "$2" ]; }
scope_click() { # window: the scope button of a 240-point note at font size 14 (header 26, buttons 18)
  xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1"
  xdotool mousemove --window "$1" 134 13 click 1
}
scope_click "$win"
wait_for 10 eval '[ -n "$(set_of "$a")" ]' || fail "the scope button did not move the note on the first computer"
host=$(set_of "$a")
wait_for 45 in_set "$b" "$host" || fail "the second computer did not follow the move to '$host' within two pulls"
scope_click "$win"
wait_for 10 in_set "$a" "" || fail "the scope button did not move the note back on the first computer"
moved_back=$(date +%s)
wait_for 45 in_set "$b" "" || fail "the second computer did not follow the move back within two pulls"
echo "two computers: the move back reached the second computer after $(( $(date +%s) - moved_back )) s"
sleep 25 # a pull on each with nothing left to do
posts=$(cat "$root/cloud-posts")
sleep 45
[ "$(cat "$root/cloud-posts")" = "$posts" ] ||
  fail "still sending after the move back settled: $(( $(cat "$root/cloud-posts") - posts )) merge requests in 45 s"
in_set "$a" "" && in_set "$b" "" || fail "the computers left the shared set again: '$(set_of "$a")' and '$(set_of "$b")'"
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
xdotool mousemove --window "$win" 120 120 click 1
xdotool key --delay 30 ctrl+End Return
xdotool type --delay 30 'after-back-a'
note_b=$(for w in $(xdotool search --onlyvisible --pid "${pids[-1]}"); do
  if [ "$(xdotool getwindowname "$w")" = "첫 줄" ]; then echo "$w"; fi; done | head -n1)
[ -n "$note_b" ] || fail "no note window on the second computer"
xdotool windowactivate --sync "$note_b" 2>/dev/null || xdotool windowfocus --sync "$note_b"
xdotool mousemove --window "$note_b" 120 120 click 1
xdotool key --delay 30 ctrl+End Return
xdotool type --delay 30 'after-back-b'
# A merge waits while its note has the keyboard: the user turns to the first computer, then back.
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
wait_for 50 on_b 'after-back-a' || fail "after the move back the first computer's line did not reach the second one"
xdotool windowactivate --sync "$note_b" 2>/dev/null || xdotool windowfocus --sync "$note_b"
wait_for 50 on_a 'after-back-b' || fail "after the move back the second computer's line did not reach the first one"
on_b 'after-back-b' || fail "the second computer lost its own line"
in_set "$a" "" && in_set "$b" "" || fail "a line typed after the move back moved the note: '$(set_of "$a")' and '$(set_of "$b")'"
echo "two computers: a move and a move back settled in the shared set and both lines crossed"
