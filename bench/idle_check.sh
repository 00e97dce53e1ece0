#!/usr/bin/env bash
# What the application costs while nobody touches it, against bare_notes, and whether a focused
# note's caret blinks for ever. With N notes shown and one of them focused (clicked into its text),
# it measures over a quiet window:
#   - CPU: utime+stime ticks from /proc/PID/stat and on-CPU time from /proc/PID/task/*/schedstat;
#   - wake-ups: voluntary context switches of all threads (every return from a blocking poll is one),
#     then, in a second window of the same length, poll/ppoll calls counted by `strace -c -f`.
# Then it runs bench/caret_idle (one focused text view) in three modes to show the caret's share
# and that its blinking can be stopped after some seconds without input, and started again by a key:
#   plain  Qt's default; hint  only the flash time set to 0;  fix  hint plus a caret refresh.
#
# Usage: bench/idle_check.sh [--seconds 20] [--notes 10] [--idle-ms 5000] [--app PATH]
# Runs in its own Xvfb with openbox and a session bus; build first (scripts/build).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/pin_cores.sh" "$@"

if [ -z "${ZR_BENCH_IN_X11:-}" ]; then
  export ZR_BENCH_IN_X11=1
  exec "$root/tests/support/x11_session.sh" dbus-run-session -- "$0" "$@"
fi

seconds=20 notes=10 idle_ms=5000
app=$root/build/zovidarodode bare=$root/build/bench/bare_notes caret=$root/build/bench/caret_idle
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --notes) notes=$2; shift 2 ;;
    --idle-ms) idle_ms=$2; shift 2 ;;
    --app) app=$2; shift 2 ;;
    *) echo "idle_check: unknown argument $1" >&2; exit 2 ;;
  esac
done
for p in "$app" "$bare" "$caret"; do
  [ -x "$p" ] || { echo "idle_check: $p is missing; run scripts/build" >&2; exit 1; }
done
command -v strace >/dev/null || { echo "idle_check: strace is missing; run scripts/setup" >&2; exit 1; }

exec python3 - "$app" "$bare" "$caret" "$seconds" "$notes" "$idle_ms" <<'PY'
import json, os, re, shutil, signal, subprocess, sys, tempfile, time

app, bare, caret, seconds, notes, idle_ms = sys.argv[1:7]
seconds, notes, idle_ms = float(seconds), int(notes), int(idle_ms)
CLK = os.sysconf("SC_CLK_TCK")

def sample(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])
    ns = switches = 0
    for t in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{t}/schedstat") as f:
                ns += int(f.read().split()[0])
            with open(f"/proc/{pid}/task/{t}/status") as f:
                switches += int(re.search(r"voluntary_ctxt_switches:\s+(\d+)", f.read()).group(1))
        except OSError:
            pass
    return ticks, ns, switches

def quiet_window(pid, secs):
    a = sample(pid)
    time.sleep(secs)
    b = sample(pid)
    return {"ticks": b[0] - a[0], "cpu_ms": (b[1] - a[1]) / 1e6, "wakeups": b[2] - a[2]}

def poll_calls(pid, secs):
    out = tempfile.mktemp(prefix="zr-strace-")
    s = subprocess.Popen(["strace", "-c", "-f", "-e", "trace=poll,ppoll", "-o", out, "-p", str(pid)],
                         stderr=subprocess.DEVNULL)
    time.sleep(secs)
    s.send_signal(signal.SIGINT)
    s.wait(timeout=10)
    calls = 0
    with open(out) as f:
        for line in f:
            cols = line.split()
            if cols and cols[-1] in ("poll", "ppoll"):
                calls += int(cols[3])
    os.unlink(out)
    return calls

def xdo(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True).stdout.split()

def wait_windows(p, n, timeout=60):
    end = time.time() + timeout
    while time.time() < end and p.poll() is None:
        wins = xdo("search", "--onlyvisible", "--pid", str(p.pid))
        if len(wins) >= n:
            return wins
        time.sleep(0.1)
    sys.exit(f"idle_check: saw {len(wins)} of {n} windows (exit status {p.poll()})")

