#!/usr/bin/env bash
# End-to-end throughput of a local tab of the torvane program beside rxvt-unicode, alacritty and
# xterm, in one run on one X server (Xvfb, no GPU: alacritty draws with Mesa's software OpenGL).
# The peers run a 200x60 grid of JetBrains Mono at 14.72 px (11.04 pt); Torvane's window is
# sized, for each peer in turn, so that its terminal's pixels (width and height) are the
# peer's: the same font draws more cells in the same area, and both sides fill the same number
# of pixels. Both areas are printed. Torvane runs as a user runs it: a new vault, Ctrl+Shift+T
# for a local tab, the command typed into its shell. For each stream the figure is the time
# from the start signal until the X server reports (Damage, seen by bench/common/x_probe.cpp)
# the drawing of the red screen that follows the stream's last byte. The rounds alternate
# which side goes first; the ratio is always Torvane's time / the peer's, with the rounds'
# spread. Goal: <= 1.0 (plain text floods against rxvt-unicode; the rest is kept ahead).
# Each round also times the floor: the same `cat` into a pseudo-terminal read by a bare reader
# that draws nothing, so that the kernel's share of a stream and its spread show beside them.
# Then the view's own frame times in a bench window (terminal_view_window), repainting what
# changed against repainting the whole window in the same run.
#   BUILD_DIR=build bench/terminal-view/run.sh
# Env: TERMINAL_VIEW_BENCH_FRAMES_ONLY=1 (only the frame times, no peers),
# TERMINAL_VIEW_BENCH_NO_FRAMES=1 (no frame times), TERMINAL_VIEW_BENCH_MIB (stream size,
# default 4), TERMINAL_VIEW_BENCH_REPEAT (rounds, default 3, the median is shown),
# TERMINAL_VIEW_BENCH_PEERS (default "urxvt alacritty xterm"), TERMINAL_VIEW_BENCH_STREAMS (by
# name, default all five), TERMINAL_VIEW_BENCH_DISPLAY (X display number, default from
# TEST_PORT_BASE).
set -euo pipefail
# shellcheck source=../common/xvfb.sh
source "$(dirname "$0")/../common/xvfb.sh"
# shellcheck source=../common/torvane_window.sh
source "$(dirname "$0")/../common/torvane_window.sh"
tv_bench_name="terminal-view bench"
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${BUILD_DIR:-build}" && pwd)
bin=$build/bench/bin helpers=$build/bench/helpers torvane_bin=$build/torvane/torvane
mib=${TERMINAL_VIEW_BENCH_MIB:-4}
repeat=${TERMINAL_VIEW_BENCH_REPEAT:-3}
cols=200 rows=60
font_pt=11.04 font_px=14.72
num=${TERMINAL_VIEW_BENCH_DISPLAY:-$(( ${TEST_PORT_BASE:-47000} / 1000 + 120 ))}
read -r -a peers <<<"${TERMINAL_VIEW_BENCH_PEERS:-urxvt alacritty xterm}"
[[ "${TERMINAL_VIEW_BENCH_FRAMES_ONLY:-0}" == 1 ]] && peers=()
for tool in Xvfb xdotool "${peers[@]}"; do
  command -v "$tool" >/dev/null || { echo "terminal-view bench: $tool is missing (scripts/install-deps --bench)"; exit 1; }
