#!/usr/bin/env bash
# A new version is on trial until it proves itself (a quit with status 0, or a minute of running), in
# a real X session: the application runs as a marked AppImage copy of itself from ~/Applications, a
# line is typed into its note, a real click on "지금 업데이트" installs the release (the application
# itself with a tail), and the release takes over and P's name. Then one way of failing per ROW,
# injected by a preloaded library (FAULT, tests/update/helpers/release_fault.cpp):
#   exit-1         the release ends with _exit(1) 5 s after taking over, at every launch
#   killed         the release is killed with SIGKILL, as the out-of-memory killer does
#   crash-waiting  the release crashes (no crash handler yet) while it waits for the data folder
#   quit-1         the release quits through Qt's quit path with status 1
#   former-crash   the former program crashes in its own quit, just after recording the take-over
# Each failing release: the next launch puts the former program back, starts it, and it says what
# happened; the next automatic check does not offer that version again. former-crash: the good
# release stays, and its clean quit proves it. Always: nothing is left beside P, the typed line is in
# the note file.
# Usage: update_trial.sh APP UPDATE_SERVER FAULT ROW   (inside x11_session.sh)
set -euo pipefail
app=$1 server=$2 fault=$3 row=$4
here=$(cd "$(dirname "$0")" && pwd)
root=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  if [ -n "${P:-}" ]; then for p in $(pgrep -f -x "$P|$staged" 2>/dev/null); do kill -9 "$p" 2>/dev/null || true; done; fi
  wait 2>/dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT
fail() { echo "FAIL ($row): $*" >&2; tail -30 "$home/app.log" >&2 || true; cat "$data/errors.log" >&2 || true; exit 1; }
wait_for() { local n=$(( $1 * 10 )); shift; for _ in $(seq "$n"); do "$@" && return 0; sleep 0.1; done; return 1; }

home=$root/home
data=$home/data/ZovidaRodode
mkdir -p "$home/Applications" "$home/Downloads" "$data" "$home/config/ZovidaRodode" "$home/run"
chmod 700 "$home/run"
printf '[General]\nlumora.sticker.onboarded=true\n' >"$home/config/ZovidaRodode/ZovidaRodode.conf"
printf '[{"id":"KEEP","text":"업데이트 전 메모\\n둘째 줄","r":1,"g":0.96,"b":0.62,"a":1,"displayUUID":"nowhere","offsetX":200,"offsetY":500,"width":260,"height":200}]\n' \
  >"$data/notes.json"

# A marked copy: the update mark in .upd_info and the type-2 AppImage stamp at byte 8.
mark() { # source target [tail]
  printf 'zsync|https://www.lumora.example/sticker/ZovidaRodode-x86_64.AppImage.zsync\0' >"$root/mark"
  objcopy --remove-section .upd_info "$1" "$root/unmarked"
  objcopy --add-section .upd_info="$root/mark" --set-section-flags .upd_info=noload,readonly "$root/unmarked" "$2"
  printf 'AI\002' | dd of="$2" bs=1 seek=8 conv=notrunc status=none
  if [ -n "${3:-}" ]; then printf '%s' "$3" >>"$2"; fi
  chmod 755 "$2"
}
tail_mark=$'\n# the next release\n'
P=$home/Applications/ZovidaRodode.AppImage
staged=$home/Applications/.ZovidaRodode-9.0.0.new
mark "$app" "$P"
mark "$app" "$root/release.AppImage" "$tail_mark"
want=$(sha256sum "$root/release.AppImage" | cut -d' ' -f1)
before=$(sha256sum "$P" | cut -d' ' -f1)

: >"$root/requests"
coproc SERVER { exec "$server" "$root/release.AppImage" 9.0.0 "$root/requests" 50; }
pids+=("$SERVER_PID")
read -r port <&"${SERVER[0]}"

for svc in MEMO CLOUD FEED AI VESK IDP TR REMOTE VILLAGE; do export "LUMORA_${svc}_BASE=http://127.0.0.1:9"; done
export LUMORA_APP_BASE=http://127.0.0.1:$port/app
export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/run
export XDG_DOWNLOAD_DIR=$home/Downloads APPIMAGE=$P
export DBUS_SESSION_BUS_ADDRESS=unix:path=$home/no-session-bus LUMORA_KC_SERVICE=org.lumora.memo.test
# Every launch carries the fault, as a broken release fails at every launch.
export LD_PRELOAD=$fault ZR_FAULT=$row ZR_FAULT_TAIL=$tail_mark
unset XDG_CURRENT_DESKTOP
"$P" >"$home/app.log" 2>&1 &
old=$!
pids+=("$old")

# A line typed before the update, saved as it is typed.
note=
note_up() { note=$(xdotool search --onlyvisible --name '^업데이트 전 메모' 2>/dev/null | head -n1); [ -n "$note" ]; }
wait_for 20 note_up || fail "the note is not on screen"
xdotool mousemove --window "$note" 130 120 click 1
sleep 0.3
xdotool key --delay 30 ctrl+End Return
xdotool type --delay 30 "typed-before-the-update"
saved() { grep -q typed-before-the-update "$data/notes.json"; }
wait_for 20 saved || fail "the typed line was not saved"

prompt_window() { xdotool search --onlyvisible --name '^새 버전 v9\.0\.0' 2>/dev/null | head -n1; }
prompt_up() { [ -n "$(prompt_window)" ]; }
wait_for 25 prompt_up || fail "no update prompt within 25 s of the launch"
win=$(prompt_window)
xdotool windowactivate --sync "$win" 2>/dev/null || true
sleep 0.3
read -r bx by < <(xwd -id "$win" -silent | python3 "$here/update_button.py") || fail "no button found in the prompt"
xdotool mousemove --window "$win" "$bx" "$by" click 1

