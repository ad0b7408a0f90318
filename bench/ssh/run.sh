#!/usr/bin/env bash
# The SSH engine beside OpenSSH's ssh client on the same sshd, in one run:
#   connect + key login + `true` (median of 20) and 256 MiB of output.
set -euo pipefail
: "${TEST_SSH_PORT:?start scripts/test-servers}" "${TEST_SSH_KEY:?}"
bin=${BUILD_DIR:-build}/bench/bin/ssh_bench
kh=$(mktemp); trap 'rm -f "$kh"' EXIT
ssh_opts=(-o BatchMode=yes -o StrictHostKeyChecking=no -o UserKnownHostsFile="$kh" -o LogLevel=ERROR
          -F /dev/null -i "$TEST_SSH_KEY" -p "$TEST_SSH_PORT")
ssh "${ssh_opts[@]}" root@127.0.0.1 true
now() { date +%s.%N; }
times=()
for _ in $(seq 1 20); do
  s=$(now); ssh "${ssh_opts[@]}" root@127.0.0.1 true; e=$(now)
  times+=("$(echo "($e - $s) * 1000" | bc -l)")
done
peer_connect=$(printf '%s\n' "${times[@]}" | sort -g | sed -n 11p)
ours_connect=$("$bin" connect 20 | awk '/connect_true_median_ms/ {print $2}')
s=$(now); ssh "${ssh_opts[@]}" root@127.0.0.1 'head -c 256M /dev/zero' > /dev/null; e=$(now)
peer_stream=$(echo "$e - $s" | bc -l)
s=$(now); ssh -tt "${ssh_opts[@]}" root@127.0.0.1 'stty -opost; head -c 256M /dev/zero' > /dev/null; e=$(now)
peer_pty_stream=$(echo "$e - $s" | bc -l)
ours_stream=$("$bin" throughput 256 | awk '/pty_stream_seconds/ {print $2}')
ours_exec=$("$bin" exec-stream 256 | awk '/exec_stream_seconds/ {print $2}')
printf 'connect+login+true median: torvane %.2f ms, ssh %.2f ms, ratio %.2f (target <= 1.0)\n' \
  "$ours_connect" "$peer_connect" "$(echo "$ours_connect / $peer_connect" | bc -l)"
printf '256 MiB stream: torvane %.3f s (pty), ssh %.3f s, throughput ratio %.2f (target >= 0.9)\n' \
  "$ours_stream" "$peer_stream" "$(echo "$peer_stream / $ours_stream" | bc -l)"
printf '256 MiB stream without a pty: torvane %.3f s (exec channel), ssh %.3f s, throughput ratio %.2f\n' \
  "$ours_exec" "$peer_stream" "$(echo "$peer_stream / $ours_exec" | bc -l)"
# The server's pty bounds a pty stream; ssh -tt shows that bound.
printf '256 MiB stream through a pty: torvane %.3f s, ssh -tt %.3f s, throughput ratio %.2f\n' \
  "$ours_stream" "$peer_pty_stream" "$(echo "$peer_pty_stream / $ours_stream" | bc -l)"
