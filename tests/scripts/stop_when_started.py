#!/usr/bin/env python3
"""Stops (SIGSTOP) the first process whose command line is exactly PATH as soon as it appears, the
way a slow machine would hold it at its start; prints its id. Usage: stop_when_started.py PATH SECONDS"""
import os
import signal
import sys
import time

path, limit = sys.argv[1].encode(), time.monotonic() + float(sys.argv[2])
while time.monotonic() < limit:
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                if f.read().rstrip(b"\0") != path:
                    continue
            os.kill(int(pid), signal.SIGSTOP)
        except OSError:
            continue
        print(pid, flush=True)
        sys.exit(0)
    time.sleep(0.002)
sys.exit(1)
