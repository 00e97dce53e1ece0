#!/usr/bin/env bash
# The application quit under a file-size limit (SIGXFSZ ignored), with a note file larger than the
# limit: the quit save fails, the note file stays whole, the failure is logged and the exit status
# says so. Usage: quit_save_limit.sh /path/to/zovidarodode
set -euo pipefail
source "$(dirname "$0")/../support/app_home.sh"
export QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY

python3 - "$notes" <<'PY'
import json, sys
note = {"id": "BIG", "text": "긴 메모 " * 600, "r": 1, "g": 0.96, "b": 0.62, "a": 1, "displayUUID": "main",
        "offsetX": 100, "offsetY": 100, "width": 240, "height": 200, "updatedAt": 1733990000}
json.dump([note], open(sys.argv[1], "w"), ensure_ascii=False, indent=2)
PY
cp "$notes" "$home/original.json"
[ "$(stat -c %s "$notes")" -gt 4096 ] || fail "fixture too small"

( trap '' XFSZ; ulimit -f 4; exec "$app" ) >"$home/app.log" 2>&1 & pid=$!
listening() { [ -S "$(compgen -G "$XDG_RUNTIME_DIR/zovidarodode-*[^k]" || echo none)" ]; }
wait_for 20 listening || fail "the application did not start: $(cat "$home/app.log")"
sleep 0.3
kill -TERM "$pid"
status=0; wait "$pid" || status=$?; pid=
[ "$status" -eq 1 ] || fail "exit status $status after a failed quit save: $(cat "$home/app.log")"
cmp -s "$notes" "$home/original.json" || fail "the note file changed"
grep -q '저장 오류' "$home/app.log" || fail "the failure was not reported"
grep -q '저장 오류' "$XDG_DATA_HOME/ZovidaRodode/errors.log" || fail "the failure is not in errors.log"
ls "$XDG_DATA_HOME/ZovidaRodode" | grep -vqE '^(notes\.json|notes\.json\.prev|errors\.log)$' &&
  fail "left behind: $(ls "$XDG_DATA_HOME/ZovidaRodode")"
echo "quit save under a file-size limit: all checks passed"
