#!/usr/bin/env bash
# Uploads through the test jump host beside the same uploads straight to the server, in one run,
# by the shipped SFTP engine on the session manager's connection: a 64 MiB file, and a folder of
# 300 files (299 of 1 to 70 KB and the 64 MiB one). The seconds are those of the transfer (the
# wait after the user starts it). Rounds alternate the order of the two routes (direct first,
# then jump first); each case gives the median seconds of BENCH_JUMP_REPEAT rounds (default 8)
# and the median of the rounds' ratios jump/direct. The load is printed before and after.
set -euo pipefail
: "${TEST_SSH_PORT:?start scripts/test-servers}" "${TEST_SSH_JUMP_PORT:?}" "${TEST_SSH_KEY:?}"
bin=${BUILD_DIR:-build}/bench/bin/sftp_bench
repeat=${BENCH_JUMP_REPEAT:-8}
work=$(mktemp -d "${TMPDIR:-/tmp}/torvane-jump-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/src" "$work/tree/folder" "$work/rounds"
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

median() { sort -g | awk '{v[NR]=$1} END {print v[int((NR + 1) / 2)]}'; }
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for i in $(seq 1 "$repeat"); do
  for kind in file folder; do
    if ((i % 2)); then one direct $kind; one jump $kind; else one jump $kind; one direct $kind; fi
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
for kind in file folder; do
  ratio=$(paste "$work/rounds/$kind.jump" "$work/rounds/$kind.direct" \
    | awk '{printf "%.3f\n", $1 / $2}' | median)
  printf '%s upload, medians of %s rounds: direct %.3f s, through the jump host %.3f s, ratio jump/direct %s (rounds: direct %s; jump %s)\n' \
    "$kind" "$repeat" "$(median < "$work/rounds/$kind.direct")" "$(median < "$work/rounds/$kind.jump")" \
    "$ratio" "$(paste -sd' ' "$work/rounds/$kind.direct")" "$(paste -sd' ' "$work/rounds/$kind.jump")"
done
