#!/usr/bin/env bash
# One running application per user: many launches at once leave one process, every launch's URL
# reaches it exactly once, each launch exits only after that, and the note file stays whole; the
# same after the running one was killed with SIGKILL (its lock and socket are taken over).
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

ids_and_texts() { python3 -c 'import json,sys; print([(n["id"], n["text"]) for n in json.load(open(sys.argv[1]))])' "$1"; }
expected=$(ids_and_texts "$notes")

# Starts $N launches at once, each with its own URL; afterwards exactly one of them still runs.
launch_many() { # round
  local round=$1 i
  pids=()
  for i in $(seq "$N"); do
    "$app" "zovidarodode://test/$round-$i" >"$home/$round-$i.log" 2>&1 & pids+=($!)
  done
  alive_count() { local n=0 p; for p in "${pids[@]}"; do kill -0 "$p" 2>/dev/null && n=$((n + 1)); done; test "$n" -eq 1; }
  wait_for 60 alive_count || fail "round $round: expected one running instance"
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

# A crashed instance leaves its lock and socket behind.
"$app" >"$home/crashing.log" 2>&1 & pid=$!
listening() { compgen -G "$XDG_RUNTIME_DIR/zovidarodode-*[^k]" >/dev/null && [ -S "$(compgen -G "$XDG_RUNTIME_DIR/zovidarodode-*[^k]")" ]; }
wait_for 20 listening || fail "the first instance does not listen"
"$app" >"$home/joined.log" 2>&1 || fail "a plain launch did not join: $(cat "$home/joined.log")"
kill -KILL "$pid"; wait "$pid" 2>/dev/null || true; pid=
launch_many two
kill -TERM "$primary"; wait "$primary" || fail "the new running instance did not end cleanly"; pid=
[ "$(ids_and_texts "$notes")" = "$expected" ] || fail "notes changed after the crash: $(cat "$notes")"
echo "single instance: all checks passed"
