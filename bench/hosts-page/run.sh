#!/usr/bin/env bash
# The Hosts page over 10,000 hosts in 50 groups.
#   (1) In the torvane program itself, as a user meets it: a data folder with the large vault,
#       the program started and unlocked, Ctrl+F to the search box, then "host-12" typed and
#       erased again, over and over. Each key goes through X (XTest, from one long-lived probe,
#       bench/common/x_probe.cpp), and its time runs until its echo in the search box (the
#       first drawing the X server reports, Damage) or the last drawing over the list below
#       the toolbar before the list stays still for 40 ms, whichever is later: the whole
#       answer to the key, however many frames it takes. The caret's blink in the search box
#       runs on its own 800 ms clock, typing or not; it is not the key's answer and is not
#       counted. Keys come 60 to 110 ms apart, after 40 ms of stillness.
#   (2) The in-process figures of hosts_page_bench (keys handed to the window inside the
#       process, frames painted off screen): the split of a frame, the switch and the autosave.
# No other program shows this page, so there is no peer: the goal is p95 <= 6 ms for (1).
#   BUILD_DIR=build bench/hosts-page/run.sh
# Env: HOSTS_PAGE_BENCH_KEYS (keys per round, default 140), HOSTS_PAGE_BENCH_REPEAT (rounds,
# default 3), HOSTS_PAGE_BENCH_DISPLAY (X display number, default from TEST_PORT_BASE),
# HOSTS_PAGE_BENCH_X_ONLY=1 (leaves out (2)), HOSTS_PAGE_BENCH_BIN (the torvane binary of (1),
# e.g. a copy of an earlier build; default the build's), HOSTS_PAGE_BENCH_SHOT (a screenshot of
# the page with "host-12" typed goes there at the end of (1)).
set -euo pipefail
# shellcheck source=../common/xvfb.sh
source "$(dirname "$0")/../common/xvfb.sh"
# shellcheck source=../common/torvane_window.sh
source "$(dirname "$0")/../common/torvane_window.sh"
tv_bench_name="hosts-page bench"
build=$(cd "${BUILD_DIR:-build}" && pwd)
helpers=$build/bench/helpers torvane_bin=${HOSTS_PAGE_BENCH_BIN:-$build/torvane/torvane}
keys=${HOSTS_PAGE_BENCH_KEYS:-140}
repeat=${HOSTS_PAGE_BENCH_REPEAT:-3}
num=${HOSTS_PAGE_BENCH_DISPLAY:-$(( ${TEST_PORT_BASE:-47000} / 1000 + 123 ))}
goal_ms=6
for tool in Xvfb xdotool xdpyinfo; do
  command -v "$tool" >/dev/null || { echo "hosts-page bench: $tool is missing (scripts/install-deps --test)"; exit 1; }
done
for bin in "$torvane_bin" "$helpers/x_probe" "$helpers/hosts_page_vault" "$build/bench/bin/hosts_page_bench"; do
  [[ -x "$bin" ]] || { echo "hosts-page bench: $bin is not built (cmake --build build --target torvane_benchmarks)"; exit 1; }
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
quantile() { sort -g | awk -v q="$1" '{a[NR]=$1} END {if (!NR) {print "fail"; exit} i=int(NR*q+0.999); if (i<1) i=1; printf "%.2f", a[i]}'; }
spread() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {if (NR) printf "%s..%s", a[1], a[NR]; else print "-"}'; }

# --- (1) the real window ---------------------------------------------------------------------
start_xvfb "hosts-page bench" "$num" 1600x1000x24 "$work"
home=$work/home
mkdir -p "$home/data"
password=$("$helpers/hosts_page_vault" "$home/data") || tv_fail "the large vault was not written"
tv_start "$home" '{"window_width": 1400, "window_height": 900, "window_theme": "dark", "ui_scale_percent": 100}'
tv_unlock "$password"
unlocked() { grep -q '"last_profile"' "$home/data/session.json"; }
until_ok 60 unlocked || tv_fail "the vault did not unlock"
sleep 2
xdotool windowfocus --sync "$tv_win"
xdotool key ctrl+f
sleep 0.5
# The page below the toolbar: the list of hosts, which a search narrows.
read -r wx wy ww wh < <(tv_geometry)
box="$wx $(( wy + 120 )) $(( wx + ww - 1 )) $(( wy + wh - 1 ))"
tv_search_keys "$keys"
# Ends on an empty search box, so that every round starts from the whole list.
while (( ${#sequence[@]} % 14 )); do sequence+=(BackSpace); done
echo "hosts-page: search key to its echo and the last drawing of the list (keys through X, Damage), torvane window ${ww}x${wh}, 10,000 hosts, ${#sequence[@]} keys a round, $repeat rounds, display :$num"
echo "load before: $(load) on $(nproc) cores"
: >"$work/all.txt"
round_p50=() round_p95=()
for r in $(seq 1 "$repeat"); do
  xdotool windowfocus --sync "$tv_win"
  # shellcheck disable=SC2086
  "$helpers/x_probe" keys $box 40 "${sequence[@]}" >"$work/r$r.txt" 2>>"$work/probe.log" || tv_fail "the probe failed: $(tail -3 "$work/probe.log")"
  cat "$work/r$r.txt" >>"$work/all.txt"
  round_p50+=("$(quantile 0.5 <"$work/r$r.txt")") round_p95+=("$(quantile 0.95 <"$work/r$r.txt")")
done
p50=$(quantile 0.5 <"$work/all.txt") p95=$(quantile 0.95 <"$work/all.txt") max=$(quantile 1 <"$work/all.txt")
printf 'search key to frame: p50 %s ms (rounds %s), p95 %s ms (rounds %s), max %s ms; goal p95 <= %s ms: %s\n' \
  "$p50" "$(spread "${round_p50[@]}")" "$p95" "$(spread "${round_p95[@]}")" "$max" "$goal_ms" "$(goal_verdict "$p95" "$goal_ms")"
echo "load after: $(load)"
if [[ -n "${HOSTS_PAGE_BENCH_SHOT:-}" ]]; then
  # shellcheck disable=SC2086
  "$helpers/x_probe" keys $box 40 "${tv_search_word[@]}" >/dev/null 2>&1 || true
  /usr/bin/import -window root "$HOSTS_PAGE_BENCH_SHOT"
fi
kill "$torvane_pid" 2>/dev/null && wait "$torvane_pid" 2>/dev/null || true
torvane_pid=''

# --- (2) in process ---------------------------------------------------------------------------
[[ "${HOSTS_PAGE_BENCH_X_ONLY:-0}" == 1 ]] && exit 0
echo "hosts-page in process (keys handed to the window inside the process; off screen, then in the Xvfb window):"
"$build/bench/bin/hosts_page_bench"
"$build/bench/bin/hosts_page_bench" --x11
