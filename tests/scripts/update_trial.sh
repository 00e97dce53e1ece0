#!/usr/bin/env bash
# A new version is on trial until it proves itself (once it has drawn the notes on screen: a quit with
# status 0, or a minute of running), in a real X session: the application runs as a marked AppImage copy of itself from ~/Applications, a
# line is typed into its note, a real click on "지금 업데이트" installs the release (the application
# itself with a tail), and the release takes over and P's name. Then one way of failing per ROW,
# injected by a preloaded library (FAULT, tests/update/helpers/release_fault.cpp):
#   exit-1         the release ends with _exit(1) 5 s after taking over, at every launch
#   killed         the release is killed with SIGKILL, as the out-of-memory killer does
#   crash-waiting  the release crashes (no crash handler yet) while it waits for the data folder
#   quit-1         the release quits through Qt's quit path with status 1
#   former-crash   the former program crashes in its own quit, just after recording the take-over
#   quit-undrawn   the release quits with status 0 at its first window, which it never maps
#   never-maps     the release maps no window; left 90 s (past the minute), then ended with SIGTERM
#   dies-in-rollback  the release ends with status 1, and at the next launch is killed inside its own
#                  roll-back, right after the former program got P's name back
#   dies-building-app the release, killed after drawing its notes, then dies while it connects to the
#                  display at every launch
#   unwritable     the release's data folder takes no new file once it drew its notes; a line is
#                  typed and the release is quit inside the minute (its save fails)
#   x-session-ends the X server ends (as at a log-out) once the release drew its notes; the next
#                  launch comes on a new one
#   x-drops-fd     the release closes its X connection's descriptor 3 s after drawing, at every launch
#   x-long-request the release sends a request longer than the server takes 3 s after drawing, at
#                  every launch
#   saves-eio      every save of the release fails with EIO while its folder takes files; a line is
#                  typed, the release runs past the minute and is quit
#   dies-in-settings the release dies at its first settings write, at every launch
#   launch-race    as unwritable; then ten rounds of three launches at one instant (and one more while
#                  they run), and a launch whose data folder takes no new file
# Each failing release: the next launch puts the former program back, starts it, and it says what
# happened; the next automatic check does not offer that version again.
# former-crash: the good release stays, and its clean quit proves it. unwritable, x-session-ends,
# launch-race: a fault of the machine is not the version's: the release stays on trial, not barred,
# and the next launch runs it until its clean quit proves it. Always: nothing is left beside P, the
# typed line is in the note file.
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
export LD_PRELOAD=$fault ZR_FAULT=$row ZR_FAULT_TAIL=$tail_mark ZR_FAULT_SPENT=$root/fault-spent \
  ZR_FAULT_NOW=$root/fault-now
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
  # Its clean quit, once it has drawn the notes, proves it: the kept program and the record go.
  release_drew() { grep -q '"drawn": true' "$data/update-trial.json"; }
  wait_for 10 release_drew || fail "the release did not record that it drew the notes"
  kill -TERM "$new"
  wait_for 20 gone "$new" || fail "the release did not quit"
  ls -A "$home/Applications" | grep -qv '^ZovidaRodode.AppImage$' && fail "files left beside the program: $(ls -A "$home/Applications")"
  [ -e "$data/update-trial.json" ] && fail "the update's record is left"
  grep -q typed-before-the-update "$data/notes.json" || fail "the typed line is not in the note file"
  echo "update trial ($row): the good release stayed and proved itself by its quit"
  exit 0
fi

