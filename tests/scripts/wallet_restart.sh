#!/usr/bin/env bash
# The application killed (-9) while the messenger works on a transfer: after the restart the user is
# told of the unsettled transfer, and the same transfer sent again carries the stored key, so the
# money moves once.
# Usage: wallet_restart.sh APP WALLET_PEER   (inside x11_session.sh; it opens its own keyring session)
set -euo pipefail
app=$1 peer=$2
WALLET_KC_SERVICE=org.lumora.restart.test WALLET_KILL=KILL
. "$(dirname "$0")/wallet_session.sh" "$@"
sent=$h/sent.jsonl store=$h/data/ZovidaRodode/unsettled-transfers.json
: >"$sent"
coproc MESSENGER { "$peer" messenger "$sent" slow; }
pids+=("$MESSENGER_PID")
read -r port <&"${MESSENGER[0]}"
for svc in MEMO CLOUD FEED APP AI IDP TR REMOTE VILLAGE; do export "LUMORA_${svc}_BASE=http://127.0.0.1:9"; done
export LUMORA_VESK_BASE=http://127.0.0.1:$port/vesk
"$peer" seed

listening() { [ -S "$(compgen -G "$XDG_RUNTIME_DIR/zovidarodode-*[^k]" | head -1)" ]; }
key() { xdotool key --delay 40 "$@"; }
line() { key ctrl+Home; [ "$1" -gt 0 ] && key --repeat "$1" Down; key End; }
sends() { wc -l <"$sent"; }
# Opens the wallet through a link, types the transfer with real keys and clicks "<보내기>" (down the
# left edge of the form, past the labels, until one more transfer arrives).
send_ten_to_kim() {
  local before win
  before=$(sends)
  "$app" 'zovidarodode://feature?kind=wallet' >>"$h/links.log" 2>&1 || fail "the hand-over failed"
  wait_for 10 xdotool search --onlyvisible --name '^루모라 지갑$' >/dev/null || fail "no wallet window"
  win=$(xdotool search --onlyvisible --name '^루모라 지갑$' | head -n1)
  xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
  xdotool mousemove --window "$win" 30 34 click 1
  line 3; xdotool type --delay 40 'kim'
  line 5; xdotool type --delay 40 '10'
  for y in $(seq 30 4 250); do
    xdotool mousemove --window "$win" 14 "$y" click 1
    sleep 0.15
    [ "$(sends)" -gt "$before" ] && return 0
  done
  fail "no transfer arrived"
}

"$app" >"$h/app1.log" 2>&1 & app1=$!; pids+=("$app1")
wait_for 20 listening || fail "the application does not listen"
send_ten_to_kim
# The service has moved the money and not answered yet: the application dies now.
kill -9 "$app1"
wait "$app1" 2>/dev/null || true
[ -f "$store" ] || fail "no store of unsettled transfers"
[ "$(stat -c %a "$store")" = 600 ] || fail "the store is not the user's alone: $(stat -c %a "$store")"
idem=$(python3 -c 'import json,sys; print(json.loads(open(sys.argv[1]).readline())["idem"])' "$sent")
grep -q "\"idem\":\"$idem\"" "$store" || fail "the store does not hold the key sent: $(cat "$store")"

"$app" >"$h/app2.log" 2>&1 & pids+=("$!")
wait_for 20 listening || fail "the restarted application does not listen"
wait_for 10 grep -q '확인되지 않은 송금이 있습니다: kim 10 LMR — 잔액을 확인하세요' "$h/app2.log" || fail "the user was not told"
wait_for 10 xdotool search --onlyvisible --name '^루모라 스티커$' >/dev/null || fail "no notice window"
box=$(xdotool search --onlyvisible --name '^루모라 스티커$' | tail -n1)
xdotool windowactivate --sync "$box" 2>/dev/null || xdotool windowfocus --sync "$box" 2>/dev/null || true
key Return
wait_for 10 sh -c "! xdotool search --onlyvisible --name '^루모라 스티커$' >/dev/null" || fail "the notice did not close"

send_ten_to_kim
python3 - "$sent" "$idem" <<'PY' || fail "the repeat did not carry the stored key: $(cat "$sent")"
import json, sys
bodies = [json.loads(l) for l in open(sys.argv[1])]
assert len(bodies) == 2, bodies
assert all(b["idem"] == sys.argv[2] and b["amount"] == "10" and b["to"] == "kim" for b in bodies), bodies
PY
sleep 1
[ "$(cat "$sent.debits")" = 1 ] || fail "the money moved $(cat "$sent.debits") times"
echo "wallet restart x11: all checks passed"
