#!/usr/bin/env bash
# Notes keep their desktops in a real X session with four desktops: a note whose record names a
# desktop opens there, a note the user sends to another desktop is saved there, both come back after
# a restart, and launching and quitting neither moves a note nor stamps it as changed.
# Usage: desktops_restart.sh /path/to/zovidarodode   (run inside x11_session.sh)
set -euo pipefail
source "$(dirname "$0")/../support/app_home.sh"

# The note window whose left edge is at x (notes are told apart by where they sit; the log-in
# sticker a returning user gets has another size and may sit at the same x).
window_at() {
  local w
  for w in $(xdotool search --class zovidarodode 2>/dev/null); do
    if xdotool getwindowgeometry "$w" 2>/dev/null | tr '\n' ' ' | grep -q "Position: $1,.*Geometry: 240x200"; then
      echo "$w"; return 0
    fi
  done
  return 1
}
# A loaded X server can list a window before the window manager has framed and placed it.
locate() { a=$(window_at 100) && b=$(window_at 400) && c=$(window_at 700); }
desktop_of() { xprop -id "$1" _NET_WM_DESKTOP 2>/dev/null | sed -n 's/.*= //p'; }
on_desktop() { test "$(desktop_of "$1")" = "$2"; }
windows_are() { test "$(xdotool search --class zovidarodode 2>/dev/null | while read -r w; do
  xdotool getwindowgeometry "$w" 2>/dev/null | grep -q 'Geometry: 240x200' && echo "$w"; done | wc -l)" -eq "$1"; }
# One field of every record, in file order, one a line.
field() { python3 -c 'import json,sys
for r in json.load(open(sys.argv[1])): print(r.get(sys.argv[2], "-"))' "$notes" "$1"; }
start() { "$app" >>"$home/app.log" 2>&1 & pid=$!; wait_for 30 windows_are 3 || fail "expected three note windows"; }
quit() { kill -TERM "$pid"; wait "$pid" || true; pid=; }

note() { # id x spaceID-json-fragment
  printf '{"id":"%s","text":"%s","r":1,"g":0.96,"b":0.62,"a":1,"displayUUID":"nowhere","offsetX":%s,"offsetY":500,"width":240,"height":200,"updatedAt":1000%s}' "$1" "$1" "$2" "$3"
}
# A: no desktop; B: the third desktop (Space 3); C: no desktop, sent to the fourth by the user.
printf '[%s,%s,%s]\n' "$(note A 100 '')" "$(note B 400 ',"spaceID":3,"spaceOrderIndex":2')" "$(note C 700 '')" > "$notes"

wmctrl -s 0
start
wait_for 10 locate || fail "note windows not where their records put them"
wait_for 15 on_desktop "$c" 0 || fail "C is not on the current desktop"
b_first=$(desktop_of "$b")
xdotool set_desktop_for_window "$c" 3
wait_for 15 on_desktop "$c" 3 || fail "C did not go to the fourth desktop"
quit
[ "$b_first" = 2 ] || fail "B opened on desktop $b_first, not on the third"
[ "$(field spaceID | tr '\n' ' ')" = "1 3 4 " ] || fail "saved Spaces are $(field spaceID | tr '\n' ' ')"
[ "$(field updatedAt | tr '\n' ' ')" = "1000 1000 1000 " ] || fail "launching stamped notes as changed"
placed=$(field displayUUID; field offsetX; field offsetY)

# Restart while the user looks at the second desktop: every note goes back to its own.
wmctrl -s 1
start
wait_for 10 locate || fail "notes moved at the restart"
wait_for 15 on_desktop "$a" 0 || fail "A is on desktop $(desktop_of "$a")"
wait_for 15 on_desktop "$b" 2 || fail "B is on desktop $(desktop_of "$b")"
wait_for 15 on_desktop "$c" 3 || fail "C is on desktop $(desktop_of "$c")"
# Restored to their desktops, the notes behind the front one are still shown without asking for the
# focus: a user time of 0 tells the window manager so (without one it hands each new window the focus).
for w in "$a" "$b"; do
  [ "$(xprop -id "$w" _NET_WM_USER_TIME | sed -n 's/.*= //p')" = 0 ] || fail "a note on its desktop asked for the focus"
done
[ "$(xprop -root _NET_CURRENT_DESKTOP | sed -n 's/.*= //p')" = 1 ] || fail "the application switched the desktop"
quit
[ "$(field spaceID | tr '\n' ' ')" = "1 3 4 " ] || fail "after the restart the saved Spaces are $(field spaceID | tr '\n' ' ')"
[ "$(field updatedAt | tr '\n' ' ')" = "1000 1000 1000 " ] || fail "the restart stamped notes as changed"
[ "$(field displayUUID; field offsetX; field offsetY)" = "$placed" ] || fail "the restart moved notes"
echo "desktops across a restart: all checks passed"
