#!/usr/bin/env bash
# Start-up cost of the application against bare_notes, the plain Qt program showing the same notes.
# For N notes it measures, per launch: the wall time until all N windows are mapped, the CPU time the
# process used by then and after a short settle, and its resident memory (RSS and PSS) after the
# settle. Each figure is the median of several launches; app/bare is the ratio of the medians.
#
# Usage: bench/startup_compare.sh [--runs 5] [--counts "1 10 100"] [--settle 1.0]
#                                 [--app PATH] [--bare PATH] [--xpad PATH|none] [--variants] [--csv FILE]
#                                 [--app2 PATH] [--no-desktops]
#   --variants  also measures bare_notes with each of its --translucent, --stylesheet, --icons
#               options and with all three, to price what the note window does beyond the minimum.
#   --xpad      xpad, another sticky-note program (GTK), is a second yardstick when it is installed
#               (scripts/setup --bench); "none" leaves it out.
#   --no-desktops  notes as a first launch reads them, without their desktops; by default each note
#               carries the desktop a previous run recorded (spaceID 1, order index 0: the first
#               desktop), as every launch but the first finds them, and bare_notes puts each window
#               on that desktop itself (--desktop 0).
#   --app2      a second build of the application (a change against the build before it), launched
#               alternately with the others in the same run; prints app2/app per launch pair, which
#               is steadier than comparing the medians of two runs on a busy machine.
# Runs in its own Xvfb with openbox (tests/support/x11_session.sh); build first (scripts/build).
#
# How it measures, and why that way:
# - Mapping is seen, not polled: one `xev -root -event substructure` follows the root window for the
#   whole session and each MapNotify is stamped when it arrives. Openbox reparents every client into
#   a frame and maps the frame once the client is mapped, so the N-th MapNotify after a launch is the
#   moment all N notes became viewable. Polling with xdotool would cost hundreds of X round trips per
#   look at 100 windows and slow the single-threaded X server the programs are talking to.
# - CPU is the process's own CPU clock (clock_gettime on the clock of that pid, nanoseconds, every
#   thread the process ever ran, also those that already ended) read at that moment; utime+stime from
#   /proc/PID/stat (10 ms ticks, also whole-process) is kept in the CSV as a cross-check.
# - Memory is read after the settle: VmRSS from /proc/PID/status, Pss from /proc/PID/smaps_rollup.
#   The programs run one at a time, so PSS is not split with a sibling.
# - Every launch gets a fresh HOME/XDG_* folder; launches alternate app/bare(/xpad), and one unrecorded
#   warm-up launch of each comes first so the page cache and font caches are equally warm for all.
# - The application starts as a returning user, logged out: onboarded, with the settings its warm-up
#   launch left behind (as a previous run would), so it opens the notes and the log-in sticker;
#   bare_notes shows the sticker's text in a window of its own beside the same notes (--sticker).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/pin_cores.sh" "$@"

if [ -z "${ZR_BENCH_IN_X11:-}" ]; then
  export ZR_BENCH_IN_X11=1
  # A session bus, as on a desktop: without one libdbus would autolaunch a daemon per X display.
  exec "$root/tests/support/x11_session.sh" dbus-run-session -- "$0" "$@"
fi

runs=5 counts="1 10 100" settle=1.0 variants=0 csv="" app2="" desktops=1
app=$root/build/zovidarodode bare=$root/build/bench/bare_notes xpad=$(command -v xpad || true)
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --counts) counts=$2; shift 2 ;;
    --settle) settle=$2; shift 2 ;;
    --app) app=$2; shift 2 ;;
    --app2) app2=$2; shift 2 ;;
    --bare) bare=$2; shift 2 ;;
    --xpad) xpad=$2; shift 2 ;;
    --variants) variants=1; shift ;;
    --csv) csv=$2; shift 2 ;;
    --no-desktops) desktops=0; shift ;;
    *) echo "startup_compare: unknown argument $1" >&2; exit 2 ;;
  esac
done
for p in "$app" "$bare"; do
  [ -x "$p" ] || { echo "startup_compare: $p is missing; run scripts/build" >&2; exit 1; }