done
for b in "$torvane_bin" "$helpers/x_probe" "$helpers/terminal_view_window"; do
  [[ -x "$b" ]] || { echo "terminal-view bench: $b is not built (cmake --build build --target torvane_benchmarks)"; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [[ -n "$torvane_pid" ]] && kill "$torvane_pid" 2>/dev/null && wait "$torvane_pid" 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
start_xvfb "terminal-view bench" "$num" 2560x1600x24 "$work"

python3 "$here/gen_streams.py" "$work" $((mib << 20)) $cols $rows
read -r -a streams <<<"${TERMINAL_VIEW_BENCH_STREAMS:-scrolling scrolling_filled_lines alt_screen_random_write colored_random_write unicode_random_write}"
load() { cut -d' ' -f1-3 /proc/loadavg; }

# What every terminal runs: a green screen (its colour reset, so the stream starts with the
# default attributes), the start signal, the stream, a red screen kept a moment, then a clear
# screen (a Torvane tab goes back to its shell prompt).
cat >"$work/stream.sh" <<'EOF'
printf '\033[?25l\033[H\033[48;2;0;255;0m\033[2J\033[0m'; read -r x < "$1"; cat "$2"
printf '\033[H\033[48;2;255;0;0m\033[2J'; sleep 1; printf '\033[0m\033[H\033[2J\033[?25h'
EOF
cat >"$work/green.sh" <<'EOF'
printf '\033[?25l\033[H\033[48;2;0;255;0m\033[2J'; sleep "$1"; printf '\033[0m\033[H\033[2J\033[?25h'
EOF

# start_peer TERM COMMAND...: a peer at the 200x60 grid at the screen's corner; its pid in $pid.
pid=
start_peer() {
  local term=$1; shift
  case $term in
    urxvt) urxvt -geometry ${cols}x${rows}+0+0 -b 0 +sb -fn "xft:JetBrains Mono:pixelsize=$font_px" \
             -e "$@" >"$work/term.log" 2>&1 & ;;
    alacritty) LIBGL_ALWAYS_SOFTWARE=1 alacritty --config-file /dev/null \
                 -o window.dimensions.columns=$cols -o window.dimensions.lines=$rows \
                 -o window.position.x=0 -o window.position.y=0 \
                 -o 'font.normal.family="JetBrains Mono"' -o font.size=$font_pt \
                 -e "$@" >"$work/term.log" 2>&1 & ;;
    xterm) xterm -geometry ${cols}x${rows}+0+0 -b 0 -fa 'JetBrains Mono' -fs $font_pt \
             -e "$@" >"$work/term.log" 2>&1 & ;;
  esac
  pid=$!
}
green_box() { # green_box: "X0 Y0 X1 Y1" of the green screen once it shows
  local b
  for _ in $(seq 1 200); do b=$("$helpers/x_probe" box 00ff00 20000 || true); [[ -n "$b" ]] && { echo "$b"; return 0; }; sleep 0.1; done
  return 1
}
box_size() { local x0 y0 x1 y1; read -r x0 y0 x1 y1 <<<"$1"; echo "$(( x1 - x0 + 1 )) $(( y1 - y0 + 1 ))"; }

# Torvane: a fresh vault and a local tab.
tv_start "$work/torvane-home" "{\"window_width\": 2300, \"window_height\": 1300, \"window_theme\": \"dark\", \"ui_scale_percent\": 100, \"terminal_font_size\": $font_px}"
tv_new_vault 'bench vault pass'
xdotool windowfocus --sync "$tv_win"; xdotool key ctrl+shift+t
sleep 1.5
tv_type() { xdotool windowfocus --sync "$tv_win"; xdotool type --delay 3 "$1"; xdotool key --clearmodifiers Return; }
# tv_size W H: resizes Torvane's window until its terminal's green screen is W x H pixels, or
# as near as whole cells come (the same box twice in a row).
tv_box=
tv_size() {
  local b w h ww wh
  tv_box=
  for _ in 1 2 3 4 5 6; do
    tv_type "sh $work/green.sh 2"
    b=$(green_box) || tv_fail "the local tab did not show its green screen"
    read -r w h <<<"$(box_size "$b")"
    sleep 2.3
    [[ "$b" == "$tv_box" ]] && return 0
    tv_box=$b
    (( w == $1 && h == $2 )) && return 0
    read -r ww wh < <(xdotool getwindowgeometry "$tv_win" | awk '/Geometry/ {split($2, g, "x"); print g[1], g[2]}')
    xdotool windowsize "$tv_win" $(( ww + $1 - w )) $(( wh + $2 - h ))
    sleep 1
  done
}

# run_one TERM STREAM -> seconds on stdout, or "fail"
run_one() {
  local term=$1 stream=$2 fifo="$work/go.$RANDOM" t x0 y0 x1 y1
  mkfifo "$fifo"
  if [[ $term == torvane ]]; then
    tv_type "sh $work/stream.sh $fifo $work/$stream"
    pid=
    read -r x0 y0 x1 y1 <<<"$tv_box"
  else
    start_peer "$term" sh "$work/stream.sh" "$fifo" "$work/$stream"
    read -r x0 y0 x1 y1 <<<"${peer_box[$term]}"
  fi
  if ! t=$("$helpers/x_probe" stream $(( (x0 + x1) / 2 )) $(( (y0 + y1) / 2 )) "$fifo" 600 2>>"$work/probe.log"); then
    t=fail
    echo "$term $stream: no figure" >>"$work/probe.log"
  fi
  if [[ -n "$pid" ]]; then wait "$pid" 2>/dev/null || true; else sleep 1.3; fi
  rm -f "$fifo"
  echo "$t"
}

median() { printf '%s\n' "$@" | { grep -v fail || true; } | sort -g | awk '{a[NR]=$1} END {if (NR) print a[int((NR+1)/2)]; else print "fail"}'; }
ratio() { if [[ $1 == fail || $2 == fail ]]; then echo "-"; else echo "$1 $2" | awk '{printf "%.2f", $1 / $2}'; fi; }
spread() { printf '%s\n' "$@" | { grep -vx -- - || true; } | sort -g | awk '{a[NR]=$1} END {if (NR) printf "%s..%s", a[1], a[NR]; else print "-"}'; }

