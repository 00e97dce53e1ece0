#!/usr/bin/env bash
# The application killed (-9) while the messenger works on a transfer, then started again: the user is
# told of the unsettled transfer, and the same transfer sent again asks whether it repeats that one.
# Each choice as a row: "repeat" sends the stored key (the money moves once, and the user is told the
# earlier transfer's outcome); "new" sends a new key (the money moves twice, told as a new payment).
# Usage: wallet_restart.sh APP WALLET_PEER   (inside x11_session.sh; it opens its own keyring session)
set -euo pipefail
app=$1 peer=$2
WALLET_KC_SERVICE=org.lumora.restart.test WALLET_KILL=KILL
. "$(dirname "$0")/wallet_session.sh" "$@"
store=$h/data/ZovidaRodode/unsettled-transfers.json
for svc in MEMO CLOUD FEED APP AI IDP TR REMOTE VILLAGE; do export "LUMORA_${svc}_BASE=http://127.0.0.1:9"; done
"$peer" seed

listening() { [ -S "$(compgen -G "$XDG_RUNTIME_DIR/zovidarodode-*[^k]" | head -1)" ]; }
key() { xdotool key --delay 40 "$@"; }
line() { key ctrl+Home; [ "$1" -gt 0 ] && key --repeat "$1" Down; key End; }
sends() { wc -l <"$sent"; }
visible() { xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }
wallet() { xdotool search --onlyvisible --name '^루모라 지갑$' | head -n1; }
to_front() { xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1" 2>/dev/null || true; }
# Opens the wallet through a link, types the transfer with real keys and clicks "<보내기>" (down the
# left edge of the form, past the labels, until a transfer arrives or the application asks).
send_ten_to_kim() {
  local before win
  before=$(sends)
  "$app" 'zovidarodode://feature?kind=wallet' >>"$h/links.log" 2>&1 || fail "the hand-over failed"
  wait_for 10 visible '^루모라 지갑$' || fail "no wallet window"
  win=$(wallet)
  to_front "$win"
  xdotool mousemove --window "$win" 30 34 click 1
  line 3; xdotool type --delay 40 'kim'
  line 5; xdotool type --delay 40 '10'
  for y in $(seq 30 4 250); do
    xdotool mousemove --window "$win" 14 "$y" click 1
    sleep 0.15
    [ "$(sends)" -gt "$before" ] && return 0
    visible '^송금 확인$' && return 0
  done
  fail "no transfer arrived and nothing was asked"
}
# The wallet's status line, as the user reads it (copied with real keys).
told() {
  local win
  win=$(wallet)
  to_front "$win"
  xdotool mousemove --window "$win" 30 34 click 1
  key ctrl+a ctrl+c
  sleep 0.3
  QT_QPA_PLATFORM=xcb "$peer" clipboard | sed '/^$/d' | tail -n1
}

for choice in repeat new; do
  sent=$h/sent-$choice.jsonl
  : >"$sent"
  rm -f "$store"
  coproc MESSENGER { exec "$peer" messenger "$sent" slow; }
  messenger=$MESSENGER_PID; pids+=("$messenger")
  read -r port <&"${MESSENGER[0]}"
  export LUMORA_VESK_BASE=http://127.0.0.1:$port/vesk

  "$app" >"$h/app1-$choice.log" 2>&1 & app1=$!; pids+=("$app1")
  wait_for 20 listening || fail "$choice: the application does not listen"
  send_ten_to_kim
  # The service has moved the money and not answered yet: the application dies now.
  kill -9 "$app1"
  wait "$app1" 2>/dev/null || true
  [ -f "$store" ] || fail "$choice: no store of unsettled transfers"
  [ "$(stat -c %a "$store")" = 600 ] || fail "$choice: the store is not the user's alone: $(stat -c %a "$store")"
  idem=$(python3 -c 'import json,sys; print(json.loads(open(sys.argv[1]).readline())["idem"])' "$sent")
  grep -q "\"idem\":\"$idem\"" "$store" || fail "$choice: the store does not hold the key sent: $(cat "$store")"

  "$app" >"$h/app2-$choice.log" 2>&1 & app2=$!; pids+=("$app2")
  wait_for 20 listening || fail "$choice: the restarted application does not listen"
  wait_for 10 grep -q '확인되지 않은 송금이 있습니다: kim 10 LMR — 잔액을 확인하세요' "$h/app2-$choice.log" \
    || fail "$choice: the user was not told"
  wait_for 10 visible '^루모라 스티커$' || fail "$choice: no notice window"
  to_front "$(xdotool search --onlyvisible --name '^루모라 스티커$' | tail -n1)"
  key Return # "나중에": the transfer stays listed
  wait_for 10 sh -c "! xdotool search --onlyvisible --name '^루모라 스티커$' >/dev/null" || fail "$choice: the notice did not close"
  grep -q "\"idem\":\"$idem\"" "$store" || fail "$choice: the notice dropped the transfer"

  send_ten_to_kim
  wait_for 10 visible '^송금 확인$' || fail "$choice: the same transfer was not asked about"
  to_front "$(xdotool search --onlyvisible --name '^송금 확인$' | tail -n1)"
  # The box takes an answer only once it has stood long enough to be read.
  sleep 1.5
  if [ "$choice" = repeat ]; then key alt+r; else key alt+n; fi
  wait_for 10 sh -c "[ \$(wc -l <'$sent') -ge 2 ]" || fail "$choice: the answer sent nothing"
  python3 - "$sent" "$idem" "$choice" <<'PY' || fail "$choice: the keys sent: $(cat "$sent")"
import json, sys
bodies = [json.loads(l) for l in open(sys.argv[1])]
assert len(bodies) == 2, bodies
assert all(b["amount"] == "10" and b["to"] == "kim" for b in bodies), bodies
assert bodies[0]["idem"] == sys.argv[2], bodies
assert (bodies[1]["idem"] == sys.argv[2]) == (sys.argv[3] == "repeat"), bodies
PY
  expected=$([ "$choice" = repeat ] && echo 1 || echo 2)
  wait_for 5 sh -c "[ \"\$(cat '$sent.debits')\" = $expected ]" || fail "$choice: the money moved $(cat "$sent.debits") times"
  if [ "$choice" = repeat ]; then want='지난 송금이 처리되었습니다 (tx-1)'; else want='보냄 → kim 10 LMR ✓'; fi
  shown=$(told)
  [ "$shown" = "$want" ] || fail "$choice: the user was told \"$shown\", not \"$want\""

  kill "$app2" "$messenger" 2>/dev/null || true
  wait "$app2" "$messenger" 2>/dev/null || true
done
echo "wallet restart x11: all checks passed"
