#!/usr/bin/env bash
# End-to-end throughput of the terminal view in a real window beside alacritty and xterm, in one
# run on one X server (Xvfb, no GPU: alacritty draws with Mesa's software OpenGL), at the same
# grid (200x60) and font (JetBrains Mono, 14.72 px = 11.04 pt). For each stream the figure is
# the time from the start of `cat` until the window shows the frame after the stream's last
# byte (see draw_probe.cpp). Also the view's frame times, repainting what changed against
# repainting the whole window in the same run: while the 200x60 grid scrolls at full speed, while
# the whole grid changes every frame, and under random writes.
#   BUILD_DIR=build bench/terminal-view/run.sh
# Env: TERMINAL_VIEW_BENCH_FRAMES_ONLY=1 (only the frame times, no peers), TERMINAL_VIEW_BENCH_MIB (stream size, default 4), TERMINAL_VIEW_BENCH_REPEAT (default 3,
# the median is shown, and the rounds of the frame times; a peer whose first run takes over 20 s runs once), TERMINAL_VIEW_BENCH_DISPLAY (X display number, default from
# TEST_PORT_BASE).
set -euo pipefail
# shellcheck source=../common/xvfb.sh
source "$(dirname "$0")/../common/xvfb.sh"
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${BUILD_DIR:-build}" && pwd)
bin=$build/bench/bin helpers=$build/bench/helpers
mib=${TERMINAL_VIEW_BENCH_MIB:-4}
repeat=${TERMINAL_VIEW_BENCH_REPEAT:-3}
cols=200 rows=60
font_pt=11.04
num=${TERMINAL_VIEW_BENCH_DISPLAY:-$(( ${TEST_PORT_BASE:-47000} / 1000 + 120 ))}
peers="alacritty xterm"
[[ "${TERMINAL_VIEW_BENCH_FRAMES_ONLY:-0}" == 1 ]] && peers=
for tool in Xvfb xdotool $peers; do
  command -v "$tool" >/dev/null || { echo "terminal-view bench: $tool is missing (scripts/install-deps --test)"; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
start_xvfb "terminal-view bench" "$num" 1920x1280x24 "$work"

python3 "$here/gen_streams.py" "$work" $((mib << 20)) $cols $rows
streams=(scrolling scrolling_filled_lines alt_screen_random_write colored_random_write unicode_random_write)

# The script every terminal runs: a green screen (its colour reset, so the stream starts with
# the default attributes), the start signal, the stream, a red screen.
script_for() {
  printf "printf '\\\\033[H\\\\033[48;2;0;255;0m\\\\033[2J\\\\033[0m'; read x < %s; cat %s; printf '\\\\033[H\\\\033[48;2;255;0;0m\\\\033[2J'; sleep 1" "$1" "$2"
}

# run_one TERMINAL STREAM [FRAMES_FILE [EXTRA_ARG]] -> seconds on stdout, or "fail"
run_one() {
  local term=$1 stream=$2 frames=${3:-/dev/null} extra=${4:-} fifo="$work/go.$RANDOM" pid
  mkfifo "$fifo"
  local script; script=$(script_for "$fifo" "$work/$stream")
  case $term in
    torvane) "$helpers/terminal_view_window" --columns $cols --rows $rows --frames "$frames" $extra -- "$script" \
               >"$work/term.log" 2>&1 & ;;
    alacritty) LIBGL_ALWAYS_SOFTWARE=1 alacritty --config-file /dev/null \
                 -o window.dimensions.columns=$cols -o window.dimensions.lines=$rows \
                 -o window.position.x=0 -o window.position.y=0 \
                 -o 'font.normal.family="JetBrains Mono"' -o font.size=$font_pt \
                 -e sh -c "$script" >"$work/term.log" 2>&1 & ;;
    xterm) xterm -geometry ${cols}x${rows}+0+0 -b 0 -fa 'JetBrains Mono' -fs $font_pt \
             -e sh -c "$script" >"$work/term.log" 2>&1 & ;;
  esac
  pid=$!
  local t
  if ! t=$("$helpers/terminal_view_draw_probe" 100 100 "$fifo" 600 2>>"$work/probe.log"); then t=fail; fi
  wait "$pid" 2>/dev/null || true
  rm -f "$fifo"
  echo "$t"
}

median() { printf '%s\n' "$@" | { grep -v fail || true; } | sort -g | awk '{a[NR]=$1} END {if (NR) print a[int((NR+1)/2)]; else print "fail"}'; }
ratio() { if [[ $1 == fail || $2 == fail ]]; then echo "-"; else echo "$1 $2" | awk '{printf "%.2f", $1 / $2}'; fi; }

