#!/usr/bin/env bash
# Logged-in idle: N notes (1,000 by default) and a fake memo cloud that answers every 20 s pull with
# nothing changed. Prints the main thread's and the whole process's CPU per minute, and the main
# thread's per pull cycle (from the timer that starts the pull to the push check after it), after the
# first pull and push have settled, with each thread's wake-ups and page faults a minute and the process's RSS.
# --floor then prices one wake-up after 20 s asleep of a bare process holding as much memory, in 4 KiB
# and in 2 MiB pages: on virtual machines that shadow the page tables a wake-up costs time in
# proportion to the resident page-table entries, whatever the program does.
#
# --gathered waits, after the settle, until khugepaged has gathered the heap into 2 MiB pages (all but
# 16 MiB of it; at its default pace two to four minutes after the launch): the idle of a user at the
# desk, rather than the minutes just after the launch. It gives up after 10 minutes (the heap is only
# advised from 64 MiB, a few hundred notes).
#
# --https puts the fake cloud behind TLS (bench/tls_front.py), as the memo cloud is: the application
# then trusts a certificate authority made for the run, through a certificate folder of its own bound
# over /etc/ssl/certs in a mount namespace of its own (`unshare`; as a regular user, a user namespace too).
#
# --callgrind counts instead each thread's instructions over the same minute (valgrind from
# scripts/setup --bench), which the machine's noise does not move; threads by valgrind's number, in
# the order they started (the main thread is 1).
#
# Usage: bench/idle_logged_in.sh [--notes 1000] [--seconds 60] [--settle 45] [--gathered] [--https] [--floor]
#                                [--callgrind] [--app PATH] [--peer PATH]
# Runs in its own Xvfb with openbox and a throw-away keyring; build first (scripts/build).
# CPU of the process is its process-wide CPU clock (threads that already ended included); the main
# thread's is /proc/PID/task/PID/schedstat.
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

notes=1000 seconds=60 settle=45 gathered=0 https=0 floor=0 callgrind=0
app=$root/build/zovidarodode peer=$root/build/tests/zovida_sync_peer
while [ $# -gt 0 ]; do
  case $1 in
    --notes) notes=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --settle) settle=$2; shift 2 ;;
    --gathered) gathered=1; shift ;;
    --https) https=1; shift ;;
    --floor) floor=1; shift ;;
    --callgrind) callgrind=1; shift ;;
    --app) app=$2; shift 2 ;;
    --peer) peer=$2; shift 2 ;;
    *) echo "idle_logged_in: unknown argument $1" >&2; exit 2 ;;
  esac
done
for p in "$app" "$peer"; do
  [ -x "$p" ] || { echo "idle_logged_in: $p is missing; run scripts/build" >&2; exit 1; }
done

