#!/usr/bin/env bash
# The wallet sticker in a real X session with a logged-in user and a fake messenger: a link handed
# to the running application opens one wallet window, values typed with real keys arrive in the
# transfer sent by a real click on "<보내기>", and edits the form refuses change nothing.
# Usage: feature_wallet.sh APP WALLET_PEER   (inside x11_session.sh; it opens its own keyring session)
set -euo pipefail
app=$1 peer=$2
WALLET_KC_SERVICE=org.lumora.wallet.test WALLET_KILL=TERM
. "$(dirname "$0")/wallet_session.sh" "$@"
sent=$h/sent.jsonl
: >"$sent"
coproc MESSENGER { exec "$peer" messenger "$sent"; }
pids+=("$MESSENGER_PID")
read -r port <&"${MESSENGER[0]}"
for svc in MEMO CLOUD FEED APP AI IDP TR REMOTE VILLAGE; do export "LUMORA_${svc}_BASE=http://127.0.0.1:9"; done
export LUMORA_VESK_BASE=http://127.0.0.1:$port/vesk
"$peer" seed

"$app" >"$h/app.log" 2>&1 & pids+=("$!")
listening() { [ -S "$(compgen -G "$XDG_RUNTIME_DIR/zovidarodode-*[^k]" | head -1)" ]; }
wait_for 20 listening || fail "the application does not listen"

wallets() { xdotool search --onlyvisible --name '^루모라 지갑$' 2>/dev/null | wc -l; }
one_wallet() { [ "$(wallets)" -eq 1 ]; }
"$app" 'zovidarodode://feature?kind=wallet' >"$h/second.log" 2>&1 || fail "the hand-over failed"
wait_for 10 one_wallet || fail "no window titled 루모라 지갑 ($(wallets))"
"$app" 'zovidarodode://feature?kind=wallet' >"$h/third.log" 2>&1 || fail "the second hand-over failed"
sleep 1
[ "$(wallets)" -eq 1 ] || fail "a second hand-over opened another wallet ($(wallets))"
win=$(xdotool search --onlyvisible --name '^루모라 지갑$' | head -n1)

xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
# Into the text by a click on the title line, then lines by the keyboard.
xdotool mousemove --window "$win" 30 34 click 1
key() { xdotool key --delay 40 "$@"; }
line() { key ctrl+Home; [ "$1" -gt 0 ] && key --repeat "$1" Down; key End; }
# Typing on the title changes nothing (the window title is the first line).
key ctrl+Home; xdotool type --delay 40 'x'
sleep 0.3
[ "$(xdotool getwindowname "$win")" = "루모라 지갑" ] || fail "typing on the title changed it: $(xdotool getwindowname "$win")"
# Values after "받는이: " and "금액: ".
line 3; xdotool type --delay 40 'kim'
line 5; xdotool type --delay 40 '1,000'
# Return inside the recipient would split it; a paste onto the token would break the button.
line 3; key Left Left Return
line 3; key shift+Home ctrl+c
line 7; key Home Right Right ctrl+v
# The status line takes no typing: the window looks the same before and after (the caret stops
# blinking after 5 s without input).
key ctrl+End
sleep 5.5
xwd -silent -id "$win" >"$h/before.xwd"
xdotool type --delay 40 'zz'; key BackSpace Return
sleep 5.5
xwd -silent -id "$win" >"$h/after.xwd"
cmp -s "$h/before.xwd" "$h/after.xwd" || fail "the status line took typing"

# A real click on "<보내기>": down the left edge of the form, past the labels, until a transfer arrives.
for y in $(seq 30 4 250); do
  xdotool mousemove --window "$win" 14 "$y" click 1
  sleep 0.15
  [ -s "$sent" ] && break
done
wait_for 15 test -s "$sent" || fail "no transfer arrived"
python3 - "$sent" <<'PY' || fail "the transfer was not as typed: $(cat "$sent")"
import json, sys
body = json.loads(open(sys.argv[1]).readline())
assert body["to"] == "kim", body
assert body["amount"] == "1000", body
assert body["asset"] == "LMR", body
assert body["token"] == "t1", body
PY
[ "$(wallets)" -eq 1 ] || fail "the wallet window went away"
echo "feature wallet x11: all checks passed"
