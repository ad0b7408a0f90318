#!/usr/bin/env bash
# The import of a known_hosts of 1,000,000 lines (250,000 hosts, each named on four lines) into
# a new vault, in the torvane program itself: the Known hosts page's "Import known_hosts"
# clicked, then Ctrl+2 and Ctrl+6 sent in turn while the import runs (Databases, then Known
# hosts again), each through X (XTest, from one long-lived probe, bench/common/x_probe.cpp) to
# its answer on the screen (Damage). The import is timed from the click to the vault file's
# save; the program's peak resident memory (VmHWM) and the CPU time of its UI thread and of its
# busiest other thread are read from /proc at the end. No other program imports into this
# vault, so there is no peer: the goal is that the window answers every page key within 1 s
# while the import runs.
#   BUILD_DIR=build bench/known-hosts-import/run.sh
# Env: KNOWN_HOSTS_BENCH_LINES (default 1000000), KNOWN_HOSTS_BENCH_HOSTS (default 250000),
# KNOWN_HOSTS_BENCH_KEYS (page keys after the click, default 200: enough to run past the
# import's end, into the Known hosts page of its 250,000 rows), KNOWN_HOSTS_BENCH_REPEAT
# (rounds, each on a new vault, default 3), KNOWN_HOSTS_BENCH_DISPLAY (X display number,
# default from TEST_PORT_BASE), KNOWN_HOSTS_BENCH_BIN (the torvane binary; default the build's).
set -euo pipefail
# shellcheck source=../common/xvfb.sh
source "$(dirname "$0")/../common/xvfb.sh"
# shellcheck source=../common/torvane_window.sh
source "$(dirname "$0")/../common/torvane_window.sh"
tv_bench_name="known-hosts-import bench"
build=$(cd "${BUILD_DIR:-build}" && pwd)
helpers=$build/bench/helpers torvane_bin=${KNOWN_HOSTS_BENCH_BIN:-$build/torvane/torvane}
lines=${KNOWN_HOSTS_BENCH_LINES:-1000000}
hosts=${KNOWN_HOSTS_BENCH_HOSTS:-250000}
keys=${KNOWN_HOSTS_BENCH_KEYS:-200}
repeat=${KNOWN_HOSTS_BENCH_REPEAT:-3}
num=${KNOWN_HOSTS_BENCH_DISPLAY:-$(( ${TEST_PORT_BASE:-47000} / 1000 + 125 ))}
goal_ms=1000
for tool in Xvfb xdotool xdpyinfo; do
  command -v "$tool" >/dev/null || { echo "known-hosts-import bench: $tool is missing (scripts/install-deps --test)"; exit 1; }
done
for bin in "$torvane_bin" "$helpers/x_probe"; do
  [[ -x "$bin" ]] || { echo "known-hosts-import bench: $bin is not built (cmake --build build --target torvane_benchmarks)"; exit 1; }
done

work=$(mktemp -d)
xvfb_pid='' watch_pid=''
cleanup() {
  [[ -n "$watch_pid" ]] && kill "$watch_pid" 2>/dev/null || true
  [[ -n "$torvane_pid" ]] && kill "$torvane_pid" 2>/dev/null && wait "$torvane_pid" 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
load() { cut -d' ' -f1-3 /proc/loadavg; }
quantile() { sort -g | awk -v q="$1" '{a[NR]=$1} END {if (!NR) {print "fail"; exit} i=int(NR*q+0.999); if (i<1) i=1; printf "%.1f", a[i]}'; }
now_ms() { date +%s%3N; }
# CPU seconds (user and system) of a thread of the program: its /proc stat's fields 14 and 15.
thread_cpu() { awk -v hz="$(getconf CLK_TCK)" '{sub(/.*\) /, ""); printf "%.2f", ($12 + $13) / hz}' "$1"; }

start_xvfb "known-hosts-import bench" "$num" 1400x900x24 "$work"
home=$work/home
mkdir -p "$home/.ssh"
awk -v n="$lines" -v h="$hosts" 'BEGIN { for (i = 0; i < n; i++)
  printf "host-%d.example.net ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9ok%08x\n", i % h, i }' \
  >"$home/.ssh/known_hosts"
password="correct horse battery"
sequence=()
for _ in $(seq 1 $(( keys / 2 ))); do sequence+=(ctrl+2 ctrl+6); done
echo "known-hosts-import: $lines lines, $hosts hosts ($(stat -c %s "$home/.ssh/known_hosts") bytes) imported into a new vault; ${#sequence[@]} page keys from the click on, $repeat rounds, display :$num"
echo "binary: $torvane_bin"
echo "load before: $(load) on $(nproc) cores"
: >"$work/all.txt"
for r in $(seq 1 "$repeat"); do
  rm -rf "$home/data"
  tv_start "$home" '{"window_width": 1180, "window_height": 740, "window_theme": "dark", "ui_scale_percent": 100}'
  tv_new_vault "$password"
  vault=$home/data/profiles/Personal.torvane
  until_ok 30 test -f "$vault" || tv_fail "the vault was not made"
  sleep 1
  xdotool windowfocus --sync "$tv_win"
  xdotool key ctrl+6
  sleep 0.5
  mtime() { stat -c %.3Y "$vault"; }
  saved_before=$(mtime)
  ( while [[ "$(mtime)" == "$saved_before" ]]; do sleep 0.01; done; now_ms >"$work/saved" ) &
  watch_pid=$!
  clicked=$(now_ms)
  # The page's import button in the 1180 by 740 window.
  xdotool mousemove --window "$tv_win" 290 66 click 1
  read -r wx wy ww wh < <(tv_geometry)
  # shellcheck disable=SC2086
  "$helpers/x_probe" keys "$wx" $(( wy + 40 )) $(( wx + ww - 1 )) $(( wy + wh - 40 )) 20 "${sequence[@]}" >"$work/r$r.txt" 2>>"$work/probe.log" || tv_fail "the probe failed: $(tail -3 "$work/probe.log")"
  wait "$watch_pid" || true
  watch_pid=''
  saved=$(cat "$work/saved" 2>/dev/null || echo "$clicked")
  cat "$work/r$r.txt" >>"$work/all.txt"
  hwm=$(awk '/^VmHWM/ {printf "%.0f MiB", $2 / 1024}' "/proc/$torvane_pid/status")
  ui=$(thread_cpu "/proc/$torvane_pid/task/$torvane_pid/stat")
  busiest=$(for t in /proc/$torvane_pid/task/*; do [[ "${t##*/}" == "$torvane_pid" ]] && continue; printf '%s %s\n' "$(thread_cpu "$t/stat")" "$(cat "$t/comm")"; done | sort -g | tail -1)
  printf 'round %s: import saved %s ms after the click; page keys p50 %s ms, max %s ms; peak RSS %s; CPU s: UI thread %s, busiest other %s\n' "$r" \
    "$(( saved - clicked ))" "$(quantile 0.5 <"$work/r$r.txt")" "$(quantile 1 <"$work/r$r.txt")" "$hwm" "$ui" "$busiest"
  kill "$torvane_pid" 2>/dev/null && wait "$torvane_pid" 2>/dev/null || true
  torvane_pid=''
done
p50=$(quantile 0.5 <"$work/all.txt") p95=$(quantile 0.95 <"$work/all.txt") max=$(quantile 1 <"$work/all.txt")
printf 'page key to its answer while the import runs: p50 %s ms, p95 %s ms, max %s ms; goal max <= %s ms: %s\n' \
  "$p50" "$p95" "$max" "$goal_ms" "$(goal_verdict "$max" "$goal_ms")"
echo "load after: $(load)"
