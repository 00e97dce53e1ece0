#!/usr/bin/env bash
# One running application per user: many launches at once leave one process, every launch's URL
# reaches it exactly once, each launch exits only after that, and the note file stays whole; the
# same after the running one was killed with SIGKILL (its lock and socket are taken over). A launch
# waiting for the running one to take its URL holds nothing of the notes meanwhile.
# Usage: single_instance.sh /path/to/zovidarodode
set -euo pipefail
source "$(dirname "$0")/../support/app_home.sh"
export QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY
N=${ZR_LAUNCHES:-12}

note() { # id text
  printf '{"id":"%s","text":"%s","r":1,"g":0.96,"b":0.62,"a":1,"displayUUID":"main","offsetX":100,"offsetY":100,"width":240,"height":200,"updatedAt":1733990000}' "$@"
}
printf '[%s,%s,%s]\n' "$(note A '첫째')" "$(note B '둘째')" "$(note C '셋째')" > "$notes"

listening() { compgen -G "$XDG_RUNTIME_DIR/zovidarodode-*[^k]" >/dev/null && [ -S "$(compgen -G "$XDG_RUNTIME_DIR/zovidarodode-*[^k]")" ]; }
ids_and_texts() { python3 -c 'import json,sys; print([(n["id"], n["text"]) for n in json.load(open(sys.argv[1]))])' "$1"; }
expected=$(ids_and_texts "$notes")

# Starts $N launches at once, each with its own URL; afterwards exactly one of them still runs.
launch_many() { # round
  local round=$1 i
  pids=()
  others=()
  for i in $(seq "$N"); do
    "$app" "zovidarodode://test/$round-$i" >"$home/$round-$i.log" 2>&1 & pids+=($!) others+=($!)
  done
  alive=0
  alive_count() { local p; alive=0; for p in "${pids[@]}"; do kill -0 "$p" 2>/dev/null && alive=$((alive + 1)); done; test "$alive" -eq 1; }
  wait_for 60 alive_count ||
    fail "round $round: $alive launches run, not one: $(tail -n 3 "$home/$round"-*.log)"
  primary=
  for i in $(seq "$N"); do
    local p=${pids[$((i - 1))]}
    if kill -0 "$p" 2>/dev/null; then primary=$p; primary_log=$home/$round-$i.log; continue; fi
    wait "$p" || fail "round $round: launch $i exited with $? ($(cat "$home/$round-$i.log"))"
  done
  # Each URL arrived once, in the running instance.
  for i in $(seq "$N"); do
    [ "$(grep -c "주소를 받았습니다: zovidarodode://test/$round-$i\$" "$primary_log")" -eq 1 ] ||
      fail "round $round: URL $i arrived $(grep -c "test/$round-$i\$" "$primary_log") times"
  done
  pid=$primary
}

launch_many one
# A plain second launch joins too and leaves no extra note while notes are on screen.
"$app" >"$home/plain.log" 2>&1 || fail "a plain second launch failed: $(cat "$home/plain.log")"
kill -0 "$primary" || fail "the running instance ended"
# The self-test runs on its own beside the running instance.
"$app" --selftest >"$home/selftest.log" 2>&1 || fail "the self-test failed beside a running instance"
grep -q 'ALL PASS' "$home/selftest.log" || fail "the self-test joined the running instance: $(tail -3 "$home/selftest.log")"
kill -TERM "$primary"; wait "$primary" || fail "the running instance did not end cleanly"; pid=
[ "$(ids_and_texts "$notes")" = "$expected" ] || fail "notes changed: $(cat "$notes")"

# A launch handing its URL over holds nothing of the notes while it waits for the running instance
# to answer: a running instance that took the notes for another copy's would turn away. The running
# instance here is a stand-in that takes the real one's lock and socket and answers when told.
"$app" >"$home/real.log" 2>&1 & pid=$!
wait_for 20 listening || fail "the instance does not listen"
socket=$(compgen -G "$XDG_RUNTIME_DIR/zovidarodode-*[^k]")
cp "$socket.lock" "$home/lock-template"
kill -TERM "$pid"; wait "$pid" || fail "the instance did not end cleanly"; pid=
python3 - "$socket" "$home/lock-template" "$home/received" "$home/answer" <<'PY' & pid=$!
import os, socket, sys, time
path, template, received, answer = sys.argv[1:]
lines = open(template).read().split("\n")
lines[0], lines[1] = str(os.getpid()), os.path.basename(os.readlink("/proc/self/exe"))
open(path + ".lock", "w").write("\n".join(lines))
server = socket.socket(socket.AF_UNIX)
server.bind(path)
server.listen(8)
open(received + ".ready", "w").close()
peer, _ = server.accept()
line = b""
while not line.endswith(b"\n"):
    chunk = peer.recv(4096)
    if not chunk: break
    line += chunk
open(received, "wb").write(line)
while not os.path.exists(answer): time.sleep(0.05)
peer.sendall(b"ok\n")
peer.close()
os.unlink(path); os.unlink(path + ".lock")
PY
stand_in_ready() { [ -e "$home/received.ready" ]; }
wait_for 10 stand_in_ready || fail "the stand-in does not listen"
"$app" zovidarodode://test/waiting >"$home/waiting.log" 2>&1 & waiting=$! others=("$waiting")
handing_over() { [ -s "$home/received" ]; }
wait_for 10 handing_over || fail "the launch did not hand its URL over: $(cat "$home/waiting.log")"
grep -q 'zovidarodode://test/waiting' "$home/received" || fail "the stand-in received $(cat "$home/received")"
python3 -c 'import fcntl, os, sys; fcntl.flock(os.open(sys.argv[1], os.O_RDONLY | os.O_DIRECTORY), fcntl.LOCK_EX | fcntl.LOCK_NB)' \
  "$XDG_DATA_HOME/ZovidaRodode" 2>/dev/null || fail "a launch handing its URL over holds the notes' folder"
touch "$home/answer"
wait "$waiting" || fail "the launch that handed its URL over ended with $? ($(cat "$home/waiting.log"))"
wait "$pid"; pid=

# A crashed instance leaves its lock and socket behind.
"$app" >"$home/crashing.log" 2>&1 & pid=$!
wait_for 20 listening || fail "the first instance does not listen"
"$app" >"$home/joined.log" 2>&1 || fail "a plain launch did not join: $(cat "$home/joined.log")"
kill -KILL "$pid"; wait "$pid" 2>/dev/null || true; pid=
launch_many two
kill -TERM "$primary"; wait "$primary" || fail "the new running instance did not end cleanly"; pid=
[ "$(ids_and_texts "$notes")" = "$expected" ] || fail "notes changed after the crash: $(cat "$notes")"
echo "single instance: all checks passed"
