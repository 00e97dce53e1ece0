#!/usr/bin/env bash
# One writer of the notes, said at once, in a real X session. A second launch of the same user under
# another runtime folder (another login, su, ssh -X: the single instance's socket is not found) shows
# a window at once and ends, and writes nothing; a line typed in the running copy is saved. A launch
# as root with a user's folders (sudo -E, no session bus: libdbus would start one for the display)
# says so at once, naming the owner, and leaves nothing of root's anywhere in the user's home, while
# the user's copy runs and when it does not. The user's own folder holding a note file of root's (left
# by such a run) is the user's all the same: the notes open, a typed line is saved, and the file
# becomes the user's; one root's alone can read is set aside. The user's folder itself root's is
# refused, naming the one command that gives it back. (Needs root: a user is added for the
# run; else exit 77.)
# Usage: single_writer.sh /path/to/zovidarodode   (inside x11_session.sh)
set -euo pipefail
source "$(dirname "$0")/../support/app_home.sh"
data=$XDG_DATA_HOME/ZovidaRodode
printf '[{"id":"A","text":"첫째 메모","r":1,"g":0.96,"b":0.62,"a":1,"displayUUID":"nowhere","offsetX":200,"offsetY":500,"width":260,"height":200}]\n' >"$notes"

gone() { ! kill -0 "$1" 2>/dev/null; }
windows_of() { xdotool search --all --onlyvisible --pid "$1" 2>/dev/null | wc -l; }
# Return on the message box of a process, looked up at each try (an id found earlier may name a
# window gone since: BadWindow), until the process has ended.
answer_box() { # pid
  local p=$1
  answered() {
    local win; win=$(xdotool search --all --onlyvisible --pid "$p" --name '^루모라 스티커$' 2>/dev/null | head -n1)
    [ -z "$win" ] || xdotool key --window "$win" Return 2>/dev/null || true
    sleep 0.4
    gone "$p"
  }
  wait_for 10 answered || fail "the turned-away launch did not end after its message"
}
# The refusal: one window of that process, the message box, up within 5 s of the launch.
refused_at_once() { # pid
  local p=$1
  box_up() { [ -n "$(xdotool search --all --onlyvisible --pid "$p" --name '^루모라 스티커$' 2>/dev/null)" ]; }
  wait_for 5 box_up || fail "no message within 5 s of the launch"
  sleep 0.5
  [ "$(windows_of "$p")" -eq 1 ] || fail "the turned-away launch opened $(windows_of "$p") windows"
  answer_box "$p"
  local rc=0
  wait "$p" || rc=$?
  [ "$rc" -eq 2 ] || fail "the turned-away launch ended with $rc"
}

"$app" >"$home/first.log" 2>&1 & pid=$!
first_note() { xdotool search --all --onlyvisible --pid "$pid" --name '^첫째 메모' 2>/dev/null | head -n1; }
note_up() { [ -n "$(first_note)" ]; }
wait_for 20 note_up || fail "the first copy shows no note"
sleep 1
type_line() {
  local win; win=$(first_note)
  xdotool windowactivate --sync "$win" 2>/dev/null || true
  xdotool mousemove --window "$win" 130 120 click 1
  sleep 0.5
  xdotool key --delay 30 ctrl+End Return
  xdotool type --delay 30 "$1"
  saved() { grep -q "$1" "$notes"; }
  wait_for 20 saved "$1" || fail "the line $1 was not saved as it was typed"
}
type_line typed-before-the-second-launch

mkdir -p "$home/run2" && chmod 700 "$home/run2"
XDG_RUNTIME_DIR=$home/run2 "$app" >"$home/second.log" 2>&1 & second=$!
refused_at_once "$second"
grep -q '이미 실행 중입니다' "$home/second.log" || fail "the second launch did not say why: $(cat "$home/second.log")"
kill -0 "$pid" || fail "the first copy went away"
type_line typed-after-the-second-launch
kill -TERM "$pid"; wait "$pid" || fail "the first copy did not quit cleanly"; pid=
for line in typed-before-the-second-launch typed-after-the-second-launch; do
  grep -q "$line" "$notes" || fail "the line $line is not in the note file"
done
echo "single writer: a second launch under another runtime folder was turned away at once"

