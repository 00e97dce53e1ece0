#!/usr/bin/env bash
# The application as a person uses it, in a real X session: notes come back, typing is saved on quit
# (also by SIGTERM), a broken note file is set aside.
# Usage: app_lifecycle.sh /path/to/zovidarodode   (run inside x11_session.sh)
set -euo pipefail
source "$(dirname "$0")/../support/app_home.sh"

note() { # id text x y
  printf '{"id":"%s","text":"%s","r":1,"g":0.96,"b":0.62,"a":1,"displayUUID":"nowhere","offsetX":%s,"offsetY":%s,"width":240,"height":200}' "$@"
}
printf '[%s,%s,%s]\n' "$(note A '첫째' 100 500)" "$(note B '둘째' 400 500)" "$(note C '셋째' 700 500)" > "$notes"

visible_windows() { xdotool search --onlyvisible --class zovidarodode 2>/dev/null | wc -l; }
windows_are() { test "$(visible_windows)" -eq "$1"; }

"$app" >"$home/app.log" 2>&1 & pid=$!
# A returning user: the three notes and the log-in sticker, which is presented at every later launch.
wait_for 10 windows_are 4 || fail "expected three notes and the log-in sticker, saw $(visible_windows)"
# Window images live in the process's own heap (which can then sit in large pages), not in a shared
# segment per window.
! grep -qE 'memfd:|SYSV' "/proc/$pid/maps" || fail "window images are in shared memory segments"
# The front window has the keyboard at once, so the user can type without a click.
note_is_active() { xdotool search --onlyvisible --class zovidarodode | grep -qx "$(xdotool getactivewindow 2>/dev/null)"; }
wait_for 15 note_is_active || fail "no window of the application has the keyboard after launch"
# Each note window carries its own title (the header's), so it can be found by it.
note_window() { xdotool search --onlyvisible --name "^$1" | head -n1; }

geometry_of() { xdotool getwindowgeometry "$1" | tr '\n' ' '; }
moved() { [ "$(geometry_of "$1")" != "$2" ]; }
sized() { xdotool getwindowgeometry "$1" | grep -q "Geometry: $2"; }
# A double click on a header rolls the note up to its header band; dragging the header moves it.
first=$(note_window 첫째)
before=$(geometry_of "$first")
xdotool mousemove --window "$first" 60 8 click --repeat 2 --delay 80 1
wait_for 15 sized "$first" 240x26 || fail "double click did not roll up: $(geometry_of "$first")"
xdotool mousemove --window "$first" 60 8 click --repeat 2 --delay 80 1
wait_for 15 sized "$first" 240x200 || fail "double click did not unroll: $(geometry_of "$first")"
xdotool mousemove --window "$first" 60 8 mousedown 1 sleep 0.1 mousemove_relative 30 20 sleep 0.1 mousemove_relative 50 20 sleep 0.1 mouseup 1
wait_for 15 moved "$first" "$before" || fail "dragging the header did not move the note"
# Dragging the right edge makes the note wider.
xdotool mousemove --window "$first" 238 100 mousedown 1 sleep 0.1 mousemove_relative 20 0 sleep 0.1 mousemove_relative 20 0 sleep 0.1 mouseup 1
wait_for 15 sized "$first" 280x200 || fail "dragging the edge did not resize: $(geometry_of "$first")"

# Type into the middle note and quit by SIGTERM.
win=$(note_window 둘째)
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
xdotool mousemove --window "$win" 120 120 click 1
xdotool key --delay 30 End
xdotool type --delay 30 ' typed'
sleep 0.2
kill -TERM "$pid"; wait "$pid" || true; pid=
grep -q 'typed' "$notes" || fail "the typed text was not saved on SIGTERM"
grep -q '"id": *"A"' "$notes" && grep -q '"id": *"C"' "$notes" || fail "notes lost on save"
[ -f "$notes.prev" ] || fail "no backup of the previous file"

# A broken note file is set aside and one empty note appears.
printf '{"not": "a list"' > "$notes"
"$app" >"$home/app2.log" 2>&1 & pid=$!
# One empty note, the log-in sticker, and one notice that names the copy.
wait_for 10 windows_are 3 || fail "expected one empty note, the log-in sticker and a notice for a broken file, saw $(visible_windows)"
xdotool search --onlyvisible --name '루모라 스티커' >/dev/null || fail "no notice about the set-aside file"
ls "$XDG_DATA_HOME/ZovidaRodode" | grep -q '^notes\.json\.bad-[0-9]' || fail "the broken file was not set aside"
kill -INT "$pid"; wait "$pid" || true; pid=
grep -q '"text": *""' "$notes" || fail "the empty note was not saved on SIGINT"
echo "app lifecycle: all checks passed"
