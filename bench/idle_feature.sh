#!/usr/bin/env bash
# What a feature sticker costs while nobody touches it. Three launches of the application, logged out
# with N plain notes, one of them focused (so no sticker's caret blinks): none opened; a chat sticker
# opened (through the URL scheme, as a second launch hands it over) and left open; the same sticker
# opened and closed again with its header's close button. Over a quiet window of each it takes CPU
# (the process's CPU clock, every thread) and wake-ups (voluntary context switches of each thread
# alive at the end of the window), both per minute. --app2 runs a second build in the same session, alternating with
# the first, so a change can be priced before and after under the same load.
#
# Usage: bench/idle_feature.sh [--seconds 30] [--rounds 2] [--notes 1] [--settle 7] [--app PATH] [--app2 PATH]
# Runs in its own Xvfb with openbox and a session bus; build first (scripts/build).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/pin_cores.sh" "$@"

if [ -z "${ZR_BENCH_IN_X11:-}" ]; then
  export ZR_BENCH_IN_X11=1
  # The session bus starts the keyring for the first launch's look-up: keep it out of the user's home.
  HOME=$(mktemp -d -t zr-idle-feature-home.XXXXXX)
  export HOME ZR_BENCH_HOME=$HOME
  exec "$root/tests/support/x11_session.sh" dbus-run-session -- "$0" "$@"
fi

seconds=30 rounds=2 notes=1 settle=7 app=$root/build/zovidarodode app2=
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --notes) notes=$2; shift 2 ;;
    --settle) settle=$2; shift 2 ;;
    --app) app=$2; shift 2 ;;
    --app2) app2=$2; shift 2 ;;
    *) echo "idle_feature: unknown argument $1" >&2; exit 2 ;;
  esac
done
for p in "$app" ${app2:+"$app2"}; do
  [ -x "$p" ] || { echo "idle_feature: $p is missing; run scripts/build" >&2; exit 1; }
done

exec python3 - "$app" "$app2" "$seconds" "$rounds" "$notes" "$settle" <<'PY'
import json, os, re, shutil, signal, statistics, subprocess, sys, tempfile, time

app, app2, seconds, rounds, notes, settle = sys.argv[1:7]
seconds, rounds, notes, settle = float(seconds), int(rounds), int(notes), float(settle)
apps = [("app", app)] + ([("app2", app2)] if app2 else [])

def sample(pid):
    # Per thread, so that a thread ending inside the window (Qt's pool threads end 2 s after their
    # last work) takes nothing off the count; the CPU from the process's own clock, dead threads too.
    switches = {}
    for t in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{t}/status") as f:
                switches[t] = int(re.search(r"voluntary_ctxt_switches:\s+(\d+)", f.read()).group(1))
        except OSError:
            pass
    return time.clock_gettime_ns(((~pid) << 3) | 2), switches

def quiet_window(pid, secs):
    a = sample(pid)
    time.sleep(secs)
    b = sample(pid)
    per_min = 60.0 / secs
    woke = sum(n - a[1].get(t, 0) for t, n in b[1].items())
    return (b[0] - a[0]) / 1e6 * per_min, woke * per_min

def xdo(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True).stdout.split()

def windows(p):
    return set(xdo("search", "--onlyvisible", "--pid", str(p.pid)))

def wait_until(pred, what, timeout=60):
    end = time.time() + timeout
    while time.time() < end:
        got = pred()
        if got:
            return got
        time.sleep(0.1)
    sys.exit(f"idle_feature: {what} did not happen")

def click(win, x, y):
    subprocess.run(["xdotool", "windowactivate", "--sync", win], capture_output=True)
    subprocess.run(["xdotool", "mousemove", "--window", win, str(x), str(y), "click", "1"], check=True)
    subprocess.run(["xdotool", "mousemove", "0", "0"], check=True)  # no hover effects while quiet

