#!/usr/bin/env bash
# What one typed key costs in a note of 1, 30 and 300 lines: the application's note against a bare
# QPlainTextEdit of the same size, font and text (bench/key_press.cpp), and that floor with a title
# label and window title following the first line as the note's header does. Per program and length:
# the main thread's instructions a key (callgrind, only the typing counted, the waits between keys
# spent asleep) and the area repainted a key, as the union of every paint in window pixels and as
# its bounding rectangle. Instruction counts, not times: the shared machine's timings cannot tell
# a few per cent apart.
#
# Usage: bench/key_press.sh [--lines "1 30 300"] [--keys 20] [--app PATH]
#   --app  another build of key_press (a change's before and after in one run)
# Runs in its own Xvfb with openbox (tests/support/x11_session.sh); valgrind from scripts/setup --bench.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/pin_cores.sh" "$@"

if [ -z "${ZR_BENCH_IN_X11:-}" ]; then
  export ZR_BENCH_IN_X11=1
  exec "$root/tests/support/x11_session.sh" dbus-run-session -- "$0" "$@"
fi

lines="1 30 300" keys=20 prog=$root/build/bench/key_press
while [ $# -gt 0 ]; do
  case $1 in
    --lines) lines=$2; shift 2 ;;
    --keys) keys=$2; shift 2 ;;
    --app) prog=$2; shift 2 ;;
    *) echo "key_press: unknown argument $1" >&2; exit 2 ;;
  esac
done
command -v valgrind >/dev/null || { echo "key_press: valgrind is missing; run scripts/setup --bench, then scripts/build" >&2; exit 1; }
[ -x "$prog" ] || { echo "key_press: $prog is missing; run scripts/build" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The main thread's count in the dump the program asks for once its keys are typed.
main_thread_instructions() {
  local f
  f=$(grep -l '^desc: Trigger: Client Request: keys' "$work"/cg.out* | grep -- '-01$' | head -1)
  awk '/^summary:/ {print $2}' "$f"
}

echo "| lines | program | instructions a key (M) | area a key (px) | bounding box | paint passes a key |"
echo "|---|---|---|---|---|---|"
for n in $lines; do
  declare -A ins=()
  for kind in app floor floor-titled; do
    rm -f "$work"/cg.out*
    out=$(valgrind --tool=callgrind --instr-atstart=no --separate-threads=yes \
      --callgrind-out-file="$work/cg.out" "$prog" "$kind" "$n" "$keys" 2>/dev/null)
    i=$(main_thread_instructions)
    ins[$kind]=$i
    last=$(printf '%s\n' "$out" | tail -1)
    box=$(printf '%s\n' "$out" | grep '^key ' | tail -1 | sed -E 's/.*box ([0-9]+x[0-9]+ at y [0-9]+).*/\1/')
    area=$(printf '%s\n' "$last" | sed -E 's/.*mean area ([0-9]+) px.*/\1/')
    passes=$(printf '%s\n' "$last" | sed -E 's/.*, ([0-9.]+) paint passes.*/\1/')
    printf '| %s | %s | %.3f | %s | %s | %s |\n' "$n" "$kind" "$(echo "$i / $keys / 1000000" | bc -l)" \
      "$area" "$box" "$passes"
  done
  printf '| %s | app/floor (app/floor-titled) | %.2f (%.2f) | | | |\n' "$n" \
    "$(echo "${ins[app]} / ${ins[floor]}" | bc -l)" "$(echo "${ins[app]} / ${ins[floor-titled]}" | bc -l)"
done
