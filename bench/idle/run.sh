#!/usr/bin/env bash
# CPU an idle window costs: the torvane program left alone on its unlock screen (the password
# field's caret blinks) and on the vault frame with nothing focused (no caret), beside xterm idle
# on the same X server (Xvfb) when it is installed. For each, the CPU seconds (user + system,
# from /proc/<pid>/stat) and the voluntary context switches of all its threads (each one a wake)
# over IDLE_BENCH_SECONDS, and the CPU seconds per minute.
#   BUILD_DIR=build bench/idle/run.sh
# Env: IDLE_BENCH_SECONDS (default 10), IDLE_BENCH_DISPLAY (X display number, default from
# TEST_PORT_BASE).
set -euo pipefail
# shellcheck source=../common/xvfb.sh
source "$(dirname "$0")/../common/xvfb.sh"
build=$(cd "${BUILD_DIR:-build}" && pwd)
torvane=$build/torvane/torvane
seconds=${IDLE_BENCH_SECONDS:-10}
num=${IDLE_BENCH_DISPLAY:-$(( ${TEST_PORT_BASE:-47000} / 1000 + 130 ))}
for tool in Xvfb xdotool xdpyinfo; do
  command -v "$tool" >/dev/null || { echo "idle bench: $tool is missing (scripts/install-deps --test)"; exit 1; }
done
[[ -x "$torvane" ]] || { echo "idle bench: $torvane is not built"; exit 1; }

work=$(mktemp -d)
xvfb_pid= app_pid= xterm_pid=
cleanup() {
  [[ -n "$app_pid" ]] && kill "$app_pid" 2>/dev/null || true
  [[ -n "$xterm_pid" ]] && kill "$xterm_pid" 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
start_xvfb "idle bench" "$num" 1920x1280x24 "$work"

ticks=$(getconf CLK_TCK)
# cpu_ticks PID: user + system time of the whole process, in clock ticks.
cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }
# wakes PID: voluntary context switches summed over the process's threads.
wakes() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ { n += $2 } END { print n }'; }
# measure NAME PID: idles for the span and prints one line.
measure() {
  local name=$1 pid=$2 c0 c1 w0 w1
  c0=$(cpu_ticks "$pid") w0=$(wakes "$pid")
  sleep "$seconds"
  c1=$(cpu_ticks "$pid") w1=$(wakes "$pid")
  awk -v n="$name" -v c=$((c1 - c0)) -v t="$ticks" -v s="$seconds" -v w=$((w1 - w0)) 'BEGIN {
    printf "%-32s %8.3f s CPU in %d s  %8.3f s/min  %6d wakes\n", n, c / t, s, c / t * 60 / s, w }'
}
window_of() {
  local id=
  for _ in $(seq 1 100); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1) && [[ -n "$id" ]] && break
    sleep 0.1
  done
  echo "$id"
}

mkdir -p "$work/home" "$work/data"
echo '{"window_width": 1180, "window_height": 740, "touch_id_to_reveal": false}' >"$work/data/session.json"
HOME=$work/home TORVANE_DATA_DIR=$work/data QT_QPA_PLATFORM=xcb "$torvane" >"$work/torvane.log" 2>&1 &
app_pid=$!
window=$(window_of '^Torvane$')
[[ -n "$window" ]] || { echo "idle bench: the torvane window did not show"; cat "$work/torvane.log"; exit 1; }
sleep 2
echo "idle for $seconds s on DISPLAY $DISPLAY (load $(cut -d' ' -f1 /proc/loadavg))"
measure "torvane, unlock screen (caret)" "$app_pid"

# A new vault from the keyboard, then the pointer's click on the empty status strip takes the
# focus off the search field.
xdotool windowfocus --sync "$window"
xdotool type --delay 15 'idle-bench-password'; xdotool key Tab
xdotool type --delay 15 'idle-bench-password'; xdotool key Return
for _ in $(seq 1 200); do [[ -f "$work/data/profiles/Personal.torvane" ]] && break; sleep 0.1; done
[[ -f "$work/data/profiles/Personal.torvane" ]] || { echo "idle bench: the vault was not made"; exit 1; }
sleep 1
xdotool key Escape
sleep 2
measure "torvane, vault frame (no caret)" "$app_pid"

if command -v xterm >/dev/null; then
  # xterm_idle NAME ARGS...: one xterm left alone, then closed.
  xterm_idle() {
    local name=$1; shift
    xterm -geometry 80x24+0+0 -title idle-bench-xterm "$@" -e sh -c 'sleep 100000' 2>/dev/null &
    xterm_pid=$!
    [[ -n "$(window_of '^idle-bench-xterm$')" ]] || { echo "idle bench: xterm did not show"; exit 1; }
    sleep 2
    measure "$name" "$xterm_pid"
    kill "$xterm_pid"; wait "$xterm_pid" 2>/dev/null || true; xterm_pid=
  }
  xterm_idle "xterm (steady cursor)"
  xterm_idle "xterm (blinking cursor, -bc)" -bc
else
  echo "xterm is not installed: no peer figure"
fi
