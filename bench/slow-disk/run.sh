#!/usr/bin/env bash
# The window on a slow disk: in the torvane program itself, every write, sync and rename under
# its data folder takes SLOW_DISK_BENCH_DELAY_MS (default 1000) through the LD_PRELOAD shim
# torvane/tests/tools/slow_disk.c, as a slow or network home does. Each key goes through X
# (XTest, bench/common/x_probe.cpp) and is timed to the last drawing of its answer (Damage):
# the Activity bar shown and hidden and a zoom step and back (each writes session.json), and a
# host made in its form and saved with Return (the vault file), with the keys typed right after
# each. The same keys are timed first with the disk at full speed, the baseline: a key's answer
# includes the window's own animations (a search box closing, the form giving way), which take
# as long on any disk. No other program has this window, so there is no peer: the goal is every
# slowest key of each kind answered within 100 ms of the fast disk's, and every key that writes
# within 100 ms.
#   BUILD_DIR=build bench/slow-disk/run.sh
# Env: SLOW_DISK_BENCH_DELAY_MS, SLOW_DISK_BENCH_ROUNDS (default 5), SLOW_DISK_BENCH_DISPLAY (X
# display number, default from TEST_PORT_BASE), SLOW_DISK_BENCH_BIN (the torvane binary, e.g. a
# copy of an earlier build; default the build's).
set -euo pipefail
# shellcheck source=../common/xvfb.sh
source "$(dirname "$0")/../common/xvfb.sh"
# shellcheck source=../common/torvane_window.sh
source "$(dirname "$0")/../common/torvane_window.sh"
tv_bench_name="slow-disk bench"
build=$(cd "${BUILD_DIR:-build}" && pwd)
helpers=$build/bench/helpers torvane_bin=${SLOW_DISK_BENCH_BIN:-$build/torvane/torvane}
shim=$build/torvane/libtorvane_slow_disk.so
delay=${SLOW_DISK_BENCH_DELAY_MS:-1000}
rounds=${SLOW_DISK_BENCH_ROUNDS:-5}
num=${SLOW_DISK_BENCH_DISPLAY:-$(( ${TEST_PORT_BASE:-47000} / 1000 + 124 ))}
goal_ms=100
for tool in Xvfb xdotool xdpyinfo; do
  command -v "$tool" >/dev/null || { echo "slow-disk bench: $tool is missing (scripts/install-deps --test)"; exit 1; }
done
for bin in "$torvane_bin" "$helpers/x_probe" "$shim"; do
  [[ -e "$bin" ]] || { echo "slow-disk bench: $bin is not built (cmake --build build --target torvane_benchmarks torvane_slow_disk)"; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=''
cleanup() {
  [[ -n "$torvane_pid" ]] && kill "$torvane_pid" 2>/dev/null && wait "$torvane_pid" 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
load() { cut -d' ' -f1-3 /proc/loadavg; }
quantile() { sort -g | awk -v q="$1" '{a[NR]=$1} END {if (!NR) {print "fail"; exit} i=int(NR*q+0.999); if (i<1) i=1; printf "%.1f", a[i]}'; }

start_xvfb "slow-disk bench" "$num" 1600x1000x24 "$work"
home=$work/home control=$work/disk
mkdir -p "$home/data" "$control"
tv_extra_env=(LD_PRELOAD="$shim" TORVANE_SLOW_DISK_DIR="$home/data" TORVANE_SLOW_DISK_CONTROL="$control")
tv_start "$home" '{"window_width": 1400, "window_height": 900, "window_theme": "dark", "keep_unlocked": false}'
tv_new_vault "correct horse"
until_ok 60 test -f "$home/data/profiles/Personal.torvane" || tv_fail "the vault was not made"
sleep 2
read -r wx wy ww wh < <(tv_geometry)
box="$wx $wy $(( wx + ww - 1 )) $(( wy + wh - 1 ))"
echo "slow-disk: each write, sync and rename under the data folder ${delay} ms (after a pass at full speed); key to the last drawing of its answer (keys through X, Damage), torvane window ${ww}x${wh}, $rounds rounds a pass, display :$num"
echo "load before: $(load) on $(nproc) cores"
# One kind of key a line of the file named after it and the pass.
probe() {
  local kind=$1; shift
  xdotool windowfocus --sync "$tv_win"
  # shellcheck disable=SC2086
  "$helpers/x_probe" keys $box 40 "$@" >"$work/keys.txt" 2>>"$work/probe.log" || tv_fail "the probe failed: $(tail -3 "$work/probe.log")"
  cat "$work/keys.txt" >>"$work/$pass-$kind.txt"
}
next_host=0
run_pass() {
  pass=$1
  echo "$2" >"$control/delay_ms"
  for _ in $(seq 1 "$rounds"); do
    next_host=$(( next_host + 1 ))
    # The Activity bar and the zoom: each writes session.json; a search key follows each.
    probe settings ctrl+shift+j ctrl+shift+j ctrl+= ctrl+0
    probe after ctrl+f h BackSpace Escape
    # A host made in the form: Return saves it to the vault file; the next keys follow at once.
    probe typing ctrl+shift+h 1 0 . 0 . 0 . "$next_host" Tab w e b "$next_host"
    probe save Return
    probe after ctrl+f w BackSpace Escape
  done
}
run_pass fast 0
run_pass slow "$delay"
echo 0 >"$control/delay_ms"
report() {
  local fast=$work/fast-$1.txt slow=$work/slow-$1.txt
  printf '%-52s fast disk p50 %6s p95 %6s max %7s ms | slow disk p50 %7s p95 %7s max %7s ms (%s keys)\n' "$2" \
    "$(quantile 0.5 <"$fast")" "$(quantile 0.95 <"$fast")" "$(quantile 1 <"$fast")" \
    "$(quantile 0.5 <"$slow")" "$(quantile 0.95 <"$slow")" "$(quantile 1 <"$slow")" "$(wc -l <"$slow")"
}
report settings "Activity bar and zoom keys (session.json written)"
report save "Return that saves a new host (the vault file written)"
report after "keys right after them (search box)"
report typing "keys typed into the host form"
# The slow disk's cost for each kind of key: its slowest answer less the fast disk's slowest
# (the animations of a key fall on one key of a round or another, so keys are not paired).
for kind in settings save after typing; do
  echo "$(quantile 1 <"$work/slow-$kind.txt") $(quantile 1 <"$work/fast-$kind.txt")"
done | awk '{print $1 - $2}' >"$work/added.txt"
cat "$work/slow-settings.txt" "$work/slow-save.txt" >"$work/writes.txt"
added=$(quantile 1 <"$work/added.txt") writes=$(quantile 1 <"$work/writes.txt")
printf 'the slow disk added at most %s ms to the slowest key of a kind: %s\n' "$added" "$(goal_verdict "$added" "$goal_ms")"
printf 'the keys that write answered within %s ms: %s\n' "$writes" "$(goal_verdict "$writes" "$goal_ms")"
echo "load after: $(load)"
