#!/usr/bin/env bash
# Quit cost of the application against bare_notes, the plain Qt program showing the same notes.
# For N notes it measures, per launch, the wall time from SIGTERM until the process has ended (and
# the CPU the quit took), once the program has shown every note and gone quiet. Logged out for every
# N; logged in (a throw-away keyring holding a session, the fake memo cloud holding the same notes)
# for the counts given with --logged-in. Each figure is the median of several launches.
#
# Usage: bench/quit_compare.sh [--runs 5] [--counts "1 10 100 1000"] [--logged-in "1000"]
#                              [--menu] [--app PATH] [--bare PATH] [--peer PATH] [--csv FILE]
#   --menu   also quits the application by its menu key (Ctrl+Q on the front note): the same
#            QCoreApplication::quit() as SIGTERM, so it only checks that the two cost the same.
# Runs in its own Xvfb with openbox and a throw-away keyring; build first (scripts/build).
#
# How it measures (start-up as in startup_compare.sh):
# - Mapping is seen by one `xev -root -event substructure`: the N-th MapNotify after a launch is the
#   moment all N windows are viewable. Then the program must go quiet (its process CPU clock moving
#   less than 2 ms in 250 ms), so the quit is not billed for start-up work still running; logged in,
#   that includes the launch pull and the push it may bring.
# - Quit: SIGTERM, then wait4() on the child; the wall time between the two, and the CPU of the quit
#   as the child's total CPU from wait4's rusage less its CPU clock just before the signal.
# - The notes are those of a returning user: the note file as the application wrote it at the quit of
#   the warm-up launch, so a quit with nothing changed writes nothing, as it does for a real user.
# - Logged out, every launch gets a fresh HOME/XDG_* folder. Logged in, one home per N is kept across
#   that N's launches: a returning user whose sync ledger is already there. Launches alternate
#   app/bare after one unrecorded warm-up of each.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/pin_cores.sh" "$@"

if [ -z "${ZR_BENCH_IN_X11:-}" ]; then
  export ZR_BENCH_IN_X11=1
  exec "$root/tests/support/x11_session.sh" "$0" "$@"
fi
if [ -z "${ZR_IN_KEYRING:-}" ]; then
  export ZR_IN_KEYRING=1 # the keyring session brings the session bus too
  exec "$root/tests/support/keyring_session.sh" "$0" "$@"
fi

runs=5 counts="1 10 100 1000" logged_in="1000" menu=0 csv=""
app=$root/build/zovidarodode bare=$root/build/bench/bare_notes peer=$root/build/tests/zovida_sync_peer
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --counts) counts=$2; shift 2 ;;
    --logged-in) logged_in=$2; shift 2 ;;
    --menu) menu=1; shift ;;
    --app) app=$2; shift 2 ;;
    --bare) bare=$2; shift 2 ;;
    --peer) peer=$2; shift 2 ;;
    --csv) csv=$2; shift 2 ;;
    *) echo "quit_compare: unknown argument $1" >&2; exit 2 ;;
  esac
done
for p in "$app" "$bare" "$peer"; do
  [ -x "$p" ] || { echo "quit_compare: $p is missing; run scripts/build" >&2; exit 1; }
done

exec python3 - "$app" "$bare" "$peer" "$runs" "$counts" "$logged_in" "$menu" "$csv" <<'PY'
import json, os, shutil, signal, statistics, subprocess, sys, tempfile, threading, time

app, bare, peer, runs, counts, logged_in, menu, csv_path = sys.argv[1:9]
runs = int(runs)
counts = [int(c) for c in counts.split()]
logged_in = [int(c) for c in logged_in.split()]
menu = menu == "1"

maps, maps_cv = [], threading.Condition()
xev = subprocess.Popen(["stdbuf", "-oL", "xev", "-root", "-event", "substructure"],
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, bufsize=0)
def listen():
    for line in xev.stdout:
        if line.startswith(b"MapNotify event"):
            with maps_cv:
                maps.append(time.monotonic_ns())
                maps_cv.notify_all()
threading.Thread(target=listen, daemon=True).start()
time.sleep(0.5)

base_env = dict(os.environ)
for svc in ["MEMO", "CLOUD", "FEED", "APP", "AI", "VESK", "IDP", "TR", "REMOTE", "VILLAGE"]:
    base_env[f"LUMORA_{svc}_BASE"] = "http://127.0.0.1:9"

