#!/usr/bin/env bash
# Runs a command inside a private X server with an EWMH window manager (openbox, four desktops),
# or with none when ZR_X11_NO_WM is set.
# Usage: x11_session.sh COMMAND [ARGS...]   (DISPLAY is set for the command)
set -euo pipefail

work=$(mktemp -d)
cleanup() {
  [ -n "${bus_pid:-}" ] && kill "$bus_pid" 2>/dev/null || true
  [ -n "${wm_pid:-}" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "${x_pid:-}" ] && kill "$x_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display itself; when several sessions start at once one may lose the race for a
# number, so the start is retried. -noreset: the probe below is the server's first client, and a
# server that resets when it leaves can refuse the window manager that connects right then.
start_x() {
  : > "$work/displayfd"
  exec 3> "$work/displayfd"
  Xvfb -displayfd 3 -screen 0 "${ZR_X11_SCREEN:-1600x1000x24}" -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
  x_pid=$!
  exec 3>&-
  for _ in $(seq 200); do
    display=$(head -n1 "$work/displayfd" 2>/dev/null || true)
    if [ -n "$display" ] && xdpyinfo -display ":$display" >/dev/null 2>&1; then return 0; fi
    kill -0 "$x_pid" 2>/dev/null || break
    sleep 0.05
  done
  kill "$x_pid" 2>/dev/null || true
  wait "$x_pid" 2>/dev/null || true
  x_pid=
  return 1
}
display=
for attempt in 1 2 3; do
  start_x && break
  display=
done
if [ -z "$display" ]; then
  echo "x11_session: Xvfb did not start" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$display"

# The session has a session bus of its own, as a desktop has. Without one, libdbus starts a bus for
# the display the first time it is asked, and that bus runs on past the command; with the user's own,
# a test would reach the user's services.
dbus-daemon --session --fork --print-address=3 --print-pid=4 3>"$work/bus.address" 4>"$work/bus.pid"
bus_pid=$(cat "$work/bus.pid")
DBUS_SESSION_BUS_ADDRESS=$(cat "$work/bus.address")
export DBUS_SESSION_BUS_ADDRESS

mkdir -p "$work/openbox"
# With ZR_X11_PLAIN_ALT_CLICK set, the window manager binds only click-to-focus, so an Alt-click
# reaches the application (openbox's own default moves the window on Alt-drag and swallows it).
mouse=
if [ -n "${ZR_X11_PLAIN_ALT_CLICK:-}" ]; then
  mouse='<mouse><context name="Client"><mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind></context></mouse>'
fi
cat > "$work/openbox/rc.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <desktops><number>4</number><firstdesk>1</firstdesk></desktops>
  <focus><focusNew>yes</focusNew></focus>
  $mouse
</openbox_config>
XML
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
# The command runs with a mark in its environment that every process it starts inherits. A test ends
# what it started: a process still carrying the mark once the command has returned was left running
# (a helper under a subshell that was killed in its place, say), and keeps writing into folders the
# test removes. It is named, ended, and the session fails. The X server is still up then, so a client
# that would die with it cannot hide. A few seconds let daemons whose bus has gone exit by themselves.
run_command() {
  local status=0 left mark="ZR_X11_SESSION_MARK=$work"
  env "$mark" "$@" || status=$?
  for _ in $(seq 100); do
    left=$(grep -lzxF "$mark" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3 || true)
    [ -z "$left" ] && return "$status"
    sleep 0.1
  done
  for p in $left; do
    echo "x11_session: left running by the test: $p $(tr '\0' ' ' </proc/"$p"/cmdline 2>/dev/null)" >&2
    kill -9 "$p" 2>/dev/null || true
  done
  [ "$status" -ne 0 ] && return "$status"
  return 1
}

# With ZR_X11_NO_WM set, the session has no window manager at all.
if [ -n "${ZR_X11_NO_WM:-}" ]; then
  unset QT_QPA_PLATFORM
  export QT_QPA_PLATFORM=xcb
  run_command "$@"
  exit $?
fi
# A loaded machine can keep the window manager from its display for a moment: one more try then.
for attempt in 1 2; do
  openbox --config-file "$work/openbox/rc.xml" >"$work/openbox.log" 2>&1 &
  wm_pid=$!
  for _ in $(seq 200); do
    wm_running && break
    kill -0 "$wm_pid" 2>/dev/null || break
    sleep 0.05
  done
  wm_running && break
  kill "$wm_pid" 2>/dev/null || true
  sleep 0.5
done
if ! wm_running; then
  echo "x11_session: the window manager did not start" >&2
  cat "$work/openbox.log" >&2
  exit 1
fi

unset QT_QPA_PLATFORM
export QT_QPA_PLATFORM=xcb
run_command "$@"