done

[ "$xpad" = none ] && xpad=""
exec python3 - "$app" "$bare" "$runs" "$counts" "$settle" "$variants" "$csv" "$xpad" "$app2" "$desktops" <<'PY'
import json, os, shutil, signal, statistics, subprocess, sys, tempfile, threading, time

app, bare, runs, counts, settle, variants, csv_path, xpad, app2, desktops = sys.argv[1:11]
desktops = desktops == "1"
runs, settle = int(runs), float(settle)
counts = [int(c) for c in counts.split()]
CLK = os.sysconf("SC_CLK_TCK")

# One listener for the whole session: every MapNotify on the root window, stamped on arrival.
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
time.sleep(0.5)  # xev has selected its events by now

def note_text(i):
    return f"메모 {i + 1}\n오늘 할 일: 우유 사기, 운동하기, 책 읽기\n다람쥐 헌 쳇바퀴에 타고파"

def notes_json(n, screen_h=1000):
    # The grid bare_notes uses, in the note file's y-up offsets from the primary screen's lower left.
    out = []
    for i in range(n):
        col, row, layer = i % 6, (i // 6) % 4, i // 24
        x, top = 20 + col * 260 + layer * 8, 20 + row * 240 + layer * 8
        note = {"id": f"N{i:03d}", "text": note_text(i), "r": 1, "g": 0.96, "b": 0.62, "a": 1,
                "displayUUID": "nowhere", "offsetX": x, "offsetY": screen_h - top - 200,
                "width": 240, "height": 200}
        if desktops:
            note.update(spaceID=1, spaceOrderIndex=0)
        out.append(note)
    return json.dumps(out, ensure_ascii=False)

def xpad_notes(n, folder):
    # xpad keeps one info file (geometry, colours) and one content file per note.
    os.makedirs(folder)
    for i in range(n):
        col, row, layer = i % 6, (i // 6) % 4, i // 24
        x, y = 20 + col * 260 + layer * 8, 20 + row * 240 + layer * 8
        with open(f"{folder}/info-N{i:05d}", "w") as f:
            f.write(f"width 240\nheight 200\nx {x}\ny {y}\nfollow_font 1\nfollow_color 1\nsticky 0\n"
                    f"hidden 0\nback rgb(255,245,158)\ntext rgb(0,0,0)\nfontname Sans 10\n"
                    f"content content-N{i:05d}\n")
        with open(f"{folder}/content-N{i:05d}", "w") as f:
            f.write(note_text(i))

# What a previous run of the application left in its settings, per N (taken after the warm-up).
returning_settings = {}

def cpu_ns(pid):
    # The process-wide CPU clock of another process (the kernel's encoding of clock_getcpuclockid):
    # summing live threads' schedstat would miss the threads that already ended.
    return time.clock_gettime_ns(((~pid) << 3) | 2)

def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime, stime

def memory_kb(pid):
    rss = pss = 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith("Pss:"):
                pss = int(line.split()[1])
    return rss, pss

def session_wm():
    # This session's openbox: the one talking to our display (other sessions may run their own).
    for pid in subprocess.run(["pgrep", "-x", "openbox"], capture_output=True, text=True).stdout.split():
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if f"DISPLAY={os.environ['DISPLAY']}".encode() in f.read().split(b"\0"):
                    return int(pid)
        except OSError:
            pass
    return None
wm = session_wm()

def visible_windows(pid):
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                       capture_output=True, text=True)
    return len(r.stdout.split())

def launch(kind, argv, n):
    home = tempfile.mkdtemp(prefix="zr-bench-")
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CONFIG_HOME=f"{home}/config",
               XDG_CACHE_HOME=f"{home}/cache", XDG_RUNTIME_DIR=f"{home}/run")
    # Nothing leaves the machine: every service points where nothing listens.
    for svc in ["MEMO", "CLOUD", "FEED", "APP", "AI", "VESK", "IDP", "TR", "REMOTE", "VILLAGE"]:
        env[f"LUMORA_{svc}_BASE"] = "http://127.0.0.1:9"
    os.makedirs(f"{home}/run", mode=0o700)
    # A returning user, logged out: the notes and the log-in sticker the application opens beside them.
    windows = n
    conf = f"{home}/config/ZovidaRodode/ZovidaRodode.conf"
    if kind.startswith("app"):
        os.makedirs(f"{home}/data/ZovidaRodode")
        with open(f"{home}/data/ZovidaRodode/notes.json", "w") as f:
            f.write(notes_json(n))
        os.makedirs(f"{home}/config/ZovidaRodode")
        with open(conf, "w") as f:
            f.write(returning_settings.get(n, "[General]\nlumora.sticker.onboarded=true\n"))
        windows = n + 1
    elif kind == "xpad":
        xpad_notes(n, f"{home}/config/xpad")
    if "--sticker" in argv:
        windows = n + 1
    log = open(f"{home}/log", "wb")
    with maps_cv:
        seen = len(maps)
    wm0 = cpu_ns(wm) if wm else 0
    t0 = time.monotonic_ns()
    p = subprocess.Popen(argv, env=env, stdout=log, stderr=log)
    with maps_cv:
        ok = maps_cv.wait_for(lambda: len(maps) >= seen + windows or p.poll() is not None,
                              timeout=max(60, n * 0.2))
        mapped_at = maps[seen + windows - 1] if len(maps) >= seen + windows else None
    if not ok or mapped_at is None:
        p.kill(); p.wait()
        sys.exit(f"startup_compare: {kind} showed {len(maps) - seen} of {windows} windows; log in {home}/log")
    row = {"map_ms": (mapped_at - t0) / 1e6, "cpu_map_ms": cpu_ns(p.pid) / 1e6,
           "ticks_map_ms": cpu_ticks(p.pid) * 1000 / CLK}
    time.sleep(settle)
    row["cpu_settle_ms"] = cpu_ns(p.pid) / 1e6
    row["wm_cpu_ms"] = (cpu_ns(wm) - wm0) / 1e6 if wm else 0.0
    row["ticks_settle_ms"] = cpu_ticks(p.pid) * 1000 / CLK
    row["rss_kb"], row["pss_kb"] = memory_kb(p.pid)
    shown = visible_windows(p.pid)
    if shown != windows:
        sys.exit(f"startup_compare: {kind} has {shown} visible windows, expected {windows}")
    t_quit = time.monotonic_ns()
    p.send_signal(signal.SIGTERM)
    rc = p.wait(timeout=30)
    row["quit_ms"] = (time.monotonic_ns() - t_quit) / 1e6
    log.close()
    if kind.startswith("app") and n not in returning_settings:
        with open(conf) as f:
            returning_settings[n] = f.read()
    if rc != 0 and kind != "xpad":  # xpad's status on SIGTERM is its own affair
        sys.exit(f"startup_compare: {kind} exited with {rc} on SIGTERM; log in {home}/log")
    shutil.rmtree(home, ignore_errors=True)
    time.sleep(0.3)  # let openbox drop the frames before the next launch
    return row

