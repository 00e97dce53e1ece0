#!/usr/bin/env bash
# zovidarodode:// links reach the running application the desktop's way (xdg-open through the
# handler that scripts/run installs) and as a later launch's argument: each adds a note with the
# link's text in the one running process. A link given to the first launch adds its note too.
# Runs in an X session (tests/support/x11_session.sh): xdg-open looks for handlers only on a display.
# Usage: url_scheme.sh /path/to/zovidarodode /path/to/scripts/install-url-handler
set -euo pipefail
source "$(dirname "$0")/../support/app_home.sh"
installer=$2
unset BROWSER
[ -n "${DISPLAY:-}" ] || { echo "no X display"; exit 77; }
command -v xdg-open >/dev/null || { echo "xdg-open is missing (scripts/setup installs xdg-utils)"; exit 77; }

"$installer" "$app"
[ "$(xdg-mime query default x-scheme-handler/zovidarodode)" = zovidarodode.desktop ] ||
  fail "the handler was not registered"
# The launcher entry names our own icon, installed beside it, and says what the program is in Korean.
entry="${XDG_DATA_HOME:-$HOME/.local/share}/applications/zovidarodode.desktop"
grep -qx 'Icon=zovidarodode' "$entry" || fail "the launcher entry names no icon"
grep -q '^Comment\[ko\]=.' "$entry" || fail "the launcher entry has no Korean comment"
cmp -s "${XDG_DATA_HOME:-$HOME/.local/share}/icons/hicolor/scalable/apps/zovidarodode.svg" \
  "$(dirname "$installer")/../packaging/zovidarodode.svg" || fail "the icon was not installed"

texts() { python3 -c 'import json,sys; print("\n".join(n["text"] for n in json.load(open(sys.argv[1]))))' "$notes" 2>/dev/null; }
has_note() { texts | grep -qxF -- "$1"; }
# Every process running the binary in this run's home: the user's own copy, or another test's, runs
# beside it with a home of its own and is none of this test's business.
# One find over /proc, not a readlink per process: on a busy machine that loop alone outlasted the test.
running() {
  local target p; target=$(realpath "$app")
  for p in $(find /proc -mindepth 2 -maxdepth 2 -path '/proc/[0-9]*/exe' -lname "$target" 2>/dev/null |
    cut -d/ -f3 | sort -n); do
    tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qxF "HOME=$home" && echo "$p"
  done | tr '\n' ' ' | sed 's/ $//'
}
listening() { [ -S "$(compgen -G "$XDG_RUNTIME_DIR/zovidarodode-*[^k]" | head -1)" ]; }

# The user's own copy of the application, in a home of its own, runs beside the test throughout.
other=$(mktemp -d) other_run=$(mktemp -d /tmp/zr-run.XXXXXX) # a short runtime folder, as app_home's
trap '[ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; [ -n "${other_pid:-}" ] && kill "$other_pid" 2>/dev/null; rm -rf "$home" "$run" "$other" "$other_run"' EXIT
HOME=$other XDG_DATA_HOME=$other/data XDG_CONFIG_HOME=$other/config XDG_RUNTIME_DIR=$other_run \
  QT_QPA_PLATFORM=offscreen "$app" >"$other/app.log" 2>&1 &
other_pid=$!
wait_for 20 eval '[ -S "$(compgen -G "$other_run/zovidarodode-*[^k]" | head -1)" ]' ||
  fail "the user's copy does not start: $(cat "$other/app.log")"

"$app" >"$home/app.log" 2>&1 & pid=$!
wait_for 20 listening || fail "the application does not listen: $(cat "$home/app.log")"

# The desktop's way: the text is data, markup and a link in it stay text.
xdg-open 'zovidarodode://add?text=%EC%97%B4%EA%B8%B0%20%26%20%3Cb%3Efile:///etc/passwd%3C/b%3E' ||
  fail "xdg-open failed"
wait_for 10 has_note '열기 & <b>file:///etc/passwd</b>' || fail "xdg-open added no note: $(texts)"
[ "$(running)" = "$pid" ] || fail "other processes ran beside the application: $(running)"

# A later launch with the URL as its argument hands it over and exits.
"$app" 'zovidarodode://add?text=%EB%91%98%EC%A7%B8' >"$home/second.log" 2>&1 || fail "the second launch failed"
wait_for 10 has_note '둘째' || fail "the second launch added no note: $(texts)"
[ "$(running)" = "$pid" ] || fail "the second launch did not leave: $(running)"
# Refused links change nothing.
"$app" 'zovidarodode://ADD?text=x' >/dev/null 2>&1 || fail "a refused link failed the launch"
kill -TERM "$pid"; wait "$pid" || fail "the application did not end cleanly"; pid=
[ "$(texts | wc -l)" -eq 3 ] || fail "expected the empty start note and two added ones: $(texts)"
grep -q '미지원 액션: ADD' "$home/app.log" || fail "the refused link was not logged"

# The first launch carries out its own link.
"$app" 'zovidarodode://add?text=%EC%85%8B%EC%A7%B8' >"$home/first.log" 2>&1 & pid=$!
wait_for 10 has_note '셋째' || fail "the first launch's link added no note: $(texts)"
kill -TERM "$pid"; wait "$pid" || fail "the application did not end cleanly"; pid=
kill -0 "$other_pid" 2>/dev/null || fail "the user's own copy was ended"
echo "url scheme: all checks passed"
