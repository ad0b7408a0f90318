#!/usr/bin/env bash
# Start-up of the shipped program beside two terminals, on an X server of its own (Xvfb, no
# window manager: the same for every side).
#  1. build/torvane/torvane over a fresh data folder holding one vault (a copy per run), opening
#     on its unlock screen, beside alacritty and xterm each running /bin/sh. The probe
#     (bench/common/x_probe.cpp, mode start) starts each program and times from just before the
#     start to the X server's first report of drawing in the window it maps (Damage), and to the
#     last drawing there before the window stays still for 300 ms (the whole first screen: the
#     unlock form, the shell's prompt). One round starts torvane, alacritty, xterm in turn; a
#     first round is not counted. Medians, ranges, ratio Torvane / each peer; goal: torvane's
#     first drawing at most 1.0x alacritty's.
#  2. in process (startup_bench): start to the first painted unlock frame of the bench binary,
#     and unlock to the first painted vault frame beyond the key derivation.
#   BUILD_DIR=build bench/startup/run.sh
# Env: STARTUP_BENCH_ROUNDS (default 11), STARTUP_BENCH_DISPLAY (X display number, default from
# TEST_PORT_BASE).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../common/xvfb.sh
source "$here/../common/xvfb.sh"
# shellcheck source=../common/torvane_window.sh
source "$here/../common/torvane_window.sh"
build=$(cd "${BUILD_DIR:-build}" && pwd)
torvane=$build/torvane/torvane probe=$build/bench/helpers/x_probe
bench_bin=$build/bench/bin/startup_bench
rounds=${STARTUP_BENCH_ROUNDS:-11}
num=${STARTUP_BENCH_DISPLAY:-$(( ${TEST_PORT_BASE:-47000} / 1000 + 127 ))}
goal=1.0
for tool in Xvfb xdpyinfo; do
  command -v "$tool" >/dev/null || { echo "startup bench: $tool is missing (scripts/install-deps --test)"; exit 1; }
done
for bin in "$torvane" "$probe" "$bench_bin"; do
  [[ -x "$bin" ]] || { echo "startup bench: $bin is not built"; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
start_xvfb "startup bench" "$num" 1920x1280x24 "$work"
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
"$bench_bin" --make-data "$work/template" || { echo "startup bench: no data folder"; exit 1; }

sides=(torvane)
for peer in alacritty xterm; do
  if command -v "$peer" >/dev/null; then sides+=("$peer"); else echo "$peer is not installed: no figure beside it"; fi
done
# run_side NAME: one start of that program, its probe line appended to $work/NAME.txt.
run_side() {
  local name=$1 home=$work/home-$1
  mkdir -p "$home"
  local cmd=(env HOME="$home" XDG_CONFIG_HOME="$home/.config" SHELL=/bin/sh)
  case $name in
    torvane)
      rm -rf "$work/data"; cp -a "$work/template" "$work/data"
      cmd+=(TORVANE_DATA_DIR="$work/data" QT_QPA_PLATFORM=xcb "$probe" start 30 300 "$torvane") ;;
    *) cmd+=("$probe" start 30 300 "$name" -e /bin/sh) ;;
  esac
  "${cmd[@]}" >>"$work/$name.txt" 2>>"$work/$name.log" \
    || { echo "startup bench: $name did not draw: $(tail -5 "$work/$name.log")"; exit 1; }
}

echo "start to the first drawing in the window (X, Damage) on DISPLAY $DISPLAY, $rounds rounds"
echo "load before: $(uptime)"
for side in "${sides[@]}"; do run_side "$side"; done # the first round is not counted
for side in "${sides[@]}"; do : >"$work/$side.txt"; done
for _ in $(seq 1 "$rounds"); do
  for side in "${sides[@]}"; do run_side "$side"; done
done
echo "load after:  $(uptime)"

# stats FILE COLUMN: "median min max" of that column.
stats() { cut -d' ' -f"$2" "$1" | sort -n | awk '{ v[NR] = $1 } END { printf "%.1f %.1f %.1f", v[int((NR + 1) / 2)], v[1], v[NR] }'; }
declare -A first_ms still_ms
for side in "${sides[@]}"; do
  read -r fm fmin fmax <<<"$(stats "$work/$side.txt" 1)"
  read -r sm smin smax <<<"$(stats "$work/$side.txt" 2)"
  first_ms[$side]=$fm still_ms[$side]=$sm
  printf '%-10s first drawing median %7.1f ms (%.1f-%.1f)   drawn and still median %7.1f ms (%.1f-%.1f)   window %s\n' \
    "$side" "$fm" "$fmin" "$fmax" "$sm" "$smin" "$smax" "$(head -1 "$work/$side.txt" | cut -d' ' -f3)"
done
ratio=-
for peer in "${sides[@]:1}"; do
  r=$(awk -v a="${first_ms[torvane]}" -v b="${first_ms[$peer]}" 'BEGIN { printf "%.2f", a / b }')
  rs=$(awk -v a="${still_ms[torvane]}" -v b="${still_ms[$peer]}" 'BEGIN { printf "%.2f", a / b }')
  [[ $peer == alacritty ]] && ratio=$r
  echo "Torvane / $peer: ${r}x to the first drawing, ${rs}x to drawn and still"
done
echo "goal: Torvane's first drawing at most ${goal}x alacritty's: $(goal_verdict "$ratio" "$goal")"

echo "in process (the bench binary, not the shipped program):"
"$bench_bin" --x11 --runs 9