gone() { ! kill -0 "$1" 2>/dev/null; }
running_p() { pgrep -f -x "$P" || true; }
wait_for 40 gone "$old" || fail "the old process did not quit once the release took over"
grep -q '업데이트 새 버전 시작됨 v9.0.0' "$data/errors.log" || fail "the release did not take over"
# The release runs (or ran) under the name it was started by, beside P.
new=$(pgrep -f -x "$staged" | head -n1 || true)

# What the user sees at the end: the typed line kept, nothing hidden beside P, no record left, and
# a second launch handing over to the running program.
check_end() { # running-pid expected-P-hash
  local keep=$1 hash=$2
  grep -q typed-before-the-update "$data/notes.json" || fail "the typed line is not in the note file"
  grep -q '업데이트 전 메모' "$data/notes.json" || fail "the note was lost"
  [ "$(running_p | tr '\n' ' ')" = "$keep " ] || fail "processes of P: $(running_p | tr '\n' ' '), expected $keep"
  [ "$(sha256sum "$P" | cut -d' ' -f1)" = "$hash" ] || fail "P does not hold the expected program"
  [ -x "$P" ] || fail "P is not executable"
  ls -A "$home/Applications" | grep -qv '^ZovidaRodode.AppImage$' && fail "files left beside the program: $(ls -A "$home/Applications")"
  [ -e "$data/update-trial.json" ] && fail "the update's record is left: $(cat "$data/update-trial.json")"
  timeout 20 "$P" >/dev/null 2>&1 || fail "a second launch did not hand over to the running program"
  kill -0 "$keep" 2>/dev/null || fail "the running program went away after a second launch"
}
told() { [ -n "$(xdotool search --all --onlyvisible --pid "$1" --name "$2" 2>/dev/null)" ]; }

if [ "$row" = former-crash ]; then
  # The former program died in its own quit and left a crash marker naming itself, not the release.
  grep -q "pid $old\$" "$data/crash.marker" || fail "no crash marker of the former program: $(cat "$data/crash.marker" 2>/dev/null)"
  [ -n "$new" ] || fail "the release does not run"
  shows_new() { told "$new" '^업데이트 전 메모'; }
  wait_for 20 shows_new || fail "the release does not show the note"
  sleep 3
  kill -0 "$new" 2>/dev/null || fail "the release went away"
  [ "$(sha256sum "$P" | cut -d' ' -f1)" = "$want" ] || fail "the good release was put back"
  grep -q '업데이트 되돌림' "$data/errors.log" && fail "the good release was rolled back"
  told "$new" '^이전 버전으로 되돌렸습니다' && fail "the release says it was rolled back"
  [ -e "$home/Applications/.ZovidaRodode-9.0.0.old" ] || fail "the former program is not kept while on trial"
  timeout 20 "$P" >/dev/null 2>&1 || fail "a second launch did not hand over to the release"
  # Its clean quit proves it: the kept program and the record go.
  kill -TERM "$new"
  wait_for 20 gone "$new" || fail "the release did not quit"
  ls -A "$home/Applications" | grep -qv '^ZovidaRodode.AppImage$' && fail "files left beside the program: $(ls -A "$home/Applications")"
  [ -e "$data/update-trial.json" ] && fail "the update's record is left"
  grep -q typed-before-the-update "$data/notes.json" || fail "the typed line is not in the note file"
  echo "update trial ($row): the good release stayed and proved itself by its quit"
  exit 0
fi

if [ "$row" = killed ]; then
  [ -n "$new" ] || fail "the release does not run"
  shows_new() { told "$new" '^업데이트 전 메모'; }
  wait_for 20 shows_new || fail "the release does not show the note"
  kill -KILL "$new"
fi
if [ -n "$new" ]; then wait_for 30 gone "$new" || fail "the release did not end"; fi
[ "$(sha256sum "$P" | cut -d' ' -f1)" = "$want" ] || fail "the release did not keep P's name until the next launch"

# The next launch, as the user would start the program again.
checks_before=$(grep -c '/app/api/sticker/version' "$root/requests" || true)
"$P" >>"$home/app.log" 2>&1 &
pids+=($!)
p_runs() { [ -n "$(running_p)" ] && [ "$(sha256sum "$P" | cut -d' ' -f1)" = "$before" ]; }
wait_for 30 p_runs || fail "the former program does not run after the next launch"
sleep 1
now=$(running_p | head -n1)
case $row in
  quit-1) why='자리잡기 전에 끝나(종료 코드 1)' ;;
  *) why='자리잡기 전에 끝나(강제 종료되었거나 시작 중 오류가 났습니다)' ;;
esac
wait_for 20 told "$now" '^이전 버전으로 되돌렸습니다' || fail "the former program did not say why"
grep -q "업데이트 되돌림: 새 버전 v9.0.0 이 $why" "$data/errors.log" || fail "the message does not name what happened"
check_end "$now" "$before"

# The next automatic check asks the server and does not offer the version that was put back.
checked() { [ "$(grep -c '/app/api/sticker/version' "$root/requests")" -gt "$checks_before" ]; }
wait_for 30 checked || fail "no automatic check after the roll-back"
sleep 2
prompt_up && fail "the version that was put back is offered again"
grep -q '업데이트 건너뜀: v9.0.0' "$data/errors.log" || fail "the check did not say why it skipped the version"
echo "update trial ($row): the next launch put the former program back (process $now), said why, and does not offer v9.0.0 again"