home=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$home"' EXIT
# shellcheck source=../tests/support/fake_cloud.sh
source "$root/tests/support/fake_cloud.sh"
start_fake_cloud "$peer"
export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/run
export LUMORA_KC_SERVICE=org.lumora.memo.bench
make_user_home "$home"
python3 - "$notes" >"$home/data/ZovidaRodode/notes.json" <<'PY'
import json, sys
n = int(sys.argv[1])
print(json.dumps([{"id": f"N{i:04d}", "text": f"메모 {i + 1}\n오늘 할 일: 우유 사기, 운동하기",
                   "r": 1, "g": 0.96, "b": 0.62, "a": 1, "displayUUID": "nowhere",
                   "offsetX": 20 + (i % 6) * 260 + (i // 24) % 40, "offsetY": 60 + ((i // 6) % 4) * 240,
                   "width": 240, "height": 200, "updatedAt": 1000 + i} for i in range(n)],
                 ensure_ascii=False))
PY
"$peer" seed "$token"
launch=()
if [ "$https" = 1 ]; then
  tls=$home/tls
  mkdir -p "$tls/certs"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=bench CA" -keyout "$tls/ca.key" \
    -out "$tls/ca.pem" -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout "$tls/key.pem" -out "$tls/req.pem" 2>/dev/null
  openssl x509 -req -in "$tls/req.pem" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" -CAcreateserial -days 2 \
    -extfile <(printf 'subjectAltName=IP:127.0.0.1\n') -out "$tls/cert.pem" 2>/dev/null
  cp "$tls/ca.pem" "$tls/certs/$(openssl x509 -hash -noout -in "$tls/ca.pem").0"
  python3 "$root/bench/tls_front.py" "$tls/cert.pem" "$tls/key.pem" "$port" >"$tls/port" &
  pids+=($!)
  for _ in $(seq 50); do [ -s "$tls/port" ] && break; sleep 0.1; done
  tlsport=$(cat "$tls/port")
  export LUMORA_MEMO_BASE=https://127.0.0.1:$tlsport/memo LUMORA_IDP_BASE=https://127.0.0.1:$tlsport/idp
  launch=(unshare -m)
  [ "$(id -u)" = 0 ] || launch=(unshare -rm)
  launch+=(sh -c 'mount --bind "$0" /etc/ssl/certs && exec "$@"' "$tls/certs")
fi
if [ "$callgrind" = 1 ]; then
  command -v valgrind >/dev/null || { echo "idle_logged_in: valgrind is missing; run scripts/setup --bench" >&2; exit 1; }
  "${launch[@]}" valgrind --tool=callgrind --instr-atstart=no --separate-threads=yes --callgrind-out-file="$home/cg.%p" \
    "$app" >"$home/app.log" 2>&1 &
else
  "${launch[@]}" "$app" >"$home/app.log" 2>&1 &
fi
pid=$!
pids+=("$pid")
for _ in $(seq $((callgrind ? 600 : 120))); do
  [ "$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l)" -ge "$notes" ] && break
  sleep 1
done
echo "idle_logged_in: $notes notes shown; settling ${settle} s (first pull and push)" >&2
sleep "$settle"
if [ "$gathered" = 1 ]; then
  # The heap's resident KiB, and those of it not yet in 2 MiB pages.
  heap() { awk '/\[heap\]/ { h = 1; next } /^[0-9a-f]+-/ { h = 0 } h && /^Rss:/ { r += $2 }
                h && /^AnonHugePages:/ { l += $2 } END { print r, r - l }' "/proc/$pid/smaps"; }
  waited=0
  read -r resident small < <(heap)
  while [ "$small" -gt $((16 * 1024)) ] && [ "$waited" -lt 600 ]; do
    sleep 5
    waited=$((waited + 5))
    read -r resident small < <(heap)
  done
  echo "idle_logged_in: $((small / 1024)) of the heap's $((resident / 1024)) MiB left in 4 KiB pages" \
    "(waited ${waited} s more)" >&2
fi
if [ "$callgrind" = 1 ]; then
  callgrind_control -i on "$pid" >/dev/null 2>&1
  sleep "$seconds"
  callgrind_control -d "$pid" >/dev/null 2>&1
  exec python3 - "$home" "$pid" "$seconds" <<'PY'
import glob, sys
home, pid, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
counts = {}
for path in glob.glob(f"{home}/cg.{pid}.1-*"):  # the dump: from the toggle on to now, one file a thread
    with open(path) as f:
        counts[int(path.rsplit("-", 1)[1])] = next(int(l.split()[1]) for l in f if l.startswith(("summary:", "totals:")))
scale = 60 / seconds / 1e6
print(f"logged-in idle under callgrind over {seconds:.0f} s: {sum(counts.values()) * scale:.2f} M instructions a minute; "
      + "; ".join(f"{'main thread' if n == 1 else f'thread {n}'} {c * scale:.2f} M"
                  for n, c in sorted(counts.items(), key=lambda x: -x[1]) if c))
PY
fi
exec python3 - "$pid" "$seconds" "$floor" <<'PY'
import mmap, os, sys, time
pid, seconds, floor = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3] == "1"
def process_ns():
    return time.clock_gettime_ns(((~pid) << 3) | 2)  # the process's CPU clock, ended threads included
def ran_ns(tid):
    with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
        return int(f.read().split()[0])
def named(name):
    for tid in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{tid}/comm") as f:
            if f.read().strip() == name:
                return tid
    return None
def switches(tid):
    with open(f"/proc/{pid}/task/{tid}/status") as f:
        return int(next(l for l in f if l.startswith("voluntary_ctxt_switches")).split()[1])
def rss_mib():
    with open(f"/proc/{pid}/status") as f:
        return int(next(l for l in f if l.startswith("VmRSS")).split()[1]) / 1024
def large_mib():
    with open(f"/proc/{pid}/smaps_rollup") as f:
        return int(next(l for l in f if l.startswith("AnonHugePages")).split()[1]) / 1024
# A pull cycle is the timer that starts the pull, the pull, its merge and the push check 1.5 s after
# it: the main thread's time from 0.1 s before the network thread starts a request (the main thread
# asks for it) until 2.5 s later. The rest is the other timers.
def threads():
    # Every live thread's name, run time (ns), runs (time slices, preempted ones included) and
    # wake-ups (voluntary context switches: each a return from sleep).
    out = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                name = f.read().strip()
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                ran, _, slices = (int(x) for x in f.read().split())
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                faults = int(f.read().rsplit(")", 1)[1].split()[7])
            out[tid] = (name, ran, slices, switches(tid), faults)
        except (FileNotFoundError, ProcessLookupError):
            pass  # ended meanwhile
    return out
net = named("network")
threads0 = threads()
cycle_ms, rest_ms, cycles, window_end = 0.0, 0.0, 0, -1.0
recent = []  # (time, main thread ms) of the slices not yet counted in a cycle, the last 0.1 s
p0, t0 = process_ns(), time.monotonic()
m_last, n_last, w0 = ran_ns(pid), ran_ns(net) if net else 0, switches(pid)
while time.monotonic() - t0 < seconds:
    time.sleep(0.01)
    now = time.monotonic()
    m, n = ran_ns(pid), ran_ns(net) if net else 0
    if net and n > n_last and now > window_end:
        cycles += 1
        window_end = now + 2.5
        moved = sum(ms for at, ms in recent if at >= now - 0.1)
        rest_ms -= moved
        cycle_ms += moved
    if now <= window_end:
        cycle_ms += (m - m_last) / 1e6
        recent = []
    else:
        rest_ms += (m - m_last) / 1e6
        recent = [(at, ms) for at, ms in recent if at >= now - 0.1] + [(now, (m - m_last) / 1e6)]
    m_last, n_last = m, n
p1, t1, w1 = process_ns(), time.monotonic(), switches(pid)
threads1 = threads()
minutes = (t1 - t0) / 60
print(f"logged-in idle over {t1 - t0:.0f} s ({cycles} pull cycles):")
print(f"  main thread: {(cycle_ms + rest_ms) / minutes:.1f} ms a minute; "
      f"{cycle_ms / max(cycles, 1):.2f} ms a pull cycle (timer, pull, merge, push check), "
      f"{rest_ms / minutes:.1f} ms a minute between cycles; {(w1 - w0) / minutes:.0f} wake-ups a minute")
print(f"  process:     {(p1 - p0) / 1e6 / minutes:.1f} ms a minute; RSS {rss_mib():.0f} MiB, "
      f"{large_mib():.0f} MiB of it in 2 MiB pages")
parts = []
for tid, (name, ran, slices, woke, faults) in threads1.items():
    _, ran0, slices0, woke0, faults0 = threads0.get(tid, (name, 0, 0, 0, 0))
    if slices > slices0:
        parts.append(((ran - ran0) / 1e6 / minutes, (slices - slices0) / minutes, (woke - woke0) / minutes,
                      (faults - faults0) / minutes, name))
print("  threads:     " + "; ".join(f"{name} {ms:.1f} ms, {n:.0f} runs, {w:.0f} wake-ups, {pf:.0f} page faults"
                                    for ms, n, w, pf, name in sorted(parts, reverse=True)) + " (a minute)")
if floor:
    size = int(rss_mib()) << 20
    for pages in ("4 KiB", "2 MiB"):
        held = mmap.mmap(-1, size)
        if pages == "2 MiB":
            held.madvise(mmap.MADV_HUGEPAGE)
        for i in range(0, size, 4096):
            held[i] = 1
        costs = []
        for _ in range(3):
            c0 = time.thread_time_ns()
            time.sleep(20)
            costs.append((time.thread_time_ns() - c0) / 1e6)
        held.close()
        print(f"  floor:       a bare process holding {size >> 20} MiB in {pages} pages, one wake-up after "
              f"20 s asleep: {sorted(costs)[1]:.2f} ms (median of 3)")
PY
