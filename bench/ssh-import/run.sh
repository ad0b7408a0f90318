#!/usr/bin/env bash
# The import of an ssh config of 10,000 Host blocks (about 1.4 MB) into a new vault, in the
# torvane program itself: the New menu's "Import ~/.ssh/config" clicked, then keys typed into
# the Hosts search at a typist's pace while the import runs. Each key goes through X (XTest,
# from one long-lived probe, bench/common/x_probe.cpp) and its time runs until its echo (the
# first drawing the X server reports, Damage) or the last drawing of the list after it. The
# import itself is timed from the click to the vault file's save. No other program imports into
# this vault, so there is no peer: the goal is that the window answers every key within 100 ms
# while the import runs.
#   BUILD_DIR=build bench/ssh-import/run.sh
# Env: SSH_IMPORT_BENCH_BLOCKS (Host blocks, default 10000), SSH_IMPORT_BENCH_KEYS (keys after
# the click, default 42), SSH_IMPORT_BENCH_REPEAT (rounds, each on a new vault, default 3),
# SSH_IMPORT_BENCH_DISPLAY (X display number, default from TEST_PORT_BASE), SSH_IMPORT_BENCH_BIN
# (the torvane binary, e.g. an earlier build's; default the build's).
set -euo pipefail
# shellcheck source=../common/xvfb.sh
source "$(dirname "$0")/../common/xvfb.sh"
# shellcheck source=../common/torvane_window.sh
source "$(dirname "$0")/../common/torvane_window.sh"
tv_bench_name="ssh-import bench"
build=$(cd "${BUILD_DIR:-build}" && pwd)
helpers=$build/bench/helpers torvane_bin=${SSH_IMPORT_BENCH_BIN:-$build/torvane/torvane}
blocks=${SSH_IMPORT_BENCH_BLOCKS:-10000}
keys=${SSH_IMPORT_BENCH_KEYS:-42}
repeat=${SSH_IMPORT_BENCH_REPEAT:-3}
num=${SSH_IMPORT_BENCH_DISPLAY:-$(( ${TEST_PORT_BASE:-47000} / 1000 + 124 ))}
goal_ms=100
for tool in Xvfb xdotool xdpyinfo; do
  command -v "$tool" >/dev/null || { echo "ssh-import bench: $tool is missing (scripts/install-deps --test)"; exit 1; }
done
for bin in "$torvane_bin" "$helpers/x_probe"; do
  [[ -x "$bin" ]] || { echo "ssh-import bench: $bin is not built (cmake --build build --target torvane_benchmarks)"; exit 1; }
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

start_xvfb "ssh-import bench" "$num" 1400x900x24 "$work"
home=$work/home
mkdir -p "$home/.ssh"
awk -v n="$blocks" 'BEGIN { for (i = 0; i < n; i++)
  printf "Host host-%d\n  HostName 10.%d.%d.%d\n  User deploy\n  Port 22\n  ForwardAgent yes\n  ServerAliveInterval 30\n  IdentityFile ~/.ssh/id_%d\n",
    i, int(i / 65536) % 256, int(i / 256) % 256, i % 256, i }' >"$home/.ssh/config"
password="correct horse battery"
tv_search_keys "$keys"
echo "ssh-import: $blocks Host blocks ($(stat -c %s "$home/.ssh/config") bytes) imported into a new vault; ${#sequence[@]} search keys from the click on, $repeat rounds, display :$num"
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
  xdotool key ctrl+f
  sleep 0.3
  # The New menu's button and its import item in the 1180 by 740 window.
  xdotool mousemove --window "$tv_win" 402 146 click 1
  sleep 0.4
  mtime() { stat -c %.3Y "$vault"; }
  saved_before=$(mtime)
  ( while [[ "$(mtime)" == "$saved_before" ]]; do sleep 0.01; done; now_ms >"$work/saved" ) &
  watch_pid=$!
  clicked=$(now_ms)
  xdotool mousemove --window "$tv_win" 290 220 click 1
  read -r wx wy ww wh < <(tv_geometry)
  # shellcheck disable=SC2086
  "$helpers/x_probe" keys "$wx" $(( wy + 200 )) $(( wx + ww - 1 )) $(( wy + wh - 40 )) 20 "${sequence[@]}" >"$work/r$r.txt" 2>>"$work/probe.log" || tv_fail "the probe failed: $(tail -3 "$work/probe.log")"
  wait "$watch_pid" || true
  watch_pid=''
  saved=$(cat "$work/saved" 2>/dev/null || echo "$clicked")
  cat "$work/r$r.txt" >>"$work/all.txt"
  printf 'round %s: import saved %s ms after the click; keys p50 %s ms, max %s ms; the first six keys: %s\n' "$r" \
    "$(( saved - clicked ))" "$(quantile 0.5 <"$work/r$r.txt")" "$(quantile 1 <"$work/r$r.txt")" \
    "$(head -6 "$work/r$r.txt" | tr '\n' ' ')"
  kill "$torvane_pid" 2>/dev/null && wait "$torvane_pid" 2>/dev/null || true
  torvane_pid=''
done
p50=$(quantile 0.5 <"$work/all.txt") p95=$(quantile 0.95 <"$work/all.txt") max=$(quantile 1 <"$work/all.txt")
printf 'search key to its echo while the import runs: p50 %s ms, p95 %s ms, max %s ms; goal max <= %s ms: %s\n' \
  "$p50" "$p95" "$max" "$goal_ms" "$(goal_verdict "$max" "$goal_ms")"
echo "load after: $(load)"