record_says() { grep -q "$1" "$data/update-trial.json" 2>/dev/null; }
type_into() { # window text
  xdotool windowactivate --sync "$1" 2>/dev/null || true
  xdotool mousemove --window "$1" 130 120 click 1
  sleep 0.3
  xdotool key --delay 30 ctrl+End Return
  xdotool type --delay 30 "$2"
  sleep 1
}
# The X server of this session: a child of one of this script's forebears.
x_server() {
  local p=$$ s
  while [ "${p:-1}" -gt 1 ]; do
    s=$(pgrep -P "$p" -x Xvfb | head -n1 || true)
    if [ -n "$s" ]; then echo "$s"; return 0; fi
    p=$(ps -o ppid= -p "$p" | tr -d ' ')
  done
  return 1
}
new_note() { xdotool search --all --onlyvisible --pid "$new" --name '^업데이트 전 메모' 2>/dev/null | head -n1; }
drew() { [ -n "$(new_note)" ] && record_says '"drawn": true'; }
case $row in
  killed | dies-building-app)
    [ -n "$new" ] || fail "the release does not run"
    wait_for 20 drew || fail "the release does not show the note"
    kill -KILL "$new"
    ;;
  never-maps)
    [ -n "$new" ] || fail "the release does not run"
    # Past the minute a run that drew its notes would need: nothing drawn, nothing proven.
    sleep 90
    kill -0 "$new" 2>/dev/null || fail "the release went away"
    [ -e "$home/Applications/.ZovidaRodode-9.0.0.old" ] || fail "the former program went while nothing was drawn"
    record_says '"installed"' || fail "the trial ended while nothing was drawn: $(cat "$data/update-trial.json" 2>/dev/null)"
    kill -TERM "$new"
    ;;
  unwritable | launch-race | x-session-ends)
    [ -n "$new" ] || fail "the release does not run"
    wait_for 20 drew || fail "the release does not show the note"
    if [ "$row" != x-session-ends ]; then
      : >"$root/fault-now"
      type_into "$(new_note)" "typed-while-unwritable"
      kill -TERM "$new"
    else
      xs=$(x_server) || fail "no X server of this session found"
      kill -TERM "$xs"
      wait_for 30 gone "$new" || fail "the release did not end with the X server"
      Xvfb -displayfd 5 -screen 0 1600x1000x24 -nolisten tcp -noreset 5>"$root/displayfd" >"$root/xvfb.log" 2>&1 &
      pids+=($!)
      x_up() { [ -s "$root/displayfd" ] && xdpyinfo -display ":$(head -n1 "$root/displayfd")" >/dev/null 2>&1; }
      wait_for 20 x_up || fail "a new X server did not start"
      export DISPLAY=":$(head -n1 "$root/displayfd")"
    fi
    ;;
  x-drops-fd | x-long-request)
    [ -n "$new" ] || fail "the release does not run"
    wait_for 20 drew || fail "the release does not show the note"
    ;;
  saves-eio)
    [ -n "$new" ] || fail "the release does not run"
    wait_for 20 drew || fail "the release does not show the note"
    type_into "$(new_note)" "typed-into-the-release"
    # Past the minute: a run whose notes never reach their file has proved nothing.
    sleep 65
    kill -0 "$new" 2>/dev/null || fail "the release went away"
    record_says '"installed"' || fail "the release was proved though its saves fail"
    kill -TERM "$new"
    ;;
  dies-in-settings)
    # It dies at its first settings write, when it makes one in this run; else it is ended as a kill.
    [ -n "$new" ] || fail "the release does not run"
    drew_or_gone() { drew || gone "$new"; }
    wait_for 20 drew_or_gone || fail "the release neither showed the note nor ended"
    kill -KILL "$new" 2>/dev/null || true
    ;;
esac
if [ -n "$new" ]; then wait_for 30 gone "$new" || fail "the release did not end"; fi
[ "$(sha256sum "$P" | cut -d' ' -f1)" = "$want" ] || fail "the release did not keep P's name until the next launch"
: >"$root/fault-spent"

