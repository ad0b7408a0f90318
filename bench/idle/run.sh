#!/usr/bin/env bash
# CPU an idle window costs, for each kind of view: the torvane program driven as a user drives
# it (a new vault typed in, a SQLite connection typed into the Databases page's form, an SSH
# host reached with `torvane connect` and its dialogs answered), then left alone on each view:
# the unlock screen (its password field's caret blinks), every vault page (the Databases page
# is the peer the views below are read against), Settings, a database tab's table grid, its
# console showing a 500-row result with the caret at the end of the statement, a local
# terminal at a prompt, a workspace of two local terminals, an SSH terminal at a prompt, the
# Files view, then the Logs and Databases pages again and the Activity bar, whose Sessions list
# must still move its durations on over a minute left alone. Beside them xterm, idle on the
# same X server (Xvfb), when it is installed. For each, over IDLE_BENCH_SECONDS: the CPU
# seconds (user + system of the process, from /proc/<pid>/stat, so that a thread that ended
# still counts) and the share of one core, the voluntary context switches (each one a wake) of
# its threads, and the threads that used and woke the most (from /proc/<pid>/task/*/stat and
# status). Goal: under 1 % of a core on every view.
#   BUILD_DIR=build bench/idle/run.sh
# Runs with the test servers' environment (scripts/run-benchmarks); alone it starts the test
# sshd itself. Env: IDLE_BENCH_SECONDS (default 10), IDLE_BENCH_TORVANE (the program, default
# the build's, for builds in turn), IDLE_BENCH_DISPLAY (X display number, default from
# TEST_PORT_BASE), IDLE_BENCH_SHOTS (a folder for a screenshot of each view, to see that it
# showed).
set -euo pipefail
# shellcheck source=../common/xvfb.sh
source "$(dirname "$0")/../common/xvfb.sh"
# shellcheck source=../common/torvane_window.sh
source "$(dirname "$0")/../common/torvane_window.sh"
tv_bench_name="idle bench"
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${BUILD_DIR:-build}" && pwd)
helpers=$build/bench/helpers torvane_bin=${IDLE_BENCH_TORVANE:-$build/torvane/torvane}
seconds=${IDLE_BENCH_SECONDS:-10}
num=${IDLE_BENCH_DISPLAY:-$(( ${TEST_PORT_BASE:-47000} / 1000 + 130 ))}
for tool in Xvfb xdotool xdpyinfo sqlite3; do
  command -v "$tool" >/dev/null || { echo "idle bench: $tool is missing (scripts/install-deps --test)"; exit 1; }
done
for bin in "$torvane_bin" "$helpers/x_probe"; do
  [[ -x "$bin" ]] || { echo "idle bench: $bin is not built (cmake --build build --target torvane_benchmarks)"; exit 1; }
done

