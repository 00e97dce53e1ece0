#!/usr/bin/env bash
# The functions a launch runs sit together at the front of the program's code, and the list naming
# them still matches the program (else a launch maps most of the binary again: scripts/launch-order).
# Usage: launch_order.sh <zovidarodode> <launch.order>
set -euo pipefail
binary=$1 order=$2
readelf -p .comment "$binary" | grep -q LLD || { echo "SKIP: linked without lld, nothing is ordered"; exit 77; }
nm -S --defined-only "$binary" | python3 -c '
import subprocess, sys
binary, order = sys.argv[1:3]
text = None
for line in subprocess.run(["readelf", "-SW", binary], capture_output=True, text=True).stdout.splitlines():
    p = line.replace("[ ", "[").split()
    if len(p) > 5 and p[1] == ".text":
        text = (int(p[3], 16), int(p[3], 16) + int(p[5], 16))
assert text, "no .text section"
where = {}
for line in sys.stdin:
    p = line.split()
    if len(p) == 4 and p[2] in "tTWw":
        where.setdefault(p[3], (int(p[0], 16), int(p[1], 16)))
listed = [n.strip() for n in open(order) if n.strip()]
found = [where[n] for n in listed if n in where]
share = len(found) / len(listed)
print(f"{len(found)} of {len(listed)} listed functions are in the program")
if share < 0.8:
    sys.exit("FAIL: the launch list no longer matches the program; run scripts/launch-order")
inside = {(a, s) for a, s in found if text[0] <= a < text[1]}  # aliases share an address
size = sum(s for _, s in inside)
span = max(a + s for a, s in inside) - text[0]
print(f"they take {size} bytes and end {span} bytes into the code")
if span > 1.5 * size + 65536:
    sys.exit("FAIL: the launch functions are spread over the code, not laid out at its front")
' "$binary" "$order"
