#!/usr/bin/env bash
# An SSH tab of the torvane program beside alacritty and xterm running OpenSSH's `ssh`, all to
# the same test sshd, in one run on one X server (Xvfb, no GPU), at the grid (200x60) and font
# (JetBrains Mono, 14.72 px) of bench/terminal-view. Torvane is driven as a user drives it: a
# new vault, `torvane connect sshtest@127.0.0.1:PORT`, the host key accepted and the password
# typed into its dialogs, the window resized until the remote `stty size` says 60 200.
#   (1) keystroke to visible echo: the key sent through XTest by one long-lived probe
#       (bench/common/x_probe.cpp), the time until the X server reports the drawing (Damage)
#       that shows the echo; nothing is started or polled per key on either side; median,
#       p95 and the CPU time per key of each side. Two cases: "prompt", a character and a
#       BackSpace in turn at a real bash prompt, timed until the two cells after the prompt
#       show the character and the moved cursor (or the erased cell); "block", a remote
#       program that paints a block of 6 rows by 22 cells on each key, timed until a pixel of
#       the block has its new colour.
#   (2) the bench/terminal-view streams, `cat` on the remote side, until the drawing of the
#       stream's last byte (the same probe); beside them the same stream in a local
#       tab of the same window, the floors (`cat` through `ssh -tt`, and through a local
#       pseudo-terminal, into /dev/null) and each terminal's CPU seconds for the stream.
# A reference row runs OpenSSH's `ssh` inside the bench/terminal-view window: the same view,
# fed through a local pseudo-terminal instead of the SSH engine and its output batch.
#   BUILD_DIR=build bench/ssh-tab/run.sh
# Runs with the test servers' environment (scripts/run-benchmarks); alone it starts the test
# sshd itself. Env: SSH_TAB_BENCH_ECHO (the echo cases, default "prompt block"),
# SSH_TAB_BENCH_TORVANE (the torvane program, default the build's, for builds in turn),
# SSH_TAB_BENCH_KEYS (keys per terminal, default 200), SSH_TAB_BENCH_MIB
# (stream size, default 4; 0 leaves the streams out), SSH_TAB_BENCH_TERMS (the terminals of the
# echo, default torvane view+ssh alacritty xterm), SSH_TAB_BENCH_STREAMS (the streams to run,
# by name, default all five), SSH_TAB_BENCH_PERF (a folder: `perf record -g` of the torvane
# process during each of its echo rounds and streams, one file per run; SSH_TAB_BENCH_PERF_ARGS replaces
# `record -g -q`), SSH_TAB_BENCH_STREAM_TERMS (the terminals that run them, default
# torvane local view+ssh alacritty xterm ssh>null pty>null), SSH_TAB_BENCH_REPEAT (default 3, the
# median is shown; a peer whose first run takes over 20 s runs once), SSH_TAB_BENCH_DISPLAY (X
# display number), SSH_TAB_BENCH_SPLIT_MS (1 to 999: the remote echo program writes the first
# row of its block, waits that many milliseconds and writes the rest, where the probe looks: an
# echo that reaches the terminal in two parts). Qt's own QT_QPA_UPDATE_IDLE_TIME=0 takes away the
# 5 ms Qt waits before each frame of Torvane and of the reference view, which shows that wait's
# share of the echo.
set -euo pipefail
# shellcheck source=../common/xvfb.sh
source "$(dirname "$0")/../common/xvfb.sh"
# shellcheck source=../common/torvane_window.sh
source "$(dirname "$0")/../common/torvane_window.sh"
tv_bench_name="ssh-tab bench"
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${BUILD_DIR:-build}" && pwd)
helpers=$build/bench/helpers torvane_bin=${SSH_TAB_BENCH_TORVANE:-$build/torvane/torvane}
keys=${SSH_TAB_BENCH_KEYS:-200}
mib=${SSH_TAB_BENCH_MIB:-4}
repeat=${SSH_TAB_BENCH_REPEAT:-3}
cols=200 rows=60
font_pt=11.04 font_px=14.72
num=${SSH_TAB_BENCH_DISPLAY:-$(( ${TEST_PORT_BASE:-47000} / 1000 + 121 ))}
for tool in Xvfb xdotool alacritty xterm ssh; do
  command -v "$tool" >/dev/null || { echo "ssh-tab bench: $tool is missing (scripts/install-deps --test)"; exit 1; }
done
for bin in "$torvane_bin" "$helpers/x_probe" "$helpers/terminal_view_window"; do
  [[ -x "$bin" ]] || { echo "ssh-tab bench: $bin is not built (cmake --build build --target torvane_benchmarks)"; exit 1; }
