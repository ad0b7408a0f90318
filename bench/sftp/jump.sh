#!/usr/bin/env bash
# Uploads through the test jump host beside the same uploads straight to the server, in one run,
# by the shipped SFTP engine on the session manager's connection: a 64 MiB file, and a folder of
# 300 files (299 of 1 to 70 KB and the 64 MiB one). The seconds are those of the transfer (the
# wait after the user starts it). OpenSSH's sftp (-b, and -J for the jump host) does the same in
# each round, its start and login (an empty batch) taken off. Rounds alternate the order of the
# two routes (direct first, then jump first); each case gives the median seconds of
# BENCH_JUMP_REPEAT rounds (default 8) and the median of the rounds' ratios jump/direct. The
# load is printed before and after.
set -euo pipefail
: "${TEST_SSH_PORT:?start scripts/test-servers}" "${TEST_SSH_JUMP_PORT:?}" "${TEST_SSH_KEY:?}"
bin=${BUILD_DIR:-build}/bench/bin/sftp_bench
repeat=${BENCH_JUMP_REPEAT:-8}
work=$(mktemp -d "${TMPDIR:-/tmp}/torvane-jump-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/src" "$work/tree/folder" "$work/rounds"
cat > "$work/ssh_config" <<CONF
Host *
  HostName 127.0.0.1
  User root
  IdentityFile $TEST_SSH_KEY
  StrictHostKeyChecking no
  UserKnownHostsFile $work/known_hosts
  LogLevel ERROR
  BatchMode yes
Host jump
  Port $TEST_SSH_JUMP_PORT
Host direct
  Port $TEST_SSH_PORT
Host via-jump
  Port $TEST_SSH_PORT
  ProxyJump jump
CONF
echo pwd > "$work/empty.batch"
head -c $((64 * 1024 * 1024)) /dev/urandom > "$work/src/big.bin"
cp "$work/src/big.bin" "$work/tree/folder/big.bin"
for i in $(seq 1 299); do
  head -c $((1 + i * 997 % 70000)) /dev/urandom > "$work/tree/folder/f$i.bin"
done
sync

# One case on one route: ROUTE(direct|jump) CASE(file|folder); appends its seconds.
one() {
  local route=$1 kind=$2 dest="$work/dest-$1-$2" via=0
  [[ $route == jump ]] && via=1
  rm -rf "$dest"; mkdir -p "$dest"
  case $kind in
    file) args=(put-file "$work/src/big.bin" "$dest/big.bin") ;;
    folder) args=(put-tree "$work/tree/folder" "$dest") ;;
  esac
  BENCH_SFTP_VIA_JUMP=$via "$bin" "${args[@]}" > "$work/out" || { cat "$work/out" >&2; exit 1; }
  awk '/^seconds/ {print $2}' "$work/out" >> "$work/rounds/$kind.$route"
  case $kind in
    file) cmp -s "$work/src/big.bin" "$dest/big.bin" ;;
    folder) diff -r "$work/tree/folder" "$dest/folder" > /dev/null ;;
  esac || { echo "$route $kind: the upload differs from its source" >&2; exit 1; }
}

# The same with OpenSSH's sftp: ROUTE CASE; appends its seconds less an empty batch's.
peer() {
  local route=$1 kind=$2 dest="$work/peer-$1-$2" host=direct
  [[ $route == jump ]] && host=via-jump
  rm -rf "$dest"; mkdir -p "$dest"
  case $kind in
    file) echo "put $work/src/big.bin $dest/big.bin" ;;
    folder) echo "put -r $work/tree/folder $dest/folder" ;;
  esac > "$work/put.batch"
  local start end base
  start=$(date +%s.%N)
  sftp -q -F "$work/ssh_config" -b "$work/put.batch" "$host" > /dev/null
  end=$(date +%s.%N)
  base=$( { /usr/bin/time -f %e sftp -q -F "$work/ssh_config" -b "$work/empty.batch" "$host" > /dev/null; } 2>&1)
  printf "%.3f\n" "$(echo "$end - $start - $base" | bc -l)" >> "$work/rounds/$kind.sftp-$route"
}

median() { sort -g | awk '{v[NR]=$1} END {print v[int((NR + 1) / 2)]}'; }
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for i in $(seq 1 "$repeat"); do
  for kind in file folder; do
    if ((i % 2)); then
      one direct $kind; one jump $kind; peer direct $kind; peer jump $kind
    else
      one jump $kind; one direct $kind; peer jump $kind; peer direct $kind
    fi
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
# NAME DIRECT-FILE JUMP-FILE: medians and the median ratio jump/direct of the rounds.
line() {
  local ratio
  ratio=$(paste "$work/rounds/$3" "$work/rounds/$2" | awk '{printf "%.3f\n", $1 / $2}' | median)
  printf '%s: direct %.3f s, through the jump host %.3f s, ratio jump/direct %s (rounds: direct %s; jump %s)\n' \
    "$1" "$(median < "$work/rounds/$2")" "$(median < "$work/rounds/$3")" "$ratio" \
    "$(paste -sd' ' "$work/rounds/$2")" "$(paste -sd' ' "$work/rounds/$3")"
}
echo "medians of $repeat rounds"
for kind in file folder; do
  line "torvane, $kind upload" "$kind.direct" "$kind.jump"
  line "sftp, $kind upload" "$kind.sftp-direct" "$kind.sftp-jump"
done
