#!/usr/bin/env bash
# The application updates itself as a user sees it, in a real X session: it runs as a marked AppImage
# copy of itself from ~/Applications against a fake application server; the prompt comes 8 s after
# launch; a Return typed into a note meanwhile starts nothing; a real click on "지금 업데이트"
# downloads the release, which takes the program's place and starts as a new process with the notes
# as they were. Given a FAILING program, the release is that program (it ends with 127 at once, as one
# missing a library does): the old program takes its place again, keeps running and says why.
# Usage: update_x11.sh APP UPDATE_SERVER [FAILING]   (inside x11_session.sh)
set -euo pipefail
app=$1 server=$2 failing=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
root=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  # The program the update started is ours too: found by its path, ended by its id.
  if [ -n "${P:-}" ]; then for p in $(pgrep -f -x "$P" 2>/dev/null); do kill "$p" 2>/dev/null || true; done; fi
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
mark "$app" "$P"
if [ -n "$failing" ]; then
  mark "$failing" "$root/release.AppImage"
else
  mark "$app" "$root/release.AppImage" $'\n# the next release\n'
fi
want=$(sha256sum "$root/release.AppImage" | cut -d' ' -f1)
before=$(sha256sum "$P" | cut -d' ' -f1)

: >"$root/requests"
coproc SERVER { exec "$server" "$root/release.AppImage" 9.0.0 "$root/requests"; }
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
win=$(prompt_window)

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

# A real click on the prompt's first button, "지금 업데이트".
xdotool windowactivate --sync "$win" 2>/dev/null || true
sleep 0.3
read -r bx by < <(xwd -id "$win" -silent | python3 "$here/update_button.py") || fail "no button found in the prompt"
xdotool mousemove --window "$win" "$bx" "$by" click 1

wait_for 30 grep -q '/app/d/' "$root/requests" || fail "the click did not start the download"
if [ -n "$failing" ]; then
  told() { [ -n "$(xdotool search --onlyvisible --pid "$old" --name '^새 버전을 시작하지 못했습니다' 2>/dev/null)" ]; }
  wait_for 40 told || fail "no message that the new version did not start"
  kill -0 "$old" 2>/dev/null || fail "the old process went away"
  [ "$(sha256sum "$P" | cut -d' ' -f1)" = "$before" ] || fail "the program was not put back"
  [ -x "$P" ] || fail "the program put back is not executable"
  ls -A "$home/Applications" | grep -qv '^ZovidaRodode.AppImage$' && fail "files left beside the program: $(ls -A "$home/Applications")"
  says_why() { grep -q '업데이트 재시작 실패: 새 버전이 시작하자마자 끝났습니다(종료 코드 127).' "$home/data/ZovidaRodode/errors.log"; }
  wait_for 10 says_why || fail "the log does not say why"
  # The old program runs and is the running one: a second launch hands over to it and ends.
  timeout 20 "$P" >/dev/null 2>&1 || fail "a second launch did not hand over to the running program"
  kill -0 "$old" 2>/dev/null || fail "the old process went away after a second launch"
  echo "update: the release that could not start was rolled back; process $old runs on"
  exit 0
fi
gone() { ! kill -0 "$old" 2>/dev/null; }
wait_for 30 gone || fail "the old process did not quit after the update"
[ "$(sha256sum "$P" | cut -d' ' -f1)" = "$want" ] || fail "the program is not the release that was served"
new_running() { pgrep -f -x "$P" >/dev/null; }
wait_for 15 new_running || fail "the new program is not running"
new=$(pgrep -f -x "$P" | head -n1)
[ "$new" != "$old" ] || fail "no new process"
shows_note() { [ -n "$(xdotool search --onlyvisible --pid "$new" --name '^업데이트 전 메모' 2>/dev/null)" ]; }
wait_for 15 shows_note || fail "the new process does not show the note"
grep -q '업데이트 전 메모' "$home/data/ZovidaRodode/notes.json" || fail "the notes were lost"
ls -A "$home/Applications" | grep -qv '^ZovidaRodode.AppImage$' && fail "files left beside the program: $(ls -A "$home/Applications")"
echo "update: the release took the program's place and runs as process $new"
