#!/usr/bin/env bash
# The application updates itself as a user sees it, in a real X session: it runs as a marked AppImage
# copy of itself from ~/Applications against a fake application server; the prompt comes 8 s after
# launch; a Return typed into a note meanwhile starts nothing; a real click on "지금 업데이트"
# downloads the release, which starts beside the program while the old process keeps the notes: a
# line typed then is saved. One row of releases per run (MODE):
#   takes-over             the release (the application itself) takes over and P's name; the former
#                          program is kept until the new one quits cleanly
#   exits                  RELEASE ends with 127 at once (a missing library)
#   hangs                  RELEASE never takes over and ignores SIGTERM
#   crashes                the release takes over, then crashes (SIGSEGV) 5 s later; the next launch
#                          puts the former program back
#   quit-while-starting    the old process is asked to quit (SIGTERM) while RELEASE (hanging) starts
#   killed-while-starting  the old process is killed (SIGKILL) then
# After every row but takes-over: the former program runs (after a next launch where the old process
# ended), the user was told, nothing else runs, nothing is left beside P, and both typed lines are in
# the note file.
# Usage: update_x11.sh APP UPDATE_SERVER MODE RELEASE   (inside x11_session.sh)
set -euo pipefail
app=$1 server=$2 mode=$3 release=$4
here=$(cd "$(dirname "$0")" && pwd)
root=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  # The program the update started is ours too: found by its path, ended by its id.
  if [ -n "${P:-}" ]; then for p in $(pgrep -f -x "$P|$staged" 2>/dev/null); do kill -9 "$p" 2>/dev/null || true; done; fi
  wait 2>/dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; tail -30 "$home/app.log" >&2 || true; cat "$home/data/ZovidaRodode/errors.log" >&2 || true; exit 1; }
wait_for() { local n=$(( $1 * 10 )); shift; for _ in $(seq "$n"); do "$@" && return 0; sleep 0.1; done; return 1; }

home=$root/home
mkdir -p "$home/Applications" "$home/Downloads" "$home/data/ZovidaRodode" "$home/config/ZovidaRodode" "$home/run"
chmod 700 "$home/run"
printf '[General]\nlumora.sticker.onboarded=true\n' >"$home/config/ZovidaRodode/ZovidaRodode.conf"
printf '[{"id":"KEEP","text":"업데이트 전 메모\\n둘째 줄","r":1,"g":0.96,"b":0.62,"a":1,"displayUUID":"nowhere","offsetX":200,"offsetY":500,"width":260,"height":200}]\n' \
  >"$home/data/ZovidaRodode/notes.json"

# A marked copy: the update mark in .upd_info and the type-2 AppImage stamp at byte 8.
mark() { # source target [tail]
  printf 'zsync|https://www.lumora.example/sticker/ZovidaRodode-x86_64.AppImage.zsync\0' >"$root/mark"
  objcopy --remove-section .upd_info "$1" "$root/unmarked"
  objcopy --add-section .upd_info="$root/mark" --set-section-flags .upd_info=noload,readonly "$root/unmarked" "$2"
  printf 'AI\002' | dd of="$2" bs=1 seek=8 conv=notrunc status=none
  if [ -n "${3:-}" ]; then printf '%s' "$3" >>"$2"; fi
  chmod 755 "$2"
}
P=$home/Applications/ZovidaRodode.AppImage
staged=$home/Applications/.ZovidaRodode-9.0.0.new
mark "$app" "$P"
if [ "$release" = "$app" ]; then
  mark "$app" "$root/release.AppImage" $'\n# the next release\n'
else
  mark "$release" "$root/release.AppImage"
fi
want=$(sha256sum "$root/release.AppImage" | cut -d' ' -f1)
before=$(sha256sum "$P" | cut -d' ' -f1)

: >"$root/requests"
# Pieces 300 ms apart: the download lasts a few seconds, time for a line typed meanwhile.
coproc SERVER { exec "$server" "$root/release.AppImage" 9.0.0 "$root/requests" 300; }
pids+=("$SERVER_PID")
read -r port <&"${SERVER[0]}"

for svc in MEMO CLOUD FEED AI VESK IDP TR REMOTE VILLAGE; do export "LUMORA_${svc}_BASE=http://127.0.0.1:9"; done
export LUMORA_APP_BASE=http://127.0.0.1:$port/app
export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/run
export XDG_DOWNLOAD_DIR=$home/Downloads APPIMAGE=$P
unset XDG_CURRENT_DESKTOP
"$P" >"$home/app.log" 2>&1 &
old=$!
pids+=("$old")

