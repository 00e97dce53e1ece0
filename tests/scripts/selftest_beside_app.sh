#!/usr/bin/env bash
# The self-test in a real X session with four desktops, while the application itself runs there:
# the self-test neither joins nor disturbs it, every Space check really runs (no skip notice), and
# both end well.
# Usage: selftest_beside_app.sh /path/to/zovidarodode   (run inside x11_session.sh)
set -euo pipefail
source "$(dirname "$0")/../support/app_home.sh"

printf '[{"id":"A","text":"곁에서 실행 중","r":1,"g":0.96,"b":0.62,"a":1,"displayUUID":"main","offsetX":100,"offsetY":500,"width":240,"height":200}]\n' > "$notes"
before=$(sha256sum "$notes")
has_note() { xdotool search --class zovidarodode >/dev/null 2>&1; }
"$app" >>"$home/app.log" 2>&1 & pid=$!
wait_for 30 has_note || fail "the application showed no window"

set +e
"$app" --selftest >"$home/out" 2>"$home/err"
rc=$?
set -e
cat "$home/out"
cat "$home/err" >&2
[ "$rc" -eq 0 ] || fail "self-test status $rc"
[ "$(tail -n1 "$home/out")" = "=== 셀프테스트 ALL PASS ===" ] || fail "summary is not ALL PASS"
! grep -q '^FAIL ' "$home/out" || fail "a check failed"
! grep -q '스킵' "$home/out" "$home/err" || fail "a check was skipped under a window manager"
grep -q '^PASS Space' "$home/out" || fail "the Space checks did not run"
kill -0 "$pid" || fail "the running application is gone"
[ "$(sha256sum "$notes")" = "$before" ] || fail "the running application's note file changed"
kill -TERM "$pid"; wait "$pid" || true; pid=
echo "selftest beside the application: ok"
