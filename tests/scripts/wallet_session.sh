# Sourced by the wallet scripts after `app` and `peer` are set, with the script's own arguments:
# a private keyring session, a throw-away HOME of a returning user, and a clean-up of what they start.
# WALLET_KC_SERVICE names the keychain service; WALLET_KILL is the signal the clean-up sends.
if [ -z "${ZR_IN_KEYRING:-}" ]; then
  ZR_IN_KEYRING=1 exec "$(dirname "$0")/../support/keyring_session.sh" bash "$0" "$@"
fi
h=$(mktemp -d)
# The runtime folder holds the socket the scripts look for, whose address has room for 107 bytes: it
# is made in /tmp, as short as a real one, whatever the length of the user's TMPDIR.
run=$(mktemp -d /tmp/zr-run.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "-${WALLET_KILL:-TERM}" "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$h" "$run"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; tail -20 "$h"/app*.log >&2 || true; exit 1; }
wait_for() { local n=$(( $1 * 20 )); shift; for _ in $(seq "$n"); do "$@" && return 0; sleep 0.05; done; return 1; }

export HOME=$h XDG_DATA_HOME=$h/data XDG_CONFIG_HOME=$h/config XDG_RUNTIME_DIR=$run LUMORA_KC_SERVICE=$WALLET_KC_SERVICE
mkdir -p "$h/data/ZovidaRodode" "$h/config/ZovidaRodode" && chmod 700 "$run"
printf '[General]\nlumora.sticker.onboarded=true\n' >"$h/config/ZovidaRodode/ZovidaRodode.conf"
