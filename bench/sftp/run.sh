#!/usr/bin/env bash
# The SFTP engine beside OpenSSH's sftp (-b batch) and scp on the same sshd, in one run:
#   a 1 GiB file up and down, and a tree of 10,000 files of 4 KiB in 100 folders up and down.
# Seconds of each, the ratio Torvane / peer (goal <= 1.0), CPU seconds per GiB for the file, the
# engine at 16 and at 64 requests in flight, the requests the engine sent for the tree, one
# request's round trip, the engine's peak memory, and the echo latency of a terminal on the
# same session while the file goes up.
# The machine is shared, so each round runs every contender back to back (the engine first in
# odd rounds, last in even ones) and the ratio is the median of the rounds' ratios
# (BENCH_SFTP_REPEAT rounds, default 5). The peers start a client and log in within their
# time; that cost alone (an empty batch, an empty file) is measured in each round and taken off.
# BENCH_SFTP_SIZE_MIB (default 1024) and BENCH_SFTP_FILES (default 10000) shrink a run.
set -euo pipefail
: "${TEST_SSH_PORT:?start scripts/test-servers}" "${TEST_SSH_KEY:?}"
bin=${BUILD_DIR:-build}/bench/bin/sftp_bench
size_mib=${BENCH_SFTP_SIZE_MIB:-1024}
files=${BENCH_SFTP_FILES:-10000}
repeat=${BENCH_SFTP_REPEAT:-5}
work=$(mktemp -d "${TMPDIR:-/tmp}/torvane-sftp-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
opts=(-o BatchMode=yes -o StrictHostKeyChecking=no -o UserKnownHostsFile="$work/known_hosts"
      -o LogLevel=ERROR -F /dev/null -i "$TEST_SSH_KEY")
target=root@127.0.0.1
sftp_cmd=(sftp "${opts[@]}" -P "$TEST_SSH_PORT")
scp_cmd=(scp "${opts[@]}" -P "$TEST_SSH_PORT")

# "seconds cpu" of a peer command (CPU: user + system, children included).
peer() {
  /usr/bin/time -f '%e %U %S' -o "$work/time" "$@" > "$work/out" 2>&1 || { cat "$work/out" >&2; return 1; }
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' "$work/time"
}
# "seconds cpu" of the engine; its full report stays in $work/ours.
ours() {
  "$bin" "$@" > "$work/ours" || { cat "$work/ours" >&2; return 1; }
  awk '/^seconds/ {s=$2} /^cpu_seconds/ {c=$2} END {printf "%.3f %.3f\n", s, c}' "$work/ours"
}
fresh() { rm -rf "$1"; mkdir -p "$1"; }
median() { sort -g | awk '{v[NR]=$1} END {print v[int((NR + 1) / 2)]}'; }

mkdir -p "$work/src" "$work/tree/t" "$work/none"
head -c "$((size_mib * 1024 * 1024))" /dev/urandom > "$work/src/big.bin"
: > "$work/src/empty"
per=$((files / 100))
for d in $(seq 1 100); do
  mkdir -p "$work/tree/t/d$d"
  for f in $(seq 1 "$per"); do head -c 4096 /dev/urandom > "$work/tree/t/d$d/f$f"; done
done
echo "pwd" > "$work/empty.batch"
echo "put $work/src/big.bin $work/up/big.bin" > "$work/put.batch"
echo "get $work/src/big.bin $work/down/big.bin" > "$work/get.batch"
echo "put -r $work/tree/t $work/tup/t" > "$work/tput.batch"
echo "get -r $work/tree/t $work/tdown/t" > "$work/tget.batch"
"${sftp_cmd[@]}" -b "$work/empty.batch" "$target" > /dev/null
sync

# One round of one case: CASE DIR ROUND; fills $work/rounds/CASE.{ours16,ours64,sftp,scp}. Odd
# rounds run the engine first, even rounds the peers first.
round() {
  local kind=$1 dir=$2 order=(engine sftp scp) who
  (( $3 % 2 == 0 )) && order=(scp sftp engine)
  mkdir -p "$work/rounds"
  case $kind in
    put) o16=(put-file "$work/src/big.bin" "$dir/big.bin") ;;
    get) o16=(get-file "$work/src/big.bin" "$dir/big.bin") ;;
    tput) o16=(put-tree "$work/tree/t" "$dir") ;;
    tget) o16=(get-tree "$work/tree/t" "$dir") ;;
  esac
  for who in "${order[@]}"; do
    fresh "$dir"
    case $who in
      engine) round_engine "$kind" "$dir" ;;
      sftp) peer "${sftp_cmd[@]}" -b "$work/$kind.batch" "$target" >> "$work/rounds/$kind.sftp" ;;
      scp) round_scp "$kind" "$dir" >> "$work/rounds/$kind.scp" ;;
    esac
  done
  peer "${sftp_cmd[@]}" -b "$work/empty.batch" "$target" >> "$work/rounds/$kind.sftp_base"
  peer "${scp_cmd[@]}" "$work/src/empty" "$target:$work/none/empty" >> "$work/rounds/$kind.scp_base"
}
# The engine at 16 requests in flight, then at 64.
round_engine() {
  local kind=$1 dir=$2
  ours "${o16[@]}" 16 >> "$work/rounds/$kind.ours16"
  [[ $kind == tput ]] && grep '^requests' "$work/ours" | sed 's/^/tree upload /' > "$work/req.tput"
  [[ $kind == tget ]] && grep '^requests' "$work/ours" | sed 's/^/tree download /' > "$work/req.tget"
  [[ $kind == put ]] && awk '/^peak_rss_mib/ {print $2}' "$work/ours" > "$work/rss.put"
  [[ $kind == get ]] && awk '/^peak_rss_mib/ {print $2}' "$work/ours" > "$work/rss.get"
  fresh "$dir"; ours "${o16[@]}" 64 >> "$work/rounds/$kind.ours64"
}
round_scp() {
  local kind=$1 dir=$2
  case $kind in
    put) peer "${scp_cmd[@]}" "$work/src/big.bin" "$target:$dir/big.bin" ;;
    get) peer "${scp_cmd[@]}" "$target:$work/src/big.bin" "$dir/big.bin" ;;
    tput) peer "${scp_cmd[@]}" -r "$work/tree/t" "$target:$dir/" ;;
    tget) peer "${scp_cmd[@]}" -r "$target:$work/tree/t" "$dir/" ;;
  esac
}