# The fake memo cloud and a session for it in the keyring, under the service the logged-in runs use.
cloud = subprocess.Popen([peer, "cloud"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
port, token = cloud.stdout.readline().split()
KC_IN, KC_OUT = "org.lumora.memo.bench.quit", "org.lumora.memo.bench.nobody"
subprocess.run([peer, "seed", token], check=True, env=dict(base_env, LUMORA_KC_SERVICE=KC_IN))

def notes_json(n, screen_h=1000):
    out = []
    for i in range(n):
        col, row, layer = i % 6, (i // 6) % 4, (i // 24) % 40
        x, top = 20 + col * 260 + layer * 8, 20 + row * 240 + layer * 8
        out.append({"id": f"N{i:04d}", "text": f"메모 {i + 1}\n오늘 할 일: 우유 사기, 운동하기, 책 읽기",
                    "r": 1, "g": 0.96, "b": 0.62, "a": 1, "displayUUID": "nowhere",
                    "offsetX": x, "offsetY": screen_h - top - 200, "width": 240, "height": 200,
                    "updatedAt": 1000 + i})
    return json.dumps(out, ensure_ascii=False)

templates = {}  # N: the note file as the application itself last wrote it

def make_home(n):
    home = tempfile.mkdtemp(prefix="zr-quit-")
    os.makedirs(f"{home}/run", mode=0o700)
    os.makedirs(f"{home}/data/ZovidaRodode")
    with open(f"{home}/data/ZovidaRodode/notes.json", "w") as f:
        f.write(templates.get(n) or notes_json(n))
    os.makedirs(f"{home}/config/ZovidaRodode")
    with open(f"{home}/config/ZovidaRodode/ZovidaRodode.conf", "w") as f:
        f.write("[General]\nlumora.sticker.onboarded=true\n")
    return home

def cpu_ns(pid):
    return time.clock_gettime_ns(((~pid) << 3) | 2)  # the process's CPU clock, ended threads included

def wait_quiet(pid, limit=120):
    last, end = cpu_ns(pid), time.monotonic() + limit
    while time.monotonic() < end:
        time.sleep(0.25)
        now = cpu_ns(pid)
        if now - last < 2_000_000:
            return
        last = now
    sys.exit(f"quit_compare: process {pid} did not go quiet in {limit} s")

def launch(kind, n, home=None):
    """kind: app, app-in (logged in), app-menu, app-in-menu, bare. Returns the quit's figures."""
    own_home = home is None
    home = home or make_home(n)
    env = dict(base_env, HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CONFIG_HOME=f"{home}/config",
               XDG_CACHE_HOME=f"{home}/cache", XDG_RUNTIME_DIR=f"{home}/run",
               LUMORA_KC_SERVICE=KC_IN if kind.startswith("app-in") else KC_OUT)
    if kind.startswith("app-in"):
        env["LUMORA_MEMO_BASE"] = f"http://127.0.0.1:{port}/memo"
        env["LUMORA_IDP_BASE"] = f"http://127.0.0.1:{port}/idp"
    argv = [bare, str(n)] if kind == "bare" else [app]
    windows = n if kind == "bare" else n + 1  # the notes and the log-in sticker
    log = open(f"{home}/{kind}.log", "wb")
    with maps_cv:
        seen = len(maps)
    p = subprocess.Popen(argv, env=env, stdout=log, stderr=log)
    with maps_cv:
        maps_cv.wait_for(lambda: len(maps) >= seen + windows or p.poll() is not None, timeout=180)
        shown = len(maps) - seen
    if shown < windows:
        p.kill(); p.wait()
        sys.exit(f"quit_compare: {kind} showed {shown} of {windows} windows; log in {home}/{kind}.log")
    wait_quiet(p.pid)
    cpu0 = cpu_ns(p.pid)
    t0 = time.monotonic_ns()
    if kind.endswith("-menu"):
        subprocess.run(["xdotool", "key", "ctrl+q"], check=True)
    else:
        p.send_signal(signal.SIGTERM)
    _, status, usage = os.wait4(p.pid, 0)
    t1 = time.monotonic_ns()
    p.returncode = os.waitstatus_to_exitcode(status)
    log.close()
    if p.returncode != 0:
        sys.exit(f"quit_compare: {kind} exited with {p.returncode}; log in {home}/{kind}.log")
    if own_home:
        if kind == "app" and n not in templates:
            with open(f"{home}/data/ZovidaRodode/notes.json") as f:
                templates[n] = f.read()
        shutil.rmtree(home, ignore_errors=True)
    time.sleep(0.3)  # let openbox drop the frames before the next launch
    return {"quit_ms": (t1 - t0) / 1e6,
            "quit_cpu_ms": (usage.ru_utime + usage.ru_stime) * 1e3 - cpu0 / 1e6}

plan = [(n, ["app", "bare"] + (["app-menu"] if menu else [])) for n in counts]
plan += [(n, ["app-in", "bare"] + (["app-in-menu"] if menu else [])) for n in logged_in]
results, csv_rows = {}, []
for i, (n, kinds) in enumerate(plan):
    homes = {k: make_home(n) for k in kinds if k.startswith("app-in")}  # kept across launches
    for k in kinds:
        launch(k, n, homes.get(k))
    for r in range(runs):
        for k in (kinds if r % 2 == 0 else list(reversed(kinds))):
            row = launch(k, n, homes.get(k))
            results.setdefault((i, k), []).append(row)
            csv_rows.append([n, k, r, f"{row['quit_ms']:.3f}", f"{row['quit_cpu_ms']:.3f}"])
        print(f"N={n} {'/'.join(kinds)} run {r + 1}/{runs} done", file=sys.stderr, flush=True)
    for h in homes.values():
        shutil.rmtree(h, ignore_errors=True)
cloud.terminate()
xev.terminate()

if csv_path:
    with open(csv_path, "w") as f:
        f.write("n,program,run,quit_ms,quit_cpu_ms\n")
        for row in csv_rows:
            f.write(",".join(map(str, row)) + "\n")

def med(key, m):
    return statistics.median(r[m] for r in results[key])

print(f"\nQuit, medians of {runs} launches (Xvfb + openbox): SIGTERM to process exit, and its CPU.")
print("| N | session | app (ms) | bare (ms) | app/bare | app CPU (ms) | bare CPU (ms) | target |")
print("|---|---|---|---|---|---|---|---|")
for i, (n, kinds) in enumerate(plan):
    for k in kinds:
        if k == "bare":
            continue
        session = ("logged in" if k.startswith("app-in") else "logged out") + \
            (" (Ctrl+Q)" if k.endswith("-menu") else "")
        a, b = med((i, k), "quit_ms"), med((i, "bare"), "quit_ms")
        ratio = a / b if b else float("inf")
        flag = "" if ratio <= 1.5 else " **over**"
        print(f"| {n} | {session} | {a:.1f} | {b:.1f} | {ratio:.2f}{flag} | "
              f"{med((i, k), 'quit_cpu_ms'):.1f} | {med((i, 'bare'), 'quit_cpu_ms'):.1f} | 1.50 |")
PY