work=$(mktemp -d)
xvfb_pid='' xterm_pid='' servers=''
cleanup() {
  [[ -n "$torvane_pid" ]] && kill "$torvane_pid" 2>/dev/null && wait "$torvane_pid" 2>/dev/null || true
  [[ -n "$xterm_pid" ]] && kill "$xterm_pid" 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  [[ -n "$servers" ]] && "$root/scripts/test-servers" stop "$servers" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
if [[ -z "${TEST_SSH_PORT:-}" ]]; then
  servers=$(TEST_SERVERS_ONLY=ssh "$root/scripts/test-servers" start) || { echo "idle bench: the test sshd did not start"; exit 1; }
  # shellcheck disable=SC1091
  source "$servers/servers.env"
fi
# The window fills the screen at the size the form's clicks below are placed for.
start_xvfb "idle bench" "$num" 1280x800x24 "$work"

ticks=$(getconf CLK_TCK)
# usage PID N: "TICKS", the user + system time of the whole process (the threads that ended
# included), and writes one "TID NAME TICKS WAKES" line per thread to $work/threads.N: its
# user + system time and its voluntary context switches.
usage() {
  local t stat name n
  : >"$work/threads.$2"
  for t in /proc/"$1"/task/*; do
    stat=$(cat "$t/stat" 2>/dev/null) || continue
    name=${stat#*(}; name=${name%)*}; name=${name// /_}
    # Threads that never set a name carry the program's: the main (UI) thread is marked.
    [[ ${t##*/} == "$1" ]] && name="$name(main)"
    read -r -a f <<<"${stat##*) }"
    n=$(( f[11] + f[12] ))
    echo "${t##*/} $name $n $(awk '/^voluntary_ctxt_switches/ { print $2 }' "$t/status" 2>/dev/null || echo 0)" >>"$work/threads.$2"
  done
  stat=$(cat "/proc/$1/stat")
  read -r -a f <<<"${stat##*) }"
  echo $(( f[11] + f[12] ))
}
# measure NAME PID [GOAL]: idles for the span and prints one line: the CPU, the wakes of the
# threads (those alive at the end, each counted from the start or from its birth), the three
# threads that used the most CPU in it and the two woken most, and whether the share of a core
# stays under GOAL per cent. With IDLE_BENCH_SHOTS set, the screen is saved there at the end.
measure() {
  local name=$1 pid=$2 goal=${3:-} c0 c1 w top wakers verdict=''
  c0=$(usage "$pid" 0)
  sleep "$seconds"
  c1=$(usage "$pid" 1)
  w=$(awk 'NR == FNR { a[$1] = $4; next } { n += $4 - a[$1] } END { print n + 0 }' "$work/threads.0" "$work/threads.1")
  top=$(awk 'NR == FNR { a[$1] = $3; next } { d = $3 - a[$1]; if (d > 0) printf "%d %s\n", d, $2 }' \
    "$work/threads.0" "$work/threads.1" | sort -rn | head -3 |
    awk -v t="$ticks" '{ printf "%s%s %.2f s", (NR > 1 ? ", " : ""), $2, $1 / t }')
  wakers=$(awk 'NR == FNR { a[$1] = $4; next } { d = $4 - a[$1]; if (d > 0) printf "%d %s\n", d, $2 }' \
    "$work/threads.0" "$work/threads.1" | sort -rn | head -2 |
    awk '{ printf "%s%s %d", (NR > 1 ? ", " : ""), $2, $1 }')
  [[ -n $goal ]] && verdict=$(goal_verdict "$(awk -v c=$((c1 - c0)) -v t="$ticks" -v s="$seconds" 'BEGIN { print 100 * c / t / s }')" "$goal")
  awk -v n="$name" -v c=$((c1 - c0)) -v t="$ticks" -v s="$seconds" -v w="$w" -v v="$verdict" -v top="$top" -v wk="$wakers" 'BEGIN {
    printf "%-42s %6.2f s CPU in %d s %6.2f %% of a core %6d wakes  %-9s %s%s%s\n", n, c / t, s, 100 * c / t / s, w, v, top,
      (top != "" && wk != "" ? "; " : ""), (wk != "" ? "woken most: " wk : "") }'
  if [[ -n ${IDLE_BENCH_SHOTS:-} ]]; then
    mkdir -p "$IDLE_BENCH_SHOTS"
    shot=$(( shot + 1 ))
    import -display "$DISPLAY" -window root "$IDLE_BENCH_SHOTS/$(printf '%02d' "$shot")-${name//[^A-Za-z0-9]/_}.png" 2>/dev/null || true
  fi
}
shot=0
settle() { sleep "${1:-2}"; }
keys() { xdotool windowfocus --sync "$tv_win"; xdotool key --clearmodifiers "$@"; }
typed() { xdotool windowfocus --sync "$tv_win"; xdotool type --delay 15 -- "$1"; }
# A click at a point of the window; the pointer then leaves, so that nothing stays hovered.
click() { xdotool windowfocus --sync "$tv_win"; xdotool mousemove --window "$tv_win" "$1" "$2" click 1 mousemove 0 0; sleep 0.3; }
probe() { "$helpers/x_probe" "$@"; }
click_box() { # the middle of "X0 Y0 X1 Y1"; the pointer leaves
  read -r x0 y0 x1 y1 <<<"$1"
  xdotool mousemove $(( (x0 + x1) / 2 )) $(( (y0 + y1) / 2 )) click 1 mousemove 0 0
}
connected_tabs() { grep -c 'database tab connected' "$tv_log" || true; }

db_file=$work/idle.db
sqlite3 "$db_file" "create table t(id integer primary key, name text, n real);
  with recursive c(x) as (select 1 union all select x + 1 from c where x < 600)
  insert into t(name, n) select 'name ' || x, x * 1.5 from c;"

tv_start "$work/home" '{"window_width": 1280, "window_height": 800, "window_theme": "dark", "keep_unlocked": false, "touch_id_to_reveal": false}'
settle
echo "idle for $seconds s on DISPLAY $DISPLAY (load $(cut -d' ' -f1 /proc/loadavg)), $torvane_bin"
measure "unlock screen (caret blinks)" "$torvane_pid" 1

tv_new_vault 'idle-bench-password'
until_ok 20 test -s "$work/home/data/profiles/Personal.torvane" || tv_fail "the vault was not made"
settle 1
keys Escape
settle
measure "Hosts page, nothing focused" "$torvane_pid" 1
keys ctrl+2
settle 1
keys Escape
settle
measure "Databases page" "$torvane_pid" 1
for page in 3:"Keychain page" 4:"Port forwarding page" 5:"Snippets page" 6:"Known hosts page" 7:"Logs page"; do
  keys "ctrl+${page%%:*}"
  settle 1
  keys Escape
  settle
  measure "${page#*:}" "$torvane_pid" 1
