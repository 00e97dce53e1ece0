#!/usr/bin/env bash
# A logged-out returning user's launch over a real keyring (a throw-away gnome-keyring) that holds no
# session: one note, onboarded, and the settings' mark that the keychain held nothing, so the launch
# skips the keychain and reads it once its window is drawn. For each build: the process's RSS and
# whether libsecret came into the process, `--seconds` after the launch (the late read is long over),
# and, with --callgrind, the instructions of the whole run (every thread, from the first instruction
# until the same moment) under valgrind. Builds alternate, fresh home per launch; medians.
#
# --keep DIR keeps each run's callgrind file there (cg.BUILD.N), for callgrind_annotate.
#
# Usage: bench/keychain_launch.sh [--runs 5] [--seconds 6] [--callgrind] [--keep DIR] [--app PATH] [--app2 PATH]
# Runs in its own Xvfb with openbox and a throw-away keyring; build first (scripts/build).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/pin_cores.sh" "$@"

if [ -z "${ZR_BENCH_IN_X11:-}" ]; then
  export ZR_BENCH_IN_X11=1
  exec "$root/tests/support/x11_session.sh" "$0" "$@"
fi
if [ -z "${ZR_IN_KEYRING:-}" ]; then
  export ZR_IN_KEYRING=1
  exec "$root/tests/support/keyring_session.sh" "$0" "$@"
fi

runs=5 seconds=6 callgrind=0 keep=
apps=("$root/build/zovidarodode")
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --callgrind) callgrind=1; shift ;;
    --keep) keep=$2; shift 2 ;;
    --app) apps[0]=$2; shift 2 ;;
    --app2) apps+=("$2"); shift 2 ;;
    *) echo "keychain_launch: unknown argument $1" >&2; exit 2 ;;
  esac
done
for p in "${apps[@]}"; do [ -x "$p" ] || { echo "keychain_launch: $p is missing" >&2; exit 1; }; done
if [ "$callgrind" = 1 ]; then
  command -v valgrind >/dev/null || { echo "keychain_launch: valgrind is missing" >&2; exit 1; }
  seconds=$((seconds * 5)) # valgrind runs the launch several times slower
fi

for svc in MEMO IDP CLOUD FEED APP AI VESK TR REMOTE VILLAGE; do export "LUMORA_${svc}_BASE=http://127.0.0.1:9"; done
export LUMORA_KC_SERVICE=org.lumora.memo.bench.launch
results=$(mktemp)
pid=
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null || true; wait 2>/dev/null || true; rm -f "$results"' EXIT

launch_once() { # index app
  local home
  home=$(mktemp -d)
  mkdir -p "$home/data/ZovidaRodode" "$home/config/ZovidaRodode" "$home/run" && chmod 700 "$home/run"
  printf '[General]\nlumora.sticker.onboarded=true\nlumora.sticker.keychainEmptyFor=%s\n' "$LUMORA_KC_SERVICE" \
    >"$home/config/ZovidaRodode/ZovidaRodode.conf"
  printf '[{"id":"B1","text":"메모 하나","r":1,"g":0.96,"b":0.62,"a":1,"displayUUID":"nowhere","offsetX":100,"offsetY":400,"width":240,"height":200}]\n' \
    >"$home/data/ZovidaRodode/notes.json"
  local run=(env HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run")
  if [ "$callgrind" = 1 ]; then
    run+=(valgrind --tool=callgrind --callgrind-out-file="$home/cg.out")
  fi
  "${run[@]}" "$2" >"$home/log" 2>&1 & pid=$!
  sleep "$seconds"
  local rss lib
  rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")
  lib=$(grep -c libsecret "/proc/$pid/maps" || true)
  kill -TERM "$pid"; wait "$pid" 2>/dev/null || true; pid=
  local instr=0
  if [ "$callgrind" = 1 ]; then
    instr=$(awk '/^summary:/ {print $2}' "$home/cg.out")
    rss=0 # valgrind's own
    [ -z "$keep" ] || cp "$home/cg.out" "$keep/cg.$1.$(wc -l <"$results")"
  fi
  echo "$1 $rss $([ "$lib" -gt 0 ] && echo 1 || echo 0) $instr" >>"$results"
  rm -rf "$home"
}

# An unrecorded warm-up of each build: the page cache, the keyring daemon's first answers.
for i in "${!apps[@]}"; do launch_once -1 "${apps[$i]}"; done
: >"$results"
for _ in $(seq "$runs"); do
  for i in "${!apps[@]}"; do launch_once "$i" "${apps[$i]}"; done
done

python3 - "$results" "$callgrind" "${apps[@]}" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1]) if line.strip()]
callgrind = sys.argv[2] == "1"
for i, app in enumerate(sys.argv[3:]):
    mine = [r for r in rows if int(r[0]) == i]
    libs = sum(int(r[2]) for r in mine)
    if callgrind:
        m = statistics.median(int(r[3]) for r in mine) / 1e6
        print(f"{app}: {m:.1f} M instructions over the run (median of {len(mine)}); libsecret loaded in {libs} of {len(mine)}")
    else:
        rss = statistics.median(int(r[1]) for r in mine) / 1024
        print(f"{app}: RSS {rss:.1f} MiB (median of {len(mine)}: {' '.join(r[1] for r in mine)} KiB); libsecret loaded in {libs} of {len(mine)}")
PY