if [[ "${TERMINAL_VIEW_BENCH_FRAMES_ONLY:-0}" != 1 ]]; then
echo "terminal-view end to end: ${mib} MiB per stream, ${cols}x${rows} grid, median of $repeat, display :$num"
printf '%-26s %10s %10s %10s %14s %12s\n' stream torvane_s alacritty_s xterm_s alacritty/torv xterm/torv
for s in "${streams[@]}"; do
  declare -a ours=() alac=() xt=()
  for i in $(seq 1 "$repeat"); do
    ours+=("$(run_one torvane "$s")")
    slow() { [[ $1 == fail ]] || awk -v t="$1" 'BEGIN {exit !(t > 20)}'; }
    if (( i == 1 )) || ! slow "${alac[0]}"; then alac+=("$(run_one alacritty "$s")"); fi
    if (( i == 1 )) || ! slow "${xt[0]}"; then xt+=("$(run_one xterm "$s")"); fi
  done
  o=$(median "${ours[@]}") a=$(median "${alac[@]}") x=$(median "${xt[@]}")
  printf '%-26s %10s %10s %10s %14s %12s\n' "$s" "$o" "$a" "$x" "$(ratio "$a" "$o")" "$(ratio "$x" "$o")"
done
[[ -s "$work/probe.log" ]] && { echo "probe messages:"; sort "$work/probe.log" | uniq -c; }

fi

# Frame times of the view, repainting what changed against repainting the whole window in the
# same run: the two modes take turns over $repeat rounds of each workload (the scrolling streams
# back to back: full speed scrolling, the whole grid changing every frame; then random writes
# over the screen). The percentiles are over the frames of all rounds; the range is the rounds'
# 95th percentiles; the load is the one-minute load average before and after the workload.
for _ in 1 2 3 4; do cat "$work/scrolling"; done > "$work/scrolling_x4"
for _ in 1 2 3 4; do cat "$work/scrolling_filled_lines"; done > "$work/scrolling_filled_lines_x4"
# percentiles FILE COLUMN -> "p50 p95 frames" in ms
percentiles() { awk -v c="$2" '{print $c}' "$1" | sort -g | awk '{a[NR]=$1} END {
  if (!NR) { print "0 0 0"; exit } printf "%.2f %.2f %d\n", a[int((NR + 1) / 2)] / 1000, a[int(NR * 0.95 + 0.5)] / 1000, NR }'; }
load() { cut -d' ' -f1 /proc/loadavg; }
echo "frame times: $repeat rounds a workload, damage and full repaint in turn (full: terminal_view_window --full-repaint)"
printf '%-26s %9s %9s %13s %9s %9s %13s %9s %7s %7s %11s\n' "frame times, 200x60 (ms)" damage_p50 damage_p95 \
  damage_p95s full_p50 full_p95 full_p95s build_p50 p50/full p95/full load
for w in scrolling_x4 scrolling_filled_lines_x4 alt_screen_random_write colored_random_write; do
  : >"$work/frames.damage.all"; : >"$work/frames.full.all"
  d_rounds=() f_rounds=()
  before=$(load)
  for i in $(seq 1 "$repeat"); do
    # The mode that goes first changes from round to round.
    for mode in $( (( i % 2 )) && echo "damage full" || echo "full damage"); do
      extra=; [[ $mode == full ]] && extra=--full-repaint
      run_one torvane "$w" "$work/frames.$mode" $extra >/dev/null
      cat "$work/frames.$mode" >>"$work/frames.$mode.all"
      read -r _ p95 _ < <(percentiles "$work/frames.$mode" 1)
      if [[ $mode == full ]]; then f_rounds+=("$p95"); else d_rounds+=("$p95"); fi
    done
  done
  range() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {printf "%s-%s", a[1], a[NR]}'; }
  read -r d50 d95 dn < <(percentiles "$work/frames.damage.all" 1)
  read -r f50 f95 fn < <(percentiles "$work/frames.full.all" 1)
  read -r b50 _ _ < <(percentiles "$work/frames.damage.all" 2)
  printf '%-26s %9s %9s %13s %9s %9s %13s %9s %7s %7s %11s\n' "$w" "$d50" "$d95" "$(range "${d_rounds[@]}")" \
    "$f50" "$f95" "$(range "${f_rounds[@]}")" "$b50" "$(ratio "$d50" "$f50")" "$(ratio "$d95" "$f95")" "$before-$(load)"
done
grep -h "terminal_view_window: font" "$work/term.log" || true
for t in $peers; do
  case $t in
    alacritty) LIBGL_ALWAYS_SOFTWARE=1 alacritty --config-file /dev/null -o window.dimensions.columns=$cols \
                 -o window.dimensions.lines=$rows -o 'font.normal.family="JetBrains Mono"' -o font.size=$font_pt \
                 -e sleep 3 >/dev/null 2>&1 & ;;
    xterm) xterm -geometry ${cols}x${rows}+0+0 -b 0 -fa 'JetBrains Mono' -fs $font_pt -e sleep 3 >/dev/null 2>&1 & ;;
  esac
  pid=$!
  sleep 1.5
  geometry=$(xdotool search --pid $pid 2>/dev/null | head -1 | xargs -r xdotool getwindowgeometry 2>/dev/null | awk '/Geometry/ {print $2}')
  echo "$t window: ${geometry:-unknown} for ${cols}x${rows}"
  wait $pid 2>/dev/null || true
done
# The same frame split without a display (google benchmark, per frame).
"$bin/terminal_view_frame_bench" --benchmark_format=console 2>/dev/null | grep -E "^BM_" || true