barred() { grep -q 'failedVersions' "$home/config/ZovidaRodode/ZovidaRodode.conf"; }
if [ "$row" = unwritable ] || [ "$row" = x-session-ends ] || [ "$row" = launch-race ]; then
  # Not the version's fault: kept on trial, not remembered as failed, and the next launch runs it.
  [ -e "$home/Applications/.ZovidaRodode-9.0.0.old" ] || fail "the former program went without a proof"
  record_says '"installed"' || fail "the trial's record is gone"
  # Said in the error log, or only on stderr where the data folder took nothing.
  grep -q '업데이트 시험 계속: 새 버전 v9.0.0' "$data/errors.log" "$home/app.log" || fail "the ending was not said to be the machine's"
  barred && fail "the version is barred"
  if [ "$row" = launch-race ]; then
    # Each round starts from the record the spared ending left: nobody on trial yet.
    cp "$data/update-trial.json" "$root/spared.json"
    for round in $(seq 10); do
      cp "$root/spared.json" "$data/update-trial.json"
      racers=()
      for _ in 1 2 3; do
        "$P" >>"$home/app.log" 2>&1 &
        racers+=($!)
      done
      pids+=("${racers[@]}")
      one_left() { [ "$(for r in "${racers[@]}"; do kill -0 "$r" 2>/dev/null && echo "$r"; done | wc -l)" -eq 1 ]; }
      wait_for 30 one_left || fail "round $round: the three launches did not leave one running"
      timeout 20 "$P" >/dev/null 2>&1 || fail "round $round: a later launch did not hand over"
      [ "$(sha256sum "$P" | cut -d' ' -f1)" = "$want" ] || fail "round $round: the good release was put back"
      grep -q '업데이트 되돌림' "$data/errors.log" && fail "round $round: the good release was rolled back"
      barred && fail "round $round: the good release is barred"
      for p in $(running_p); do kill -KILL "$p" 2>/dev/null || true; done
      none_runs() { [ -z "$(running_p)" ]; }
      wait_for 20 none_runs || fail "round $round: the release did not end"
    done
    # The next launch finds its data folder taking no new file.
    cp "$root/spared.json" "$data/update-trial.json"
    rm -f "$root/fault-spent"
  fi
  "$P" >>"$home/app.log" 2>&1 &
  pids+=($!)
  release_runs() { [ -n "$(running_p)" ] && [ "$(sha256sum "$P" | cut -d' ' -f1)" = "$want" ]; }
  wait_for 30 release_runs || fail "the release does not run at the next launch"
  new=$(running_p | head -n1)
  wait_for 20 drew || fail "the release does not show the note at the next launch"
  told "$new" '^이전 버전으로 되돌렸습니다' && fail "the release says it was rolled back"
  grep -q '업데이트 되돌림' "$data/errors.log" && fail "the release was rolled back"
  barred && fail "the version is barred"
  : >"$root/fault-spent"
  kill -TERM "$new"
  wait_for 20 gone "$new" || fail "the release did not quit"
  [ "$(sha256sum "$P" | cut -d' ' -f1)" = "$want" ] || fail "P does not hold the release"
  ls -A "$home/Applications" | grep -qv '^ZovidaRodode.AppImage$' && fail "files left beside the program: $(ls -A "$home/Applications")"
  [ -e "$data/update-trial.json" ] && fail "the update's record is left: $(cat "$data/update-trial.json")"
  grep -q typed-before-the-update "$data/notes.json" || fail "the typed line is not in the note file"
  echo "update trial ($row): the release was kept on trial, not barred, and its next run's clean quit proved it"
  exit 0
fi

if [ "$row" = dies-in-rollback ]; then
  # The first launch after it dies inside its roll-back, with the former program back in P's place.
  "$P" >>"$home/app.log" 2>&1 &
  first=$!
  rc=0
  wait "$first" || rc=$?
  [ "$rc" -eq 137 ] || fail "the release did not die inside its roll-back (status $rc)"
  [ "$(sha256sum "$P" | cut -d' ' -f1)" = "$before" ] || fail "the roll-back did not get past its rename"
fi

# The next launch, as the user would start the program again.
checks_before=$(grep -c '/app/api/sticker/version' "$root/requests" || true)
"$P" >>"$home/app.log" 2>&1 &
pids+=($!)
p_runs() { [ -n "$(running_p)" ] && [ "$(sha256sum "$P" | cut -d' ' -f1)" = "$before" ]; }
wait_for 30 p_runs || fail "the former program does not run after the next launch"
sleep 1
now=$(running_p | head -n1)
# Whether the release had drawn its notes when it failed depends, for some rows, on how busy the
# machine was: either wording names what happened.
before_or_after='(자리잡기|메모를 화면에 띄우기) 전에 끝나'
case $row in
  quit-1) why="$before_or_after\\(종료 코드 1\\)" ;;
  quit-undrawn | never-maps) why='메모를 화면에 띄우기 전에 끝나\(종료 코드 0\)' ;;
  x-drops-fd) why='자리잡기 전에 끝나\(화면 연결 오류 1\)' ;;
  x-long-request) why='자리잡기 전에 끝나\(화면 연결 오류 4\)' ;;
  saves-eio) why='자리잡기 전에 끝나\(메모를 저장하지 못한 채 종료\)' ;;
  *) why="$before_or_after\\(강제 종료되었거나 시작 중 오류가 났습니다\\)" ;;
esac
wait_for 20 told "$now" '^이전 버전으로 되돌렸습니다' || fail "the former program did not say why"
grep -Eq "업데이트 되돌림: 새 버전 v9\.0\.0 이 $why" "$data/errors.log" || fail "the message does not name what happened"
check_end "$now" "$before"

# The next automatic check asks the server and does not offer the version that was put back.
checked() { [ "$(grep -c '/app/api/sticker/version' "$root/requests")" -gt "$checks_before" ]; }
wait_for 30 checked || fail "no automatic check after the roll-back"
sleep 2
prompt_up && fail "the version that was put back is offered again"
grep -q '업데이트 건너뜀: v9.0.0' "$data/errors.log" || fail "the check did not say why it skipped the version"
echo "update trial ($row): the next launch put the former program back (process $now), said why, and does not offer v9.0.0 again"