# floor_one STREAM -> seconds for `cat` of the stream into a pseudo-terminal whose reader takes
# 64 KiB at a time and drops it: what the kernel's side of the stream costs with nothing drawn.
floor_one() {
  python3 - "$work/$1" <<'PY'
import os, pty, sys, time
start = time.monotonic()
pid, fd = pty.fork()
if pid == 0:
    os.execvp("cat", ["cat", sys.argv[1]])
while True:
    try:
        if not os.read(fd, 65536):
            break
    except OSError:
        break
os.waitpid(pid, 0)
print(f"{time.monotonic() - start:.4f}")
PY
}

if (( ${#peers[@]} )); then
  declare -A peer_box=()
  round_lines=()
  echo "terminal-view end to end: a local tab of the torvane program against each peer at equal pixel areas, ${mib} MiB per stream, $repeat rounds (the side that goes first alternates), display :$num"
  echo "load before: $(load) on $(nproc) cores"
  for p in "${peers[@]}"; do
    start_peer "$p" sh "$work/green.sh" 2
    peer_box[$p]=$(green_box) || tv_fail "$p did not show its green screen"
    wait "$pid" 2>/dev/null || true
    read -r pw ph <<<"$(box_size "${peer_box[$p]}")"
    tv_size "$pw" "$ph"
    read -r tw th <<<"$(box_size "$tv_box")"
    echo
    echo "against $p: $p ${cols}x${rows} cells = ${pw}x${ph} px ($(( pw * ph )) px); torvane ${tw}x${th} px ($(( tw * th )) px); load $(load)"
    printf '%-26s %10s %10s %16s %16s  %s\n' stream torvane_s "${p}_s" "torvane/$p" rounds goal
    for s in "${streams[@]}"; do
      ours=() theirs=() rr=() floors=()
      for i in $(seq 1 "$repeat"); do
        if (( i % 2 )); then a=$(run_one torvane "$s"); b=$(run_one "$p" "$s"); else b=$(run_one "$p" "$s"); a=$(run_one torvane "$s"); fi
        ours+=("$a") theirs+=("$b") rr+=("$(ratio "$a" "$b")") floors+=("$(floor_one "$s")")
      done
      o=$(median "${ours[@]}") t=$(median "${theirs[@]}") q=$(ratio "$o" "$t")
      printf '%-26s %10s %10s %16s %16s  %s\n' "$s" "$o" "$t" "$q" "$(spread "${rr[@]}")" "<= 1.0: $(goal_verdict "$q" 1.0)"
      round_lines+=("$s against $p, seconds per round: torvane ${ours[*]}; $p ${theirs[*]}; floor ${floors[*]} (median $(median "${floors[@]}"))")
    done
  done
  echo
  echo "(ratio: Torvane's time / the peer's, the median of the rounds and their spread; the goal in question is the plain floods, scrolling and scrolling_filled_lines, against urxvt; load after: $(load))"
  echo "the rounds (floor: the same cat into a bare reader of a pseudo-terminal, no terminal drawing it, in each round after the two sides):"
  printf '  %s\n' "${round_lines[@]}"
  [[ -s "$work/probe.log" ]] && { echo "probe messages:"; sort "$work/probe.log" | uniq -c; }
fi
kill "$torvane_pid" 2>/dev/null && wait "$torvane_pid" 2>/dev/null || true
torvane_pid=
[[ "${TERMINAL_VIEW_BENCH_NO_FRAMES:-0}" == 1 ]] && exit 0

# The view's own frame times in its bench window (terminal_view_window: the view and the window
# layer without the rest of the program).
view_one() { # view_one STREAM FRAMES_FILE [EXTRA_ARG] -> seconds
  local fifo="$work/go.$RANDOM" t vpid
  mkfifo "$fifo"
  # shellcheck disable=SC2086
  "$helpers/terminal_view_window" --columns $cols --rows $rows --frames "$2" ${3:-} -- "sh $work/stream.sh $fifo $work/$1" >"$work/term.log" 2>&1 &
  vpid=$!
  if ! t=$("$helpers/x_probe" stream 100 100 "$fifo" 600 2>>"$work/probe.log"); then t=fail; fi
  wait "$vpid" 2>/dev/null || true
  rm -f "$fifo"
  echo "$t"
}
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
      view_one "$w" "$work/frames.$mode" $extra >/dev/null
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
# The same frame split without a display (google benchmark, per frame).
"$bin/terminal_view_frame_bench" --benchmark_format=console 2>/dev/null | grep -E "^BM_" || true
