#!/usr/bin/env bash
# The memory the torvane program keeps after tabs: in one window, rounds of 60 local tabs and 30
# SSH tabs (to the test sshd, saved with its key) opened and all closed again, as a user opens
# them (`torvane open` and `torvane connect` hand over to the running window) and closes them
# (Ctrl+Shift+W). The resident memory (VmRSS, and its anonymous part) of the process before the
# first round and after each round, once the shells and the SSH connections have ended and the
# program has settled (TABS_MEMORY_SETTLE seconds, default 12).
#   BUILD_DIR=build bench/tabs-memory/run.sh
# Runs with the test servers' environment (scripts/run-benchmarks); alone it starts the test
# sshd itself. Env: TABS_MEMORY_ROUNDS (default 3), TABS_MEMORY_LOCAL (default 60),
# TABS_MEMORY_SSH (default 30), TABS_MEMORY_PEER (the torvane binary of another build, such as
# the one before a change: the same rounds in it, after this build's, in the same run),
# TABS_MEMORY_DISPLAY (X display number), TABS_MEMORY_WRAPPER (a
# program to run torvane under, such as "heaptrack"), TABS_MEMORY_SHOT (a screenshot of a failure
# goes there).
set -euo pipefail
# shellcheck source=../common/xvfb.sh
source "$(dirname "$0")/../common/xvfb.sh"
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${BUILD_DIR:-build}" && pwd)
torvane_bin=$build/torvane/torvane helper=$build/bench/helpers/tabs_memory_vault
rounds=${TABS_MEMORY_ROUNDS:-3} n_local=${TABS_MEMORY_LOCAL:-60} n_ssh=${TABS_MEMORY_SSH:-30}
num=${TABS_MEMORY_DISPLAY:-$(( ${TEST_PORT_BASE:-47000} / 1000 + 140 ))}
for tool in Xvfb xdotool ss; do
  command -v "$tool" >/dev/null || { echo "tabs-memory bench: $tool is missing (scripts/install-deps --test)"; exit 1; }
done
for bin in "$torvane_bin" "$helper"; do
  [[ -x "$bin" ]] || { echo "tabs-memory bench: $bin is not built (cmake --build build --target torvane_benchmarks)"; exit 1; }
done

work=$(mktemp -d)
xvfb_pid='' torvane_pid='' servers=''
cleanup() {
  [[ -n "$torvane_pid" ]] && kill "$torvane_pid" 2>/dev/null && wait "$torvane_pid" 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  [[ -n "$servers" ]] && "$root/scripts/test-servers" stop "$servers" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "tabs-memory bench: $*"; tail -20 "$work/torvane.log" 2>/dev/null
  [[ -n "${TABS_MEMORY_SHOT:-}" ]] && /usr/bin/import -window root "$TABS_MEMORY_SHOT" 2>/dev/null
  exit 1
}
if [[ -z "${TEST_SSH_PORT:-}" ]]; then
  servers=$("$root/scripts/test-servers" start) || fail "the test servers did not start"
  # shellcheck disable=SC1091
  source "$servers/servers.env"
fi
start_xvfb "tabs-memory bench" "$num" 1600x1000x24 "$work"

until_ok() { local n=$1; shift; for _ in $(seq 1 $((n * 10))); do "$@" && return 0; sleep 0.1; done; return 1; }
tv_window() { xdotool search --onlyvisible --name '^Torvane$' 2>/dev/null | head -1; }
has_window() { [[ -n "$(tv_window)" ]]; }
rss_kib() { awk '/^VmRSS/ { print $2 }' "/proc/$app/status"; }
anon_kib() { awk '/^RssAnon/ { print $2 }' "/proc/$app/status"; }
shells() { pgrep -c -P "$app" bash || true; }
ssh_links() { ss -Htnp state established "( dport = :$TEST_SSH_PORT )" 2>/dev/null | grep -c "pid=$app," || true; }
# Closed tabs give their memory back within about 10 s (their threads end first).
settled_rss() { sleep "${TABS_MEMORY_SETTLE:-12}"; rss_kib; }