def focus_text(win, x=120, y=120):
    subprocess.run(["xdotool", "windowactivate", "--sync", win], capture_output=True)
    subprocess.run(["xdotool", "mousemove", "--window", win, str(x), str(y), "click", "1"], check=True)
    subprocess.run(["xdotool", "mousemove", "0", "0"], check=True)  # no hover effects while quiet

def fresh_env(kind):
    home = tempfile.mkdtemp(prefix="zr-idle-")
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CONFIG_HOME=f"{home}/config",
               XDG_CACHE_HOME=f"{home}/cache", XDG_RUNTIME_DIR=f"{home}/run")
    os.makedirs(f"{home}/run", mode=0o700)
    if kind == "app":
        os.makedirs(f"{home}/data/ZovidaRodode")
        rows = []
        for i in range(notes):
            col, row = i % 6, (i // 6) % 4
            rows.append({"id": f"N{i:03d}", "text": f"메모 {i + 1}\n조용한 메모", "r": 1, "g": 0.96, "b": 0.62,
                         "a": 1, "displayUUID": "nowhere", "offsetX": 20 + col * 260,
                         "offsetY": 1000 - (20 + row * 240) - 200, "width": 240, "height": 200})
        with open(f"{home}/data/ZovidaRodode/notes.json", "w") as f:
            json.dump(rows, f, ensure_ascii=False)
    return home, env

def stop(p, home):
    p.send_signal(signal.SIGTERM)
    p.wait(timeout=30)
    shutil.rmtree(home, ignore_errors=True)
    time.sleep(0.3)

results = []
for kind, argv in [("app", [app]), ("bare", [bare, str(notes)])]:
    home, env = fresh_env(kind)
    p = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wins = wait_windows(p, notes)
    focus_text(wins[0])
    time.sleep(2)  # past start-up and the debounced save of the app
    q = quiet_window(p.pid, seconds)
    q["polls"] = poll_calls(p.pid, seconds)
    results.append((f"{kind}, {notes} notes, one focused", q))
    stop(p, home)

for mode in ["plain", "hint", "fix"]:
    home, env = fresh_env("caret")
    p = subprocess.Popen([caret, "--mode", mode, "--idle-ms", str(idle_ms)], env=env,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    os.set_blocking(p.stdout.fileno(), False)
    win = wait_windows(p, 1)[0]
    focus_text(win, 60, 60)
    time.sleep(idle_ms / 1000 + 1)
    q = quiet_window(p.pid, seconds)
    q["polls"] = poll_calls(p.pid, seconds)
    # A key must start the blinking again, and the quiet must stop it once more.
    subprocess.run(["xdotool", "key", "--window", win, "End"], check=True)
    typing = quiet_window(p.pid, 2)
    time.sleep(idle_ms / 1000)
    again = quiet_window(p.pid, 4)
    lines = (p.stdout.read() or b"").decode().split()
    q["log"] = " ".join(l for l in lines if l != "visible=1" and l != "visible=0") + \
        f" | caret drawn when stopped: {', '.join(l.split('=')[1] for l in lines if l.startswith('visible='))}"
    q["after_key_2s"] = typing["wakeups"]
    q["requiet_4s"] = again["wakeups"]
    results.append((f"caret_idle --mode {mode}, {idle_ms / 1000:g} s idle", q))
    stop(p, home)

print(f"\nQuiet window {seconds:g} s (the strace count in a second window of the same length).")
print("| program | CPU ticks | CPU ms | wake-ups (vol. ctx sw.) | per s | poll+ppoll calls | notes |")
print("|---|---|---|---|---|---|---|")
for name, q in results:
    extra = ""
    if "log" in q:
        extra = (f"after a key: {q['after_key_2s']} wake-ups in 2 s; quiet again: {q['requiet_4s']} in 4 s; "
                 f"log: {q['log']}")
    print(f"| {name} | {q['ticks']} | {q['cpu_ms']:.1f} | {q['wakeups']} | {q['wakeups'] / seconds:.2f} "
          f"| {q['polls']} | {extra} |")
PY