done
keys ctrl+comma
settle
measure "Settings" "$torvane_pid" 1

# The SQLite connection, typed into the Databases page's form: the engine picked by its search,
# then its name and file, each field reached with Tab.
keys ctrl+2
settle 1
click 291 162
typed sqlite; keys Return; sleep 0.3
keys Tab; typed 'Idle file'; keys Tab Tab; typed "$db_file"
click 1184 742
settle 1
before=$(connected_tabs)
keys ctrl+2; sleep 0.3; keys Down Return
more_tabs() { (( $(connected_tabs) > before )); }
until_ok 20 more_tabs || tv_fail "the database tab did not connect"
settle 3
measure "database tab, table grid" "$torvane_pid" 1
keys ctrl+shift+l; sleep 0.5
keys ctrl+a BackSpace
typed 'select * from t'
keys ctrl+Return
settle 3
measure "console, 500-row result, caret at the end" "$torvane_pid" 1

keys ctrl+shift+t
settle 3
measure "local terminal at a prompt" "$torvane_pid" 1
keys ctrl+shift+d
settle 3
measure "workspace of two local terminals" "$torvane_pid" 1

# The SSH host: the host key accepted and the password typed into their dialogs, whose primary
# button is found by its colour.
page_button=$(probe box $tv_primary || true)
"${tv_env[@]}" "$torvane_bin" connect "${TEST_SSH_PW_USER:-sshtest}@127.0.0.1:$TEST_SSH_PORT" >>"$tv_log" 2>&1 ||
  tv_fail "torvane connect failed"
new_button() { local b; b=$(probe box $tv_primary) && [[ "$b" != "$page_button" ]] && echo "$b"; }
until_ok 30 new_button || tv_fail "no host-key dialog"
sleep 0.3
click_box "$(new_button)"
narrow_button() { local b; b=$(new_button) && read -r x0 _ x1 _ <<<"$b" && (( x1 - x0 < 100 )) && echo "$b"; }
until_ok 20 narrow_button || tv_fail "no password dialog"
# The password is typed once the dialog has shown for a moment, as a person would.
sleep 1.2
typed "$TEST_PASSWORD"
sleep 0.2
click_box "$(narrow_button)"
dialog_gone() { local b; b=$(probe box $tv_primary) || return 0; [[ "$b" == "$page_button" ]]; }
until_ok 20 dialog_gone || tv_fail "the password dialog stayed"
settle 3
measure "SSH terminal at a prompt" "$torvane_pid" 1
# The title strip's SFTP entry.
click 105 21
settle 3
measure "Files view" "$torvane_pid" 1
# The pages again, now that the sessions above ran, and the Activity bar below them.
keys ctrl+7
settle
measure "Logs page, after the sessions" "$torvane_pid" 1
keys ctrl+2
settle 1
keys Escape
settle
measure "Databases page, connection open" "$torvane_pid" 1
keys ctrl+shift+j
settle
measure "Activity bar" "$torvane_pid" 1
# Its Sessions list, then whether its durations move on over a minute with nothing done: the
# pixels of the table below the panel's tabs change.
click 224 556
settle
measure "Activity bar, Sessions list" "$torvane_pid" 1
table() { xwd -root -silent -display "$DISPLAY" | convert xwd:- -crop 1280x170+0+580 rgb:- | md5sum; }
if command -v xwd >/dev/null && convert -version 2>/dev/null | grep -q ImageMagick; then
  before_table=$(table)
  sleep 61
  if [[ "$(table)" != "$before_table" ]]; then
    echo "Activity bar, Sessions list, a minute on: the durations moved on"
  else
    echo "Activity bar, Sessions list, a minute on: THE DURATIONS DID NOT MOVE ON"
  fi
else
  echo "Activity bar, Sessions list, a minute on: not measured (xwd or ImageMagick is missing)"
fi

if command -v xterm >/dev/null; then
  # xterm_idle NAME ARGS...: one xterm left alone, then closed.
  xterm_idle() {
    local name=$1; shift
    xterm -geometry 80x24+0+0 -title idle-bench-xterm "$@" -e sh -c 'sleep 100000' 2>/dev/null &
    xterm_pid=$!
    until_ok 10 xdotool search --onlyvisible --name '^idle-bench-xterm$' || { echo "idle bench: xterm did not show"; exit 1; }
    settle
    measure "$name" "$xterm_pid"
    kill "$xterm_pid"; wait "$xterm_pid" 2>/dev/null || true; xterm_pid=
  }
  xterm_idle "xterm (steady cursor)"
  xterm_idle "xterm (blinking cursor, -bc)" -bc
else
  echo "xterm is not installed: no peer figure"
fi