# start NAME BIN: a fresh data folder with the saved host, the program started and unlocked.
start() {
  local name=$1 bin=$2
  data=$work/$name/data home=$work/$name/home
  mkdir -p "$data" "$home"
  echo '{"window_width": 1180, "window_height": 740, "keep_unlocked": false, "snippet_panel_open": false}' >"$data/session.json"
  "$helper" "$data" 'bench vault pass' >"$work/helper.log" 2>&1 || { cat "$work/helper.log"; fail "the vault was not written"; }
  tv_env=(env -i "DISPLAY=$DISPLAY" "HOME=$home" "TORVANE_DATA_DIR=$data" QT_QPA_PLATFORM=xcb
    SHELL=/bin/bash PATH=/usr/bin:/bin HISTFILE=/dev/null)
  # shellcheck disable=SC2086
  "${tv_env[@]}" ${TABS_MEMORY_WRAPPER:-} "$bin" >"$work/torvane.log" 2>&1 &
  torvane_pid=$!
  until_ok 30 has_window || fail "the window did not show"
  win=$(tv_window)
  sleep 1
  xdotool windowfocus --sync "$win"; xdotool type --delay 15 'bench vault pass'; xdotool key Return
  unlocked() { grep -q '"last_profile"' "$data/session.json"; }
  until_ok 30 unlocked || fail "the vault did not unlock"
  sleep 2
  # The process measured is torvane itself (under a wrapper, its child).
  app=$torvane_pid
  if [[ -n "${TABS_MEMORY_WRAPPER:-}" ]]; then
    find_app() { app=$(pgrep -P "$torvane_pid" -f "$bin" | head -1); [[ -n "$app" ]]; }
    until_ok 10 find_app || fail "torvane under the wrapper was not found"
  fi
}

# round BIN: the tabs opened through hand-overs, then all closed from the keyboard.
round() {
  local bin=$1 i
  for i in $(seq 1 "$n_local"); do "${tv_env[@]}" "$bin" open --cwd "$work" >>"$work/handover.log" 2>&1 || fail "torvane open failed"; done
  for i in $(seq 1 "$n_ssh"); do "${tv_env[@]}" "$bin" connect bench-sshd >>"$work/handover.log" 2>&1 || fail "torvane connect failed"; done
  all_open() { [[ $(shells) -ge $n_local && $(ssh_links) -ge $n_ssh ]]; }
  until_ok 120 all_open || fail "the tabs did not all open ($(shells) shells, $(ssh_links) SSH connections)"
  sleep 2
  opened_rss=$(rss_kib)
  xdotool windowfocus --sync "$win"
  for i in $(seq 1 $((n_local + n_ssh))); do xdotool key --clearmodifiers ctrl+shift+w; sleep 0.05; done
  all_closed() { [[ $(shells) -eq 0 && $(ssh_links) -eq 0 ]]; }
  until_ok 60 all_closed || fail "the tabs did not all close ($(shells) shells, $(ssh_links) SSH connections)"
}

# measure NAME BIN: the rounds in one program, its figures, and the program ended.
measure() {
  local name=$1 bin=$2 before last after r
  start "$name" "$bin"
  before=$(settled_rss)
  printf '%s: before the first round %8d KiB (%d KiB anonymous)\n' "$name" "$before" "$(anon_kib)"
  last=$before
  for r in $(seq 1 "$rounds"); do
    round "$bin"
    after=$(settled_rss)
    printf '%s: round %d: open %8d KiB, closed %8d KiB (%d KiB anonymous; %+d KiB on the round, %+d KiB on the start)\n' \
      "$name" "$r" "$opened_rss" "$after" "$(anon_kib)" $((after - last)) $((after - before))
    last=$after
  done
  kill "$torvane_pid" 2>/dev/null && wait "$torvane_pid" 2>/dev/null || true
  torvane_pid=''
  sleep 1
}

echo "tabs-memory: $rounds rounds of $n_local local and $n_ssh SSH tabs, DISPLAY $DISPLAY (load $(cut -d' ' -f1-3 /proc/loadavg))"
measure "this build" "$torvane_bin"
[[ -n "${TABS_MEMORY_PEER:-}" ]] && measure "peer build" "$TABS_MEMORY_PEER"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
