#!/usr/bin/env bash
# End-to-end throughput of the terminal view in a real window beside alacritty and xterm, in one
# run on one X server (Xvfb, no GPU: alacritty draws with Mesa's software OpenGL), at the same
# grid (200x60) and font (JetBrains Mono, 14.72 px = 11.04 pt). For each stream the figure is
# the time from the start of `cat` until the window shows the frame after the stream's last
# byte (see draw_probe.cpp). Also the view's frame times while the 200x60 grid scrolls at full
# speed.
#   BUILD_DIR=build bench/terminal-view/run.sh
# Env: TERMINAL_VIEW_BENCH_MIB (stream size, default 4), TERMINAL_VIEW_BENCH_REPEAT (default 3,
# the median is shown; a peer whose first run takes over 20 s runs once), TERMINAL_VIEW_BENCH_DISPLAY (X display number, default from
# TEST_PORT_BASE).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${BUILD_DIR:-build}" && pwd)
bin=$build/bench/bin helpers=$build/bench/helpers
mib=${TERMINAL_VIEW_BENCH_MIB:-4}
repeat=${TERMINAL_VIEW_BENCH_REPEAT:-3}
cols=200 rows=60
font_pt=11.04
num=${TERMINAL_VIEW_BENCH_DISPLAY:-$(( ${TEST_PORT_BASE:-47000} / 1000 + 120 ))}
for tool in Xvfb xdotool alacritty xterm; do
  command -v "$tool" >/dev/null || { echo "terminal-view bench: $tool is missing (scripts/install-deps --test)"; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
Xvfb ":$num" -screen 0 1920x1280x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=":$num"
for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || { echo "terminal-view bench: Xvfb :$num did not start"; cat "$work/xvfb.log"; exit 1; }

python3 "$here/gen_streams.py" "$work" $((mib << 20)) $cols $rows
streams=(scrolling scrolling_filled_lines alt_screen_random_write colored_random_write unicode_random_write)

# The script every terminal runs: a green screen (its colour reset, so the stream starts with
# the default attributes), the start signal, the stream, a red screen.
script_for() {
  printf "printf '\\\\033[H\\\\033[48;2;0;255;0m\\\\033[2J\\\\033[0m'; read x < %s; cat %s; printf '\\\\033[H\\\\033[48;2;255;0;0m\\\\033[2J'; sleep 1" "$1" "$2"
}

# run_one TERMINAL STREAM [FRAMES_FILE] -> seconds on stdout, or "fail"
run_one() {
  local term=$1 stream=$2 frames=${3:-/dev/null} fifo="$work/go.$RANDOM" pid
  mkfifo "$fifo"
  local script; script=$(script_for "$fifo" "$work/$stream")
  case $term in
    torvane) "$helpers/terminal_view_window" --columns $cols --rows $rows --frames "$frames" -- "$script" \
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

# Frame times of the view while the 200x60 grid scrolls at full speed (the filled-lines stream).
# Four streams in a row, for more frames.
frames="$work/frames.txt"
for _ in 1 2 3 4; do cat "$work/scrolling_filled_lines"; done > "$work/scrolling_filled_lines_x4"
run_one torvane scrolling_filled_lines_x4 "$frames" >/dev/null
sort -g "$frames" | awk '{a[NR]=$1; s+=$1} END {
  if (!NR) { print "frame times: none recorded"; exit }
  printf "frame time scrolling 200x60 at full speed: %d frames, mean %.2f ms, p50 %.2f ms, p95 %.2f ms, max %.2f ms (target < 8 ms)\n",
    NR, s / NR / 1000, a[int((NR + 1) / 2)] / 1000, a[int(NR * 0.95 + 0.5)] / 1000, a[NR] / 1000 }'
awk '{print $2}' "$frames" | sort -g | awk '{a[NR]=$1} END {if (NR) printf "  of which building the frame: p50 %.2f ms; the rest is rasterising and handing it to the X server\n", a[int((NR + 1) / 2)] / 1000}'
grep -h "terminal_view_window: font" "$work/term.log" || true
for t in alacritty xterm; do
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