# Another user's folders, as root with the user's environment.
if [ "$(id -u)" -ne 0 ]; then echo "SKIP: the user's half ran and passed; root with a user's folders needs root: .ci/run runs it as root"; exit 77; fi
user=zrwriter$$
useradd -M -d "$home" -s /usr/sbin/nologin "$user" || { echo "cannot add a user here" >&2; exit 77; }
trap '[ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; userdel "$user" 2>/dev/null; rm -rf "$home" "$run"' EXIT
chown -R "$user:" "$home" "$run"
chmod 755 "$home"
owned_by_root() { find "$home" "$XDG_RUNTIME_DIR" -uid 0 2>/dev/null | head -n1; }
rootlog=$(mktemp)
# Root's refusal box, under this X session, is sometimes closed within half a second of showing (a
# plain launch as root keeps it up): what is checked here is that root ends at once, says why and
# writes nothing; the box itself is checked in the second launch above.
as_root_launch() {
  env -u DBUS_SESSION_BUS_ADDRESS "$app" >"$rootlog" 2>&1 & local p=$!
  answer_box "$p"
  local rc=0
  wait "$p" || rc=$?
  [ "$rc" -eq 2 ] || fail "root's launch ended with $rc"
}
# The user's own copy, offscreen, with its own notes.
runuser -u "$user" -- env QT_QPA_PLATFORM=offscreen "$app" >"/tmp/$user.log" 2>&1 & pid=$!
users_copy_up() { compgen -G "$XDG_RUNTIME_DIR/zovidarodode-*.lock" >/dev/null; }
wait_for 20 users_copy_up || fail "the user's copy did not start: $(cat "/tmp/$user.log")"
as_root_launch
grep -q '다른 사용자의 것' "$rootlog" || fail "root's launch did not say why: $(cat "$rootlog")"
[ -z "$(owned_by_root)" ] || fail "root left $(owned_by_root) in the user's home"
grep -q "(주인: $user)" "$rootlog" || fail "root's launch did not name the folder's owner: $(cat "$rootlog")"
kill -0 "$pid" || fail "the user's copy went away"
# Quit as the desktop would: SIGTERM to the program itself (runuser ends with it, and its status).
kill -TERM "$(pgrep -P "$pid" | head -n1)"
wait "$pid" || fail "the user's copy did not quit cleanly: $(tail -5 "/tmp/$user.log")"; pid=
as_root_launch
[ -z "$(owned_by_root)" ] || fail "root left $(owned_by_root) in the user's home"
[ "$(stat -c %U "$notes")" = "$user" ] || fail "the note file belongs to $(stat -c %U "$notes")"
grep -q typed-after-the-second-launch "$notes" || fail "the user's notes were lost"
echo "single writer: root with the user's folders was turned away at once and wrote nothing there"

# The user's own folder, with the note file root's (readable): the user's launch opens it, and the
# usual replace of a typed line leaves a note file of the user's.
chown root: "$notes" && chmod 644 "$notes"
runuser -u "$user" -- "$app" >"/tmp/$user.log" 2>&1 & pid=$!
users_note() { xdotool search --all --onlyvisible --name '^첫째 메모' 2>/dev/null | head -n1; }
users_note_up() { [ -n "$(users_note)" ]; }
wait_for 20 users_note_up || fail "the user's launch shows no note: $(cat "/tmp/$user.log")"
sleep 1
win=$(users_note)
xdotool windowactivate --sync "$win" 2>/dev/null || true
xdotool mousemove --window "$win" 130 120 click 1
sleep 0.5
xdotool key --delay 30 ctrl+End Return
xdotool type --delay 30 typed-over-roots-file
saved_by_user() { grep -q typed-over-roots-file "$notes" && [ "$(stat -c %U "$notes")" = "$user" ]; }
wait_for 20 saved_by_user || fail "the typed line was not saved in a note file of the user's ($(stat -c %U "$notes"))"
kill -TERM "$(pgrep -P "$pid" | head -n1)"
wait "$pid" || fail "the user's copy did not quit cleanly: $(tail -5 "/tmp/$user.log")"; pid=
grep -q typed-after-the-second-launch "$notes" || fail "the notes read from root's file were lost"
# Root's alone can read: set aside as an unusable file, in the user's folder.
chown root: "$notes" && chmod 600 "$notes"
runuser -u "$user" -- env QT_QPA_PLATFORM=offscreen "$app" >"/tmp/$user.log" 2>&1 & pid=$!
set_aside() { compgen -G "$notes.bad-*" >/dev/null; }
wait_for 20 set_aside || fail "root's unreadable note file was not set aside: $(cat "/tmp/$user.log")"
kill -TERM "$(pgrep -P "$pid" | head -n1)"
wait "$pid" || fail "the user's copy did not quit cleanly: $(tail -5 "/tmp/$user.log")"; pid=
# The user's folder itself root's: refused, with the one command that gives it back.
chown root: "$data"
runuser -u "$user" -- "$app" >"/tmp/$user.log" 2>&1 & pid=$!
users_app() { pgrep -P "$pid" | head -n1; }
wait_for 10 users_app || fail "the user's launch did not start"
answer_box "$(users_app)"
rc=0
wait "$pid" || rc=$?
pid=
[ "$rc" -eq 2 ] || fail "the user's launch on a folder of root's ended with $rc"
grep -qF "sudo chown -R $user: $data" "/tmp/$user.log" || fail "the refusal does not give the command: $(cat "/tmp/$user.log")"
chown "$user:" "$data"
rm -f "/tmp/$user.log" "$rootlog"
echo "single writer: a note file of root's in the user's own folder was read and replaced, or set aside; a folder of root's was refused with the command that gives it back"
