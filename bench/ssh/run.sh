#!/usr/bin/env bash
# The SSH engine beside OpenSSH's ssh client on the same sshd, in one run:
#   connect + key login + `true` (median of 20) and MiB of output (default 256) through an exec
#   channel and through a pseudo-terminal, in rounds that alternate which side goes first.
# Both sides run the same remote command on their pseudo-terminal; ssh's start and login (the
# same command with nothing to print, measured in each round) is taken off its stream time, as
# the engine's figure starts once the shell is up. SSH_BENCH_ROUNDS (default 5) sets the rounds;
# SSH_BENCH_BEFORE=<another ssh_bench> runs an earlier build in the same rounds.
set -euo pipefail
: "${TEST_SSH_PORT:?start scripts/test-servers}" "${TEST_SSH_KEY:?}"
bin=${BUILD_DIR:-build}/bench/bin/ssh_bench
before=${SSH_BENCH_BEFORE:-}
rounds=${SSH_BENCH_ROUNDS:-5}
mib=${SSH_BENCH_MIB:-256}
bytes=$((mib << 20))
kh=$(mktemp); trap 'rm -f "$kh"' EXIT
ssh_opts=(-o BatchMode=yes -o StrictHostKeyChecking=no -o UserKnownHostsFile="$kh" -o LogLevel=ERROR
          -F /dev/null -i "$TEST_SSH_KEY" -p "$TEST_SSH_PORT")
pty_command() { echo "stty -echo -opost; exec head -c $1 /dev/zero"; }
now() { date +%s.%N; }
since() { echo "$(now) - $1" | bc -l; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
spread() { sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.3f-%.3f", lo, hi }'; }
load() { cut -d' ' -f1-3 /proc/loadavg; }

ssh "${ssh_opts[@]}" root@127.0.0.1 true
echo "load at start: $(load)"
times=()
for _ in $(seq 1 20); do
  s=$(now); ssh "${ssh_opts[@]}" root@127.0.0.1 true
  times+=("$(echo "$(since "$s") * 1000" | bc -l)")
done
peer_connect=$(printf '%s\n' "${times[@]}" | median)
ours_connect=$("$bin" connect 20 | awk '/connect_true_median_ms/ {print $2}')
printf 'connect+login+true median: torvane %.2f ms, ssh %.2f ms, ratio %.2f (goal <= 1.0)\n' \
  "$ours_connect" "$peer_connect" "$(echo "$ours_connect / $peer_connect" | bc -l)"

# Each side's stream time is its run less its start: the same command with nothing to print,
# run in each round too (ssh: connect, login, channel and command; the engine: the channel and
# command, or the command typed at the shell's prompt), the median start taken off each round.
run() { # side pty|exec MiB
  local s
  case $1 in
    peer)
      s=$(now)
      if [[ $2 == pty ]]; then
        ssh -tt "${ssh_opts[@]}" root@127.0.0.1 "$(pty_command $(($3 << 20)))" > /dev/null
      else
        ssh "${ssh_opts[@]}" root@127.0.0.1 "head -c $(($3 << 20)) /dev/zero" > /dev/null
      fi
      since "$s" ;;
    ours|before)
      local b=$bin; [[ $1 == before ]] && b=$before
      if [[ $2 == pty ]]; then "$b" throughput "$3" | awk '/pty_stream_seconds/ {print $2}'
      else "$b" exec-stream "$3" | awk '/exec_stream_seconds/ {print $2}'; fi ;;
  esac
}

declare -A got
sides=(peer ours)
[[ -n $before ]] && sides=(peer before ours)
last() { echo "${got[$1]}" | awk '{printf "%.3f", $NF}'; }
for r in $(seq 1 "$rounds"); do
  order=("${sides[@]}")
  # Every other round the order turns round, so neither side always goes first.
  (( r % 2 == 0 )) && mapfile -t order < <(printf '%s\n' "${sides[@]}" | tac)
  line="round $r (${order[*]}), load $(load):"
  for kind in pty exec; do
    line+=" $kind"
    for side in "${order[@]}"; do
      got[${side}_${kind}_start]+="$(run "$side" $kind 0) "
      got[${side}_${kind}_full]+="$(run "$side" $kind "$mib") "
      line+=" $side $(last ${side}_${kind}_full) s (start $(last ${side}_${kind}_start))"
    done
  done
  echo "$line"
done
for side in "${sides[@]}"; do
  for kind in pty exec; do
    start=$(printf '%s\n' ${got[${side}_${kind}_start]} | median)
    got[${side}_$kind]=$(for t in ${got[${side}_${kind}_full]}; do echo "$t - $start" | bc -l; done | tr '\n' ' ')
    printf '%s %s start (nothing printed) median %.3f s, taken off\n' "$side" "$kind" "$start"
  done
done

report() { # kind what side peer-name
  local peer ours ratio name=$3
  [[ $3 == ours ]] && name=torvane
  peer=$(printf '%s\n' ${got[peer_$1]} | median)
  ours=$(printf '%s\n' ${got[${3}_$1]} | median)
  ratio=$(echo "$peer / $ours" | bc -l)
  printf '%s MiB %s: %s %.3f s (rounds %s), %s %.3f s (rounds %s); rate ratio %s / %s %.2f (goal >= 1.0: %s)\n' \
    "$mib" "$2" "$name" "$ours" "$(printf '%s\n' ${got[${3}_$1]} | spread)" \
    "$4" "$peer" "$(printf '%s\n' ${got[peer_$1]} | spread)" "$name" "$4" "$ratio" \
    "$(echo "$ratio >= 1.0" | bc -l | sed 's/1/met/;s/0/missed/')"
}
# "ours" is this build (torvane); "before" the build named by SSH_BENCH_BEFORE.
for side in "${sides[@]:1}"; do
  report pty "through a pseudo-terminal" "$side" "ssh -tt"
  report exec "through an exec channel" "$side" "ssh"
done
echo "load at end: $(load)"