# The application is logged out and shows the log-in sticker beside the notes: the floor shows its text
# in a window of its own too, so both draw the same windows.
on_desktop = ["--desktop", "0"] if desktops else []
programs = [("app", lambda n: [app]), ("bare", lambda n: [bare, str(n), "--sticker"] + on_desktop)]
if app2:
    programs.insert(1, ("app2", lambda n: [app2]))
if xpad:
    programs.append(("xpad", lambda n: [xpad]))
if variants == "1":
    for opt in ["--translucent", "--stylesheet", "--icons"]:
        programs.append((f"bare{opt}", lambda n, o=opt: [bare, str(n), "--sticker", o] + on_desktop))
    programs.append(("bare+all", lambda n: [bare, str(n), "--sticker", "--translucent", "--stylesheet", "--icons"]
                     + on_desktop))

metrics = ["map_ms", "cpu_map_ms", "cpu_settle_ms", "wm_cpu_ms", "rss_kb", "pss_kb", "quit_ms", "ticks_map_ms",
           "ticks_settle_ms"]
targets = {"map_ms": 1.15, "cpu_map_ms": 1.15, "cpu_settle_ms": 1.15, "wm_cpu_ms": 1.15, "rss_kb": 1.25,
           "pss_kb": 1.25, "quit_ms": 1.5}