prompt_window() { xdotool search --onlyvisible --name '^새 버전 v9\.0\.0' 2>/dev/null | head -n1; }
prompt_up() { [ -n "$(prompt_window)" ]; }
wait_for 25 prompt_up || fail "no update prompt within 25 s of the launch"

# A Return meant for the note while the prompt is up: the note gets it, no update starts.
note=$(xdotool search --onlyvisible --name '^업데이트 전 메모' | head -n1)
[ -n "$note" ] || fail "the note is not on screen"
xdotool mousemove --window "$note" 130 120 click 1
sleep 0.3
xdotool key --delay 50 Return Return
sleep 2
grep -q '/app/d/' "$root/requests" && fail "a Return typed into a note started the download"
kill -0 "$old" 2>/dev/null || fail "the application went away"
prompt_up || fail "the prompt went away on a Return"

# A real click on the prompt's first button, "지금 업데이트". The window is looked up as it is read:
# one found earlier may be gone by now (BadWindow). The click goes to the window whose picture was
# read, still the prompt once it was read.
read_prompt() {
  win=$(prompt_window)
  [ -n "$win" ] || return 1
  timeout 5 xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true
  sleep 0.3
  xwd -id "$win" -silent >"$root/prompt.xwd" 2>/dev/null || return 1
  read -r bx by < <(python3 "$here/update_button.py" <"$root/prompt.xwd" 2>/dev/null) || return 1
  [ "$(prompt_window)" = "$win" ]
}
wait_for 5 read_prompt || fail "no button found in the prompt"
xdotool mousemove --window "$win" "$bx" "$by" click 1

# Held at its start, as a slow machine would hold it, for the time it takes to type a line.
if [ "$mode" != exits ]; then
  python3 "$here/stop_when_started.py" "$staged" 60 >"$root/release.pid" &
  pids+=($!)
fi
wait_for 30 grep -q '/app/d/' "$root/requests" || fail "the click did not start the download"

# Typed into the old process's note: during the download, and while the release starts (held still
# from outside, as a slow machine would, for the time it takes to type). Saved as they come.
type_line() {
  xdotool mousemove --window "$note" 130 120 click 1
  sleep 0.3
  xdotool key --delay 30 ctrl+End Return
  xdotool type --delay 30 "$1"
}
type_line "typed-while-downloading"
typed=(typed-while-downloading)
if [ "$mode" != exits ]; then
  release_held() { [ -s "$root/release.pid" ]; }
  wait_for 30 release_held || fail "the release was not started from beside the program"
  rel=$(cat "$root/release.pid")
  type_line "typed-during-hand-over"
  typed+=(typed-during-hand-over)
  sleep 1.5
  case $mode in
    quit-while-starting) kill -TERM "$old" ;;
    killed-while-starting) kill -KILL "$old" ;;
  esac
  kill -CONT "$rel" 2>/dev/null || true
fi

gone() { ! kill -0 "$1" 2>/dev/null; }
running_p() { pgrep -f -x "$P"; }
# Every typed line is in the note file; nothing runs but `1` (none left of the release, no zombie);
# nothing is left beside P, which holds the former program.
check_end() {
  local keep=$1 f=$home/data/ZovidaRodode/notes.json
  for line in "${typed[@]}"; do grep -q "$line" "$f" || fail "the line \"$line\" is not in the note file"; done
  pgrep -f -x "$staged" >/dev/null && fail "the release still runs"
  [ "$(running_p | tr '\n' ' ')" = "$keep " ] || fail "processes of P: $(running_p | tr '\n' ' '), expected $keep"
  ps -o stat= --ppid "$keep" | grep -q Z && fail "a zombie child of the running program"
  [ "$(sha256sum "$P" | cut -d' ' -f1)" = "$before" ] || fail "P does not hold the former program"
  [ -x "$P" ] || fail "P is not executable"
  ls -A "$home/Applications" | grep -qv '^ZovidaRodode.AppImage$' && fail "files left beside the program: $(ls -A "$home/Applications")"
  [ -e "$home/data/ZovidaRodode/update-trial.json" ] && fail "the update's record is left"
  # A second launch hands over to the running program and ends.
  timeout 20 "$P" >/dev/null 2>&1 || fail "a second launch did not hand over to the running program"
  kill -0 "$keep" 2>/dev/null || fail "the running program went away after a second launch"
}
# The message itself, a window of that process with that title (--all: both, not either).
told() { [ -n "$(xdotool search --all --onlyvisible --pid "$1" --name "$2" 2>/dev/null)" ]; }
# A next launch, as the user would start the program again; it may hand P back to the former program
# and end: the process that runs afterwards.
launch_again() {
  "$P" >>"$home/app.log" 2>&1 &
  local first=$!
  pids+=("$first")
  sleep 3
  p_runs() { [ -n "$(running_p)" ]; }
  wait_for 20 p_runs || fail "nothing runs after the next launch"
  running_p | head -n1
}