def fresh_env():
    home = tempfile.mkdtemp(prefix="zr-idle-feature-")
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CONFIG_HOME=f"{home}/config",
               XDG_CACHE_HOME=f"{home}/cache", XDG_RUNTIME_DIR=f"{home}/run")
    os.makedirs(f"{home}/run", mode=0o700)
    os.makedirs(f"{home}/data/ZovidaRodode")
    rows = [{"id": f"N{i:03d}", "text": f"메모 {i + 1}\n조용한 메모", "r": 1, "g": 0.96, "b": 0.62, "a": 1,
             "displayUUID": "nowhere", "offsetX": 20 + i * 260, "offsetY": 700, "width": 240, "height": 200}
            for i in range(notes)]
    with open(f"{home}/data/ZovidaRodode/notes.json", "w") as f:
        json.dump(rows, f, ensure_ascii=False)
    # A returning user: the first-run welcome is modal and would hold every click.
    os.makedirs(f"{home}/config/ZovidaRodode")
    with open(f"{home}/config/ZovidaRodode/ZovidaRodode.conf", "w") as f:
        f.write("[General]\nlumora.sticker.onboarded=true\n")
    return home, env

def run(binary, scenario):
    home, env = fresh_env()
    p = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        first = wait_until(lambda: windows(p) if len(windows(p)) >= notes else None, "the launch")
        time.sleep(1)
        first = windows(p)
        if scenario != "none":
            subprocess.run([binary, "zovidarodode://feature?kind=chat"], env=env, timeout=30,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            chat = wait_until(lambda: windows(p) - first, "the chat sticker")
            if scenario == "closed":
                win = sorted(chat)[0]
                # Out from under the log-in sticker, which floats above the notes.
                subprocess.run(["xdotool", "windowmove", "--sync", win, "60", "60"], capture_output=True)
                time.sleep(0.5)
                click(win, 14, 13)  # the header's close button
                wait_until(lambda: not (windows(p) - first), "the close")
        # A plain note has the focus in every scenario; its caret stops blinking after some seconds.
        note = [w for w in first if xdo("getwindowname", w)[:2] == ["메모", "1"]]
        click(note[0] if note else sorted(first)[0], 120, 120)
        time.sleep(settle)
        return quiet_window(p.pid, seconds)
    finally:
        p.send_signal(signal.SIGTERM)
        try:
            p.wait(timeout=30)
        except subprocess.TimeoutExpired:
            p.kill()
        shutil.rmtree(home, ignore_errors=True)
        time.sleep(0.3)

scenarios = ["none", "open", "closed"]
got = {(a, s): [] for a, _ in apps for s in scenarios}
for r in range(rounds):
    for s in scenarios:
        for name, binary in apps:
            got[(name, s)].append(run(binary, s))
            print(f"round {r + 1} {name} {s}: CPU {got[(name, s)][-1][0]:.1f} ms/min, "
                  f"wake-ups {got[(name, s)][-1][1]:.0f}/min", file=sys.stderr, flush=True)

home = os.environ.get("ZR_BENCH_HOME", "")
if os.path.basename(home).startswith("zr-idle-feature-home."):
    shutil.rmtree(home, ignore_errors=True)

print(f"\nQuiet window {seconds:g} s after {settle:g} s settling, {notes} note(s), logged out; medians of {rounds}.")
print("| build | chat sticker | CPU ms/min | wake-ups/min | CPU vs none | wake-ups vs none |")
print("|---|---|---|---|---|---|")
for name, binary in apps:
    base_cpu = statistics.median(c for c, _ in got[(name, "none")])
    base_wk = statistics.median(w for _, w in got[(name, "none")])
    for s in scenarios:
        cpu = statistics.median(c for c, _ in got[(name, s)])
        wk = statistics.median(w for _, w in got[(name, s)])
        print(f"| {name} ({os.path.basename(binary)}) | {s} | {cpu:.1f} | {wk:.0f} "
              f"| {cpu / base_cpu:.2f} | {wk / base_wk:.2f} |")
PY