results = {}
csv_rows = []
for n in counts:
    for kind, argv in programs:  # warm-up, not recorded
        launch(kind, argv(n), n)
    for r in range(runs):
        order = programs if r % 2 == 0 else list(reversed(programs))
        for kind, argv in order:
            row = launch(kind, argv(n), n)
            results.setdefault((n, kind), []).append(row)
            csv_rows.append([n, kind, r] + [f"{row[m]:.3f}" for m in metrics])
        print(f"N={n} run {r + 1}/{runs} done", file=sys.stderr, flush=True)

if csv_path:
    with open(csv_path, "w") as f:
        f.write(",".join(["n", "program", "run"] + metrics) + "\n")
        for row in csv_rows:
            f.write(",".join(map(str, row)) + "\n")

def med(n, kind, m):
    return statistics.median(r[m] for r in results[(n, kind)])

print(f"\nMedians of {runs} launches (Xvfb + openbox, settle {settle} s). CPU: the process CPU clock. "
      f"Notes {'with' if desktops else 'without'} their desktops.")
if xpad:
    print("| N | metric | app | bare | xpad | app/bare | app/xpad | target |")
    print("|---|---|---|---|---|---|---|---|")
else:
    print("| N | metric | app | bare | app/bare | target |")
    print("|---|---|---|---|---|---|")
labels = {"map_ms": "all mapped (ms)", "cpu_map_ms": "CPU at mapped (ms)",
          "cpu_settle_ms": "CPU after settle (ms)", "wm_cpu_ms": "window manager CPU to the settle (ms)",
          "rss_kb": "RSS (MiB)", "pss_kb": "PSS (MiB)",
          "quit_ms": "SIGTERM to exit (ms)"}
for n in counts:
    for m, label in labels.items():
        a, b = med(n, "app", m), med(n, "bare", m)
        scale = 1024 if m.endswith("_kb") else 1
        ratio = a / b if b else float("inf")
        flag = "" if ratio <= targets[m] else " **over**"
        if xpad:
            x = med(n, "xpad", m)
            print(f"| {n} | {label} | {a / scale:.1f} | {b / scale:.1f} | {x / scale:.1f} | {ratio:.2f}{flag} "
                  f"| {a / x if x else float('inf'):.2f} | {targets[m]:.2f} |")
        else:
            print(f"| {n} | {label} | {a / scale:.1f} | {b / scale:.1f} | {ratio:.2f}{flag} | {targets[m]:.2f} |")
if app2:
    print(f"\napp2 ({app2}) against app, per launch pair: median ratio, mean ± standard error")
    print("| N | metric | app2/app median | mean ± se | app/bare | app2/bare |")
    print("|---|---|---|---|---|---|")
    for n in counts:
        for m, label in labels.items():
            pairs = [b2[m] / a[m] for a, b2 in zip(results[(n, "app")], results[(n, "app2")]) if a[m]]
            se = statistics.stdev(pairs) / len(pairs) ** 0.5 if len(pairs) > 1 else 0.0
            b = med(n, "bare", m)
            print(f"| {n} | {label} | {statistics.median(pairs):.3f} | {statistics.mean(pairs):.3f} ± {se:.3f} "
                  f"| {med(n, 'app', m) / b:.2f} | {med(n, 'app2', m) / b:.2f} |")
if variants == "1":
    print("\nWhat the note window's habits cost in the bare program (medians; ratio to plain bare):")
    kinds = [k for k, _ in programs if k.startswith("bare")]
    print("| N | metric | " + " | ".join(kinds) + " |")
    print("|---|---|" + "---|" * len(kinds))
    for n in counts:
        for m, label in labels.items():
            scale = 1024 if m.endswith("_kb") else 1
            base = med(n, "bare", m)
            cells = [f"{med(n, k, m) / scale:.1f} ({med(n, k, m) / base:.2f})" for k in kinds]
            print(f"| {n} | {label} | " + " | ".join(cells) + " |")
xev.terminate()
PY