case $mode in
  exits | hangs)
    if [ "$mode" = exits ]; then why='새 버전이 시작하자마자 끝났습니다(종료 코드 127).'; else why='새 버전이 10초 안에 시작하지 않았습니다.'; fi
    wait_for 40 told "$old" '^새 버전을 시작하지 못했습니다' || fail "no message that the new version did not start"
    kill -0 "$old" 2>/dev/null || fail "the old process went away"
    grep -q "업데이트 재시작 실패: $why" "$home/data/ZovidaRodode/errors.log" || fail "the log does not say why"
    check_end "$old"
    echo "update ($mode): the release was ended and the former program runs on as process $old"
    ;;
  quit-while-starting | killed-while-starting)
    wait_for 15 gone "$old" || fail "the old process did not end"
    now=$(launch_again)
    wait_for 20 told "$now" '^새 버전을 시작하지 못했습니다' || fail "the next launch did not say why"
    check_end "$now"
    echo "update ($mode): the next launch ended the release and runs the former program as process $now"
    ;;
  crashes)
    wait_for 30 gone "$old" || fail "the old process did not quit once the release took over"
    [ "$(sha256sum "$P" | cut -d' ' -f1)" = "$want" ] || fail "the release did not take P's name"
    [ -e "$home/Applications/.ZovidaRodode-9.0.0.old" ] || fail "the former program is not kept"
    # It runs under the name it was started by, beside P.
    new=$(pgrep -f -x "$staged" | head -n1)
    [ -n "$new" ] || fail "the release does not run"
    shows_new() { told "$new" '^업데이트 전 메모'; }
    wait_for 15 shows_new || fail "the release does not show the note"
    sleep 5
    kill -SEGV "$new"
    wait_for 10 gone "$new" || fail "the release did not crash"
    now=$(launch_again)
    [ "$now" != "$new" ] || fail "no new process"
    wait_for 20 told "$now" '^이전 버전으로 되돌렸습니다' || fail "the former program did not say why"
    check_end "$now"
    echo "update (crashes): the next launch put the former program back; it runs as process $now"
    ;;
  takes-over)
wait_for 30 gone "$old" || fail "the old process did not quit after the update"
[ "$(sha256sum "$P" | cut -d' ' -f1)" = "$want" ] || fail "the program is not the release that was served"
# It runs under the name it was started by, beside P.
new_running() { pgrep -f -x "$staged" >/dev/null; }
wait_for 15 new_running || fail "the new program is not running"
new=$(pgrep -f -x "$staged" | head -n1)
[ "$new" != "$old" ] || fail "no new process"
shows_note() { told "$new" '^업데이트 전 메모'; }
wait_for 15 shows_note || fail "the new process does not show the note"
grep -q '업데이트 전 메모' "$home/data/ZovidaRodode/notes.json" || fail "the notes were lost"
for line in "${typed[@]}"; do grep -q "$line" "$home/data/ZovidaRodode/notes.json" || fail "the line \"$line\" is not in the note file"; done
# The former program is kept until the new one has proved itself: a clean quit, once it has drawn
# the notes, does.
[ -e "$home/Applications/.ZovidaRodode-9.0.0.old" ] || fail "the former program is not kept"
drawn() { grep -q '"drawn": true' "$home/data/ZovidaRodode/update-trial.json"; }
wait_for 15 drawn || fail "the new process did not record that it drew the notes"
kill -TERM "$new"
wait_for 20 gone "$new" || fail "the new program did not quit"
ls -A "$home/Applications" | grep -qv '^ZovidaRodode.AppImage$' && fail "files left beside the program: $(ls -A "$home/Applications")"
[ -e "$home/data/ZovidaRodode/update-trial.json" ] && fail "the update's record is left"
echo "update: the release took the program's place and ran as process $new"
    ;;
esac