for i in $(seq 1 "$repeat"); do
  round put "$work/up" "$i"
  round get "$work/down" "$i"
  [[ $i == 1 ]] && { cmp -s "$work/src/big.bin" "$work/down/big.bin" || { echo "download differs" >&2; exit 1; }; }
  round tput "$work/tup" "$i"
  round tget "$work/tdown" "$i"
  [[ $i == 1 ]] && { diff -r "$work/tree/t" "$work/tdown/t" > /dev/null || { echo "tree download differs" >&2; exit 1; }; }
done
rm -rf "$work/up" "$work/down"

col() { awk "{print \$$2}" "$work/rounds/$1"; } # column 1 seconds, 2 cpu
med() { col "$1" "${2:-1}" | median; }
# The median over rounds of ours / (peer - its start): below 1.0 Torvane is faster.
ratio() {
  paste <(col "$1.$2" 1) <(col "$1.$2_base" 1) <(col "$1.ours16" 1) \
    | awk '{ printf "%.3f\n", $3 / ($1 - $2) }' | median
}
# The lowest and highest of the rounds' ratios, as "low-high".
spread() {
  paste <(col "$1.$2" 1) <(col "$1.$2_base" 1) <(col "$1.ours16" 1) \
    | awk '{ r = $3 / ($1 - $2); if (NR == 1 || r < lo) lo = r; if (NR == 1 || r > hi) hi = r }
           END { printf "%.2f-%.2f", lo, hi }'
}
per_gib() { echo "$1 * 1024 / $size_mib" | bc -l; }

printf '%s MiB file and %s files of 4 KiB in 100 folders; medians of %s rounds\n' "$size_mib" "$files" "$repeat"
printf 'peer start and login, taken off: sftp %.2f s, scp %.2f s\n' "$(med put.sftp_base)" "$(med put.scp_base)"
for op in put get; do
  printf '%s file: torvane %.2f s (%.2f CPU s/GiB), 64 in flight %.2f s | sftp %.2f s (%.2f), Torvane / sftp %.2f | scp %.2f s (%.2f), Torvane / scp %.2f\n' \
    "$op" "$(med $op.ours16)" "$(per_gib "$(med $op.ours16 2)")" "$(med $op.ours64)" \
    "$(med $op.sftp)" "$(per_gib "$(med $op.sftp 2)")" "$(ratio $op sftp)" \
    "$(med $op.scp)" "$(per_gib "$(med $op.scp 2)")" "$(ratio $op scp)"
done
for op in put get; do
  printf '%s tree: torvane %.2f s, 64 in flight %.2f s | sftp -r %.2f s, Torvane / sftp %.2f (rounds %s) | scp -r %.2f s, Torvane / scp %.2f\n' \
    "$op" "$(med t$op.ours16)" "$(med t$op.ours64)" "$(med t$op.sftp)" "$(ratio t$op sftp)" "$(spread t$op sftp)" \
    "$(med t$op.scp)" "$(ratio t$op scp)"
done
goal=$(ratio tput sftp)
printf 'goal: %s files of 4 KiB up, Torvane / sftp -b <= 1.00: %.2f, %s\n' "$files" "$goal" \
  "$(awk -v r="$goal" 'BEGIN { print (r <= 1.0 ? "met" : "MISSED") }')"
printf 'load: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
printf 'peak memory of the engine: %s MiB uploading the file, %s MiB downloading it\n' \
  "$(cat "$work/rss.put")" "$(cat "$work/rss.get")"
cat "$work/req.tput" "$work/req.tget"
"$bin" round-trip "$work/src/empty" 2000 | sed 's/^/one request: /'
fresh "$work/echo"
"$bin" echo-during-put "$work/src/big.bin" "$work/echo/big.bin" | grep '^echo' | sed 's/^/terminal during the upload: /'