done

work=$(mktemp -d)
chmod 755 "$work" # the remote shell (the test user) reads the scripts and streams here
xvfb_pid='' torvane_pid='' servers=''
cleanup() {
  [[ -n "$torvane_pid" ]] && kill "$torvane_pid" 2>/dev/null && wait "$torvane_pid" 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  [[ -n "$servers" ]] && "$root/scripts/test-servers" stop "$servers" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
if [[ -z "${TEST_SSH_PORT:-}" ]]; then
  servers=$(TEST_SERVERS_ONLY=ssh "$root/scripts/test-servers" start) || { echo "ssh-tab bench: the test sshd did not start"; exit 1; }
  # shellcheck disable=SC1091
  source "$servers/servers.env"
  [[ -n "${TEST_SSH_PORT:-}" ]] || { echo "ssh-tab bench: the test sshd did not start"; exit 1; }
fi
port=$TEST_SSH_PORT user=${TEST_SSH_PW_USER:-sshtest}

# A screen wide enough for the 200x60 grid beside Torvane's own chrome.
start_xvfb "ssh-tab bench" "$num" 2560x1600x24 "$work"

python3 "$root/bench/terminal-view/gen_streams.py" "$work" $((mib << 20)) $cols $rows
chmod 644 "$work"/*
read -r -a streams <<<"${SSH_TAB_BENCH_STREAMS:-scrolling scrolling_filled_lines alt_screen_random_write colored_random_write unicode_random_write}"
out=$work/out
mkdir -p "$out" && chmod 777 "$out"

# The remote programs. Each first waits (a while at most) for the terminal to have its grid,
# since a window may take its size after the shell has started. The stream: a green screen,
# the start signal on a FIFO, the stream, a red screen kept until the probe has seen it (the
# screen may be seconds behind the remote side: OpenSSH's client holds up to its channel
# window of output). The echo: a green screen, then a block
# in the middle of the grid painted red on "r" and green on "g", read one key at a time from
# the raw terminal; "q" ends it.
sized="for _ in \$(seq 1 50); do [ \"\$(stty size)\" = '$rows $cols' ] && break; sleep 0.1; done"
echo "$sized" >"$work/stream.sh"
cat >>"$work/stream.sh" <<'EOF'
printf '\033[H\033[48;2;0;255;0m\033[2J\033[0m'; read -r x < "$1"; cat "$3"
printf '\033[H\033[48;2;255;0;0m\033[2J'; read -r -t 700 x <> "$2"; printf '\033[0m\033[H\033[2J'
EOF
{ echo "$sized"; echo "split=${SSH_TAB_BENCH_SPLIT_MS:-0}"; } >"$work/echo.sh"
cat >>"$work/echo.sh" <<'EOF'
if [ "$split" != 0 ]; then pause=$(printf '0.%03d' "$split"); f=$(mktemp -u); mkfifo "$f"; exec 9<>"$f"; rm -f "$f"; fi
block() {
  local r
  for r in 28 29 30 31 32 33; do
    printf '\033[%d;90H\033[48;2;%sm%22s' "$r" "$1" ''
    if [ "$r" = 28 ] && [ "$split" != 0 ]; then read -r -t "$pause" -u 9 _ || true; fi
  done
  printf '\033[60;1H'
}
printf '\033[?25l\033[H\033[48;2;0;255;0m\033[2J'
stty raw -echo
while IFS= read -rsn1 c; do
  case $c in r) block '255;0;0' ;; g) block '0;255;0' ;; q) break ;; esac
done
stty sane; printf '\033[0m\033[?25h\033[H\033[2J'
EOF
# The prompt: a clear screen and an interactive bash without start-up files whose prompt is
# eight green cells, the cursor right after them; the screen is cleared again when it exits.
echo "$sized" >"$work/prompt.sh"
cat >>"$work/prompt.sh" <<'EOF'
printf '\033[0m\033[H\033[2J'
env PS1='\[\033[48;2;0;255;0m\]        \[\033[0m\]' HISTFILE=/dev/null bash --norc --noprofile -i
printf '\033[0m\033[H\033[2J'
EOF
cat >"$work/floor.sh" <<'EOF'
s=$(date +%s.%N); cat "$1"; e=$(date +%s.%N); echo "$s $e" >"$2"
EOF
chmod 644 "$work"/*.sh
ssh_cmd="ssh -tt -i $TEST_SSH_KEY -o IdentitiesOnly=yes -o BatchMode=yes -o UserKnownHostsFile=$TEST_SSH_KNOWN_HOSTS -o StrictHostKeyChecking=yes -o LogLevel=ERROR -p $port $user@127.0.0.1"
probe() { "$helpers/x_probe" "$@"; }

# --- Torvane: a fresh vault, connect, answer the dialogs, size the grid -----------------------
tv_home=$work/torvane-home
fail() { tv_fail "$@"; }
tv_start "$tv_home" "{\"window_width\": 2300, \"window_height\": 1180, \"window_theme\": \"dark\", \"ui_scale_percent\": 100, \"terminal_font_size\": $font_px}"
win=$tv_win
tv_type() { xdotool windowfocus --sync "$win"; xdotool type --delay 5 "$1"; xdotool key --clearmodifiers Return; }
tv_new_vault 'bench vault pass'
until_ok 20 test -s "$tv_home/data/profiles/Personal.torvane" || fail "the vault was not created"
primary=$tv_primary
page_button=$(probe box $primary || true)
"${tv_env[@]}" "$torvane_bin" connect "$user@127.0.0.1:$port" >>"$tv_log" 2>&1 || fail "torvane connect failed"
click_box() { # the middle of "X0 Y0 X1 Y1"; the pointer leaves
  read -r x0 y0 x1 y1 <<<"$1"
  xdotool mousemove $(( (x0 + x1) / 2 )) $(( (y0 + y1) / 2 )) click 1 mousemove 0 0
}
new_button() { local b; b=$(probe box $primary) && [[ "$b" != "$page_button" ]] && echo "$b"; }
until_ok 30 new_button || fail "no host-key dialog"
sleep 0.3
click_box "$(new_button)"
narrow_button() { local b; b=$(new_button) && read -r x0 _ x1 _ <<<"$b" && (( x1 - x0 < 100 )) && echo "$b"; }
until_ok 20 narrow_button || fail "no password dialog"
xdotool windowfocus --sync "$win"; xdotool type --delay 15 "$TEST_PASSWORD"
sleep 0.2
click_box "$(narrow_button)"
dialog_gone() { local b; b=$(probe box $primary) || return 0; [[ "$b" == "$page_button" ]]; }
until_ok 20 dialog_gone || fail "the password dialog stayed"
sleep 1
grid() { rm -f "$out/size"; tv_type "stty size > $out/size"; until_ok 10 test -s "$out/size" || fail "the remote shell does not answer"; cat "$out/size"; }
size=$(grid)
for _ in 1 2 3 4 5; do
  [[ "$size" == "$rows $cols" ]] && break
  read -r r c <<<"$size"
  read -r w h <<<"$(xdotool getwindowgeometry "$win" | awk '/Geometry/ {split($2, g, "x"); print g[1], g[2]}')"
  xdotool windowsize "$win" "$(awk -v w="$w" -v c="$c" -v C=$cols 'BEGIN {printf "%d", w + (C - c) * 8.832 + 3}')" $(( h + (rows - r) * 17 + 3 ))
  sleep 1
  size=$(grid)
done
[[ "$size" == "$rows $cols" ]] || fail "the grid is $size, not $rows $cols"
tv_geometry=$(xdotool getwindowgeometry "$win" | awk '/Geometry/ {print $2}')
# A local tab beside the SSH tab, in the same window and grid: the same streams read by a local
# shell, for the flood's second goal (the SSH tab no slower than a local tab).
# The tab shown is kept in a file: run_one runs in a subshell, which keeps no variable.
echo ssh >"$work/tv_shown"
tv_tab() { # tv_tab ssh|local: shows that tab of the Torvane window
  [[ "$(cat "$work/tv_shown")" == "$1" ]] && return
  xdotool windowfocus --sync "$win"
  if [[ $1 == local ]]; then xdotool key ctrl+Next; else xdotool key ctrl+Prior; fi
  echo "$1" >"$work/tv_shown"
  sleep 0.5
}
xdotool windowfocus --sync "$win"; xdotool key ctrl+shift+t
echo local >"$work/tv_shown"
sleep 1
tv_tab ssh

# --- The terminals ------------------------------------------------------------------------
# start_term TERM COMMAND [FRAMES_FILE]: a peer (or the reference view, which writes its frame
# times to FRAMES_FILE) running the remote command over ssh; its pid in $term_pid. Torvane's
# tab types the command into its remote shell.
term_pid=
start_term() {
  local remote="bash $2"
  case $1 in
    torvane) tv_tab ssh; tv_type "$remote"; term_pid= ; return ;;
    local) tv_tab local; tv_type "$remote"; term_pid= ; return ;;
    view+ssh) "$helpers/terminal_view_window" --columns $cols --rows $rows --frames "${3:-/dev/null}" \
                -- "$ssh_cmd '$remote'" >"$work/term.log" 2>&1 & ;;
    alacritty) LIBGL_ALWAYS_SOFTWARE=1 alacritty --config-file /dev/null \
                 -o window.dimensions.columns=$cols -o window.dimensions.lines=$rows \
                 -o window.position.x=0 -o window.position.y=0 \
                 -o 'font.normal.family="JetBrains Mono"' -o font.size=$font_pt \
                 -e sh -c "$ssh_cmd '$remote'" >"$work/term.log" 2>&1 & ;;
    xterm) xterm -geometry ${cols}x${rows}+0+0 -b 0 -fa 'JetBrains Mono' -fs $font_pt \
             -e sh -c "$ssh_cmd '$remote'" >"$work/term.log" 2>&1 & ;;
  esac
  term_pid=$!
}
end_term() {
  if [[ -z "$term_pid" ]]; then sleep 0.5; return; fi # Torvane's shell stays
  wait "$term_pid" 2>/dev/null || true
}
focus_term() { # focus_term TERM X Y: the terminal's window takes the keys, the pointer rests on it
  if [[ $1 == torvane || $1 == local ]]; then xdotool windowfocus --sync "$win"; return; fi
  local w
  xdotool mousemove "$2" "$3"
  w=$(xdotool search --onlyvisible --pid "$term_pid" | head -1)
  [[ -n "$w" ]] && xdotool windowfocus --sync "$w"
}
read -r -a terms <<<"${SSH_TAB_BENCH_TERMS:-torvane view+ssh alacritty xterm}"
declare -A at=()

# (1) Keystroke to visible echo, in two cases: "prompt", one character typed at a bash prompt
# and a BackSpace in turn (the echo a user sees most: a character and the cursor moved); and
# "block", a remote program repainting a block of 6 rows by 22 cells on each key. The peers
# run the same `ssh` (same grid, font and X server); the contenders take turns within each
# round, in a rotated order, and every round times $keys keys of each.
quantile() { sort -g | awk -v q="$1" '{a[NR]=$1} END {if (!NR) {print "fail"; exit} i=int(NR*q+0.999); if (i<1) i=1; printf "%.2f", a[i]}'; }
load() { cut -d' ' -f1-3 /proc/loadavg; }
read -r -a echo_cases <<<"${SSH_TAB_BENCH_ECHO:-prompt block}"
echo "ssh-tab: keystroke to echo (${echo_cases[*]}), $keys keys per terminal and round, $repeat rounds, ${cols}x${rows} grid, display :$num, sshd 127.0.0.1:$port${SSH_TAB_BENCH_SPLIT_MS:+, each block echo in two parts $SSH_TAB_BENCH_SPLIT_MS ms apart}"
echo "peers: xterm -geometry ${cols}x${rows} -fa 'JetBrains Mono' -fs $font_pt -e $ssh_cmd; alacritty (software OpenGL), the same"
echo "load before: $(load) on $(nproc) cores"
declare -A round_p50=() round_p95=() round_cpu=()
# The CPU time (user + system, in clock ticks) of a terminal: Torvane's process (all its
# threads, not the local shell it runs), a peer's process with its descendants (ssh).
ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }
term_pids() { # term_pids TERM: Torvane's pid, or a peer's with its descendants
  if [[ $1 == torvane || $1 == local ]]; then echo "$torvane_pid"; return; fi
  local p pids=("$term_pid") i=0
  while (( i < ${#pids[@]} )); do
    p=${pids[$i]}; i=$(( i + 1 ))
    # shellcheck disable=SC2207
    pids+=($(pgrep -P "$p" || true))
  done
  echo "${pids[@]}"
}
cpu_ticks() { # cpu_ticks TERM
  local sum=0 p
  for p in $(term_pids "$1"); do sum=$(( sum + $(ticks "$p") )); done
  echo "$sum"
}
# The same in nanoseconds, from the scheduler's account of each thread (the clock ticks are
# too coarse for a fraction of a millisecond a key); a thread that ends between the two reads
# is missed, and none on either side does while it echoes.
cpu_ns() { # cpu_ns TERM
  local p
  for p in $(term_pids "$1"); do cat /proc/"$p"/task/*/schedstat 2>/dev/null; done | awk '{s += $1} END {printf "%d\n", s}'
}
# Torvane's CPU time by thread name, in nanoseconds: "NAME NS" lines.
thread_ns() {
  local t
  for t in /proc/"$torvane_pid"/task/*; do
    printf '%s %s\n' "$(tr ' ' _ <"$t/comm")" "$(cut -d' ' -f1 "$t/schedstat")"
  done 2>/dev/null | awk '{s[$1] += $2} END {for (n in s) print n, s[n]}'
}
echo_round() { # echo_round CASE TERM ROUND: one terminal's keys of one round into echo-CASE-TERM-ROUND.txt
  local e=$1 t=$2 r=$3 box cpu0 least=20000 script=$work/echo.sh
  [[ $e == prompt ]] && least=500 script=$work/prompt.sh
  start_term "$t" "$script" "$work/frames-echo.txt"
  box=
  for _ in $(seq 1 200); do box=$(probe box 00ff00 $least || true); [[ -n "$box" ]] && break; sleep 0.1; done
  [[ -n "$box" ]] || fail "$t did not show its green ${e/block/screen}"
  read -r x0 y0 x1 y1 <<<"$box"
  local middle="$(( (x0 + x1) / 2 )) $(( (y0 + y1) / 2 ))"
  [[ $e == block ]] && at[$t]=$middle # where the streams read their grid
  echo "$t $e box $box" >>"$work/boxes.log"
  # shellcheck disable=SC2086
  focus_term "$t" $middle || fail "$t has no window to focus"
  local perf_pid=
  if [[ -n "${SSH_TAB_BENCH_PERF:-}" && $t == torvane ]]; then
    # shellcheck disable=SC2086
    perf ${SSH_TAB_BENCH_PERF_ARGS:-record -g -q} -p "$torvane_pid" -o "$SSH_TAB_BENCH_PERF/$e-$r-$RANDOM.data" >/dev/null 2>&1 &
    perf_pid=$!
  fi
  local out_file=$work/echo-$e-$t-$r.txt
  if [[ $e == prompt ]]; then
    # The box: the cell after the prompt's eight green cells and the next one, a row high.
    local cells
    cells=$(awk -v a="$x0" -v b="$x1" -v y0="$y0" -v y1="$y1" 'BEGIN {w = (b - a + 1) / 8; printf "%d %d %d %d", b + 1, y0, b + int(2 * w), y1}')
    echo "$t $e cells $cells" >>"$work/boxes.log"
    cpu0=$(cpu_ns "$t")
    [[ $t == torvane ]] && thread_ns >"$work/threads0"
    # shellcheck disable=SC2086
    probe prompt $cells "$keys" >"$out_file" 2>>"$work/probe.log" || echo "$t: $e probe failed" >>"$work/probe.log"
  else
    cpu0=$(cpu_ns "$t")
    [[ $t == torvane ]] && thread_ns >"$work/threads0"
    # shellcheck disable=SC2086
    probe echo $middle "$keys" >"$out_file" 2>>"$work/probe.log" || echo "$t: $e probe failed" >>"$work/probe.log"
  fi
  round_cpu[$e/$t]="${round_cpu[$e/$t]:-} $(awk -v a="$cpu0" -v b="$(cpu_ns "$t")" -v n="$keys" 'BEGIN {printf "%.3f", (b - a) / 1e6 / n}')"
  # Where Torvane's CPU went: each thread's microseconds per key, added up over the rounds.
  [[ $t == torvane ]] && thread_ns | awk -v n="$keys" 'NR == FNR {a[$1] = $2; next} {printf "%s %.1f\n", $1, ($2 - a[$1]) / 1e3 / n}' "$work/threads0" - >>"$work/threads-$e.txt"
  [[ -n "$perf_pid" ]] && { kill -INT "$perf_pid"; wait "$perf_pid" || true; }
  if [[ $e == prompt ]]; then xdotool type exit; xdotool key Return; else xdotool key q; fi
  if [[ $t == torvane ]]; then
    sleep 0.5
  else
    until_ok 10 bash -c "! kill -0 $term_pid" || kill "$term_pid" 2>/dev/null || true
    wait "$term_pid" 2>/dev/null || true
  fi
  round_p50[$e/$t]="${round_p50[$e/$t]:-} $(awk '{print $1}' "$out_file" | quantile 0.5)"
  round_p95[$e/$t]="${round_p95[$e/$t]:-} $(awk '{print $1}' "$out_file" | quantile 0.95)"
  cat "$out_file" >>"$work/echo-$e-$t.txt"
}
for r in $(seq 1 "$repeat"); do
  n=${#terms[@]}
  for e in "${echo_cases[@]}"; do
    for k in $(seq 0 $(( n - 1 ))); do echo_round "$e" "${terms[$(( (k + r - 1) % n ))]}" "$r"; done
  done
done
spread() { printf '%s\n' "$@" | { grep -v fail || true; } | sort -g | awk '{a[NR]=$1} END {if (NR) printf "%s..%s", a[1], a[NR]; else print "-"}'; }
med() { printf '%s\n' "$@" | { grep -v fail || true; } | sort -g | awk '{a[NR]=$1} END {if (NR) print a[int((NR+1)/2)]; else print "fail"}'; }
ratio() { if [[ $1 == fail || $2 == fail ]]; then echo "-"; else echo "$1 $2" | awk '{printf "%.2f\n", $1 / $2}'; fi; }
# The ratio of each round (Torvane's figure over the peer's of the same round), and its spread.
round_ratios() { # round_ratios "A1 A2 .." "B1 B2 ..": one ratio per round
  local -a a b; read -r -a a <<<"$1"; read -r -a b <<<"$2"
  for i in "${!a[@]}"; do ratio "${a[$i]}" "${b[$i]:-fail}"; done
}
delta() { if [[ $1 == fail || $2 == fail ]]; then echo "-"; else echo "$1 $2" | awk '{printf "%+.2f", $1 - $2}'; fi; }
for e in "${echo_cases[@]}"; do
  echo
  if [[ $e == prompt ]]; then
    echo "echo of one character at a bash prompt (\"m\" and BackSpace in turn); goals against xterm + ssh: p50 <= 1.0, p95 <= 1.0, CPU per key <= 1.5"
    goal_t=1.0 goal_cpu=1.5
  else
    echo "echo of a 6x22 block repainted by a remote program on each key; goal against xterm + ssh: p50 <= 1.2, p95 <= 1.2"
    goal_t=1.2 goal_cpu=
  fi
  printf '%-10s %9s %9s %9s %16s %16s %11s %16s\n' terminal p50_ms p95_ms max_ms p50_rounds p95_rounds cpu_ms_key cpu_rounds
  for t in "${terms[@]}"; do
    f=$work/echo-$e-$t.txt
    # shellcheck disable=SC2086
    printf '%-10s %9s %9s %9s %16s %16s %11s %16s\n' "$t" "$(awk '{print $1}' "$f" | quantile 0.5)" \
      "$(awk '{print $1}' "$f" | quantile 0.95)" "$(awk '{print $1}' "$f" | quantile 1)" \
      "$(spread ${round_p50[$e/$t]:-})" "$(spread ${round_p95[$e/$t]:-})" "$(med ${round_cpu[$e/$t]:-})" "$(spread ${round_cpu[$e/$t]:-})"
  done
  for peer in xterm alacritty; do
    [[ " ${terms[*]} " == *" $peer "* && " ${terms[*]} " == *" torvane "* ]] || continue
    # shellcheck disable=SC2046,SC2086
    {
      p50=$(med $(round_ratios "${round_p50[$e/torvane]:-}" "${round_p50[$e/$peer]:-}"))
      p95=$(med $(round_ratios "${round_p95[$e/torvane]:-}" "${round_p95[$e/$peer]:-}"))
      cpu=$(med $(round_ratios "${round_cpu[$e/torvane]:-}" "${round_cpu[$e/$peer]:-}"))
      line=$(printf 'ratio torvane/%s+ssh (the median of the rounds): p50 %s (rounds %s), p95 %s (rounds %s), CPU per key %s (rounds %s)' "$peer" \
        "$p50" "$(spread $(round_ratios "${round_p50[$e/torvane]:-}" "${round_p50[$e/$peer]:-}"))" \
        "$p95" "$(spread $(round_ratios "${round_p95[$e/torvane]:-}" "${round_p95[$e/$peer]:-}"))" \
        "$cpu" "$(spread $(round_ratios "${round_cpu[$e/torvane]:-}" "${round_cpu[$e/$peer]:-}"))")
      if [[ $peer == xterm ]]; then
        line+="; goal: p50 $(goal_verdict "$p50" $goal_t), p95 $(goal_verdict "$p95" $goal_t)"
        [[ -n $goal_cpu ]] && line+=", CPU $(goal_verdict "$cpu" $goal_cpu)"
      fi
      echo "$line"
    }
  done
  [[ -s "$work/threads-$e.txt" ]] && echo "torvane's CPU per key by thread, us (the median of the rounds): $(sort -k1,1 -k2g "$work/threads-$e.txt" |
    awk '{v[$1] = v[$1] " " $2; n[$1]++} END {for (t in v) {split(substr(v[t], 2), a, " "); m = a[int((n[t] + 1) / 2)]; if (m >= 1) printf "%s %s; ", t, m}}')"
  # shellcheck disable=SC2086
  [[ " ${terms[*]} " == *" view+ssh "* ]] && echo "view+ssh (the same view fed by OpenSSH through a local pty) shows the cost of the engine and the window around the view: torvane - view+ssh p50 $(delta "$(med ${round_p50[$e/torvane]:-})" "$(med ${round_p50[$e/view+ssh]:-})") ms"
done
echo "(cpu_ms_key: the median over the rounds of the CPU time per key while echoing: Torvane's whole process, a peer with its ssh; the X server's share is in no row)"
[[ -s "$work/frames-echo.txt" ]] && awk '{print $1}' "$work/frames-echo.txt" | sort -g | awk '{a[NR]=$1} END {if (NR) printf "  view+ssh frames while echoing: %d, p50 %.2f ms, p95 %.2f ms (building, rasterising, handing to X)\n", NR, a[int((NR+1)/2)]/1000, a[int(NR*0.95+0.5)]/1000}'
echo "load after the echo: $(load)"

# (2) The streams until the frame after the last byte.
# The floors: the same `cat` through the remote pseudo-terminal and `ssh` into /dev/null
# (ssh>null), and through a local pseudo-terminal into /dev/null (pty>null); the time of the
# `cat` itself, which no terminal that draws the stream can beat.
run_floor() { # run_floor ssh>null|pty>null STREAM -> seconds, or "fail"
  local times="$out/floor.$RANDOM" cmd
  cmd="bash $work/floor.sh $work/$2 $times"
  if [[ $1 == 'ssh>null' ]]; then
    # shellcheck disable=SC2086
    $ssh_cmd "$cmd" >/dev/null 2>&1 </dev/null || true
  else
    script -qfc "$cmd" /dev/null >/dev/null 2>&1 </dev/null || true
  fi
  if [[ -s "$times" ]]; then awk '{printf "%.4f\n", $2 - $1}' "$times"; else echo fail; fi
  rm -f "$times"
}
run_one() { # run_one TERM STREAM -> seconds, or "fail"; its CPU seconds go to cpu-TERM-STREAM.txt
  if [[ $1 == *'>null' ]]; then run_floor "$@"; return; fi
  local fifo="$out/go.$RANDOM" done="$out/done.$RANDOM" t cpu0
  mkfifo -m 666 "$fifo" "$done"
  start_term "$1" "$work/stream.sh $fifo $done $work/$2"
  # The CPU count starts once the terminal shows its green screen (its start-up is not counted).
  for _ in $(seq 1 200); do probe box 00ff00 20000 >/dev/null 2>&1 && break; sleep 0.1; done
  cpu0=$(cpu_ticks "$1")
  local perf_pid=
  if [[ -n "${SSH_TAB_BENCH_PERF:-}" && ( $1 == torvane || $1 == local ) ]]; then
    # shellcheck disable=SC2086
    perf ${SSH_TAB_BENCH_PERF_ARGS:-record -g -q} -p "$torvane_pid" -o "$SSH_TAB_BENCH_PERF/$1-$2-$RANDOM.data" >/dev/null 2>&1 &
    perf_pid=$!
    sleep 0.5
  fi
  # The probe, stopped early when a terminal program ends before it has seen the end.
  # shellcheck disable=SC2086
  probe stream ${at[$1]} "$fifo" 300 >"$out/t" 2> >(sed "s/^/$1: /" >>"$work/probe.log") &
  local probe_pid=$!
  while kill -0 "$probe_pid" 2>/dev/null; do
    if [[ -n "$term_pid" ]] && ! kill -0 "$term_pid" 2>/dev/null; then
      sleep 2
      kill "$probe_pid" 2>/dev/null && echo "$1 ended before it showed the end of $2" >>"$work/probe.log"
      break
    fi
    sleep 0.2
  done
  if wait "$probe_pid" && [[ -s "$out/t" ]]; then t=$(cat "$out/t"); else t=fail; fi
  [[ $t != fail ]] && awk -v a="$cpu0" -v b="$(cpu_ticks "$1")" -v hz="$(getconf CLK_TCK)" \
    'BEGIN {printf "%.2f\n", (b - a) / hz}' >>"$work/cpu-$1-$2.txt"
  [[ -n "$perf_pid" ]] && { kill -INT "$perf_pid"; wait "$perf_pid" || true; }
  timeout 10 bash -c 'echo >"$1"' _ "$done" &
  [[ $t == fail && -n "$term_pid" ]] && kill "$term_pid" 2>/dev/null
  end_term
  wait
  rm -f "$fifo" "$done"
  echo "$t"
}
median() { printf '%s\n' "$@" | { grep -v fail || true; } | sort -g | awk '{a[NR]=$1} END {if (NR) print a[int((NR+1)/2)]; else print "fail"}'; }
slow() { [[ $1 == fail ]] || awk -v t="$1" 'BEGIN {exit !(t > 20)}'; }
if (( mib == 0 )); then
  [[ -s "$work/probe.log" ]] && { echo "probe messages:"; sort "$work/probe.log" | uniq -c; }
  exit 0
fi
echo
echo "ssh-tab: remote cat until the frame after the last byte, ${mib} MiB per stream, $repeat rounds (contenders in turn); load $(load)"
echo "peer: alacritty --config-file /dev/null -o font.size=$font_pt (software OpenGL) -e $ssh_cmd"
read -r -a stream_terms <<<"${SSH_TAB_BENCH_STREAM_TERMS:-torvane local view+ssh alacritty xterm ssh>null pty>null}"
at[local]=${at[torvane]}
# A peer that took no part in the echo reads its grid where the others at the screen's corner
# showed theirs (every peer window opens at +0+0 with the same grid and font).
for t in "${stream_terms[@]}"; do
  [[ -n "${at[$t]:-}" ]] || at[$t]=${at[xterm]:-${at[alacritty]:-${at[view+ssh]:-}}}
done
printf '%-26s %9s %9s %9s %9s %9s %9s %9s %18s %18s\n' stream torvane_s local_tab view+ssh alacritty xterm 'ssh>null' 'pty>null' torv/alacritty torv/local
for s in "${streams[@]}"; do
  declare -A runs=()
  for i in $(seq 1 "$repeat"); do
    n=${#stream_terms[@]}
    for k in $(seq 0 $(( n - 1 ))); do
      t=${stream_terms[$(( (k + i - 1) % n ))]}
      first=$(awk '{print $1}' <<<"${runs[$t]:-}")
      if (( i == 1 )) || [[ $t == torvane || $t == local ]] || ! slow "$first"; then runs[$t]="${runs[$t]:-} $(run_one "$t" "$s")"; fi
    done
  done
  declare -A m=()
  # shellcheck disable=SC2086
  for t in "${stream_terms[@]}"; do m[$t]=$(median ${runs[$t]}); done
  # shellcheck disable=SC2046,SC2086
  printf '%-26s %9s %9s %9s %9s %9s %9s %9s %18s %18s\n' "$s" "${m[torvane]:-fail}" "${m[local]:-fail}" "${m[view+ssh]:-fail}" "${m[alacritty]:-fail}" "${m[xterm]:-fail}" "${m[ssh>null]:-fail}" "${m[pty>null]:-fail}" \
    "$(ratio "${m[torvane]:-fail}" "${m[alacritty]:-fail}") ($(spread $(round_ratios "${runs[torvane]:-}" "${runs[alacritty]:-}")))" \
    "$(ratio "${m[torvane]:-fail}" "${m[local]:-fail}") ($(spread $(round_ratios "${runs[torvane]:-}" "${runs[local]:-}")))"
  declare -A c=()
  # shellcheck disable=SC2046
  for t in "${stream_terms[@]}"; do c[$t]=$(median $(cat "$work/cpu-$t-$s.txt" 2>/dev/null)); done
  # shellcheck disable=SC2046,SC2086
  printf '%-26s %9s %9s %9s %9s %9s %9s %9s %18s %18s\n' "  cpu_s" "${c[torvane]:-fail}" "${c[local]:-fail}" "${c[view+ssh]:-fail}" "${c[alacritty]:-fail}" "${c[xterm]:-fail}" - - \
    "$(ratio "${c[torvane]:-fail}" "${c[alacritty]:-fail}")" "$(ratio "${c[torvane]:-fail}" "${c[local]:-fail}")"
  unset c
  unset runs m
done
echo "(ratio = Torvane's time / the peer's, the rounds' spread in brackets; goal <= 1.0; load after: $(load))"
echo "(cpu_s: the median CPU seconds a terminal spent on the stream: Torvane's whole process, a peer with its ssh; the X server's share is in no row, and alacritty's software OpenGL is in its own)"
echo "torvane window $tv_geometry for the ${cols}x${rows} grid; grid boxes on the screen:"
sed 's/^/  /' "$work/boxes.log"
[[ -s "$work/probe.log" ]] && { echo "probe messages:"; sort "$work/probe.log" | uniq -c; }
exit 0
