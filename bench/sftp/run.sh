#!/usr/bin/env bash
# The SFTP engine beside OpenSSH's sftp (-b batch) and scp on the same sshd, in one run:
#   a 1 GiB file up and down, and a tree of 10,000 files of 4 KiB in 100 folders up and down.
# Seconds of each, the ratio peer/ours (target >= 1.0), CPU seconds per GiB for the big file,
# the engine at 16 and at 64 requests in flight, the requests the engine sent for the tree,
# and the echo latency of a terminal on the same session while 1 GiB goes up.
# Each figure is the median of BENCH_SFTP_REPEAT runs (default 3): the machine is shared.
# BENCH_SFTP_SIZE_MIB (default 1024) and BENCH_SFTP_FILES (default 10000) shrink a run.
set -euo pipefail
: "${TEST_SSH_PORT:?start scripts/test-servers}" "${TEST_SSH_KEY:?}"
bin=${BUILD_DIR:-build}/bench/bin/sftp_bench
size_mib=${BENCH_SFTP_SIZE_MIB:-1024}
files=${BENCH_SFTP_FILES:-10000}
repeat=${BENCH_SFTP_REPEAT:-3}
work=$(mktemp -d "${TMPDIR:-/tmp}/torvane-sftp-bench.XXXXXX")
kh=$work/known_hosts
trap 'rm -rf "$work"' EXIT
opts=(-o BatchMode=yes -o StrictHostKeyChecking=no -o UserKnownHostsFile="$kh" -o LogLevel=ERROR
      -F /dev/null -i "$TEST_SSH_KEY")
target=root@127.0.0.1

# Wall and CPU seconds (user + system, children included) of one command.
measure() {
  /usr/bin/time -f '%e %U %S' -o "$work/time" "$@" > "$work/out" 2>&1 || { cat "$work/out" >&2; return 1; }
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' "$work/time"
}
ours() { # op a b in_flight -> "seconds cpu"
  "$bin" "$@" > "$work/ours" || { cat "$work/ours" >&2; return 1; }
  awk '/^seconds/ {s=$2} /^cpu_seconds/ {c=$2} END {printf "%.3f %.3f\n", s, c}' "$work/ours"
}
fresh() { rm -rf "$1"; mkdir -p "$1"; }

mkdir -p "$work/src" "$work/tree/t"
head -c "$((size_mib * 1024 * 1024))" /dev/urandom > "$work/src/big.bin"
per=$((files / 100))
for d in $(seq 1 100); do
  mkdir -p "$work/tree/t/d$d"
  for f in $(seq 1 "$per"); do head -c 4096 /dev/urandom > "$work/tree/t/d$d/f$f"; done
done
sftp "${opts[@]}" -P "$TEST_SSH_PORT" -b - "$target" <<< "pwd" > /dev/null
sync

declare -A secs cpus
# row KEY CLEAN_DIR COMMAND...: the median run (by seconds) of COMMAND, each after emptying CLEAN_DIR.
row() {
  local key=$1 clean=$2; shift 2
  local runs=() i
  for i in $(seq 1 "$repeat"); do fresh "$clean"; runs+=("$("$@")"); done
  local median; median=$(printf '%s\n' "${runs[@]}" | sort -g | sed -n "$(( (repeat + 1) / 2 ))p")
  secs[$key]=${median% *}; cpus[$key]=${median#* }
}

put_batch=$work/put.batch get_batch=$work/get.batch tput_batch=$work/tput.batch tget_batch=$work/tget.batch
echo "put $work/src/big.bin $work/up/big.bin" > "$put_batch"
echo "get $work/src/big.bin $work/down/big.bin" > "$get_batch"
echo "put -r $work/tree/t $work/tup/t" > "$tput_batch"
echo "get -r $work/tree/t $work/tdown/t" > "$tget_batch"
sftp_cmd=(sftp "${opts[@]}" -P "$TEST_SSH_PORT")
scp_cmd=(scp "${opts[@]}" -P "$TEST_SSH_PORT")

# The peers' figures include starting a client and logging in; ours do not. Their cost
# alone (an empty batch, an empty file) is measured and taken off before each ratio.
echo "pwd" > "$work/empty.batch"
: > "$work/src/empty"
row sftp_base "$work/none" measure "${sftp_cmd[@]}" -b "$work/empty.batch" "$target"
row scp_base "$work/none" measure "${scp_cmd[@]}" "$work/src/empty" "$target:$work/none/empty"

# --- the big file ---
row ours_put16 "$work/up" ours put-file "$work/src/big.bin" "$work/up/big.bin" 16
row ours_put64 "$work/up" ours put-file "$work/src/big.bin" "$work/up/big.bin" 64
row sftp_put "$work/up" measure "${sftp_cmd[@]}" -b "$put_batch" "$target"
row scp_put "$work/up" measure "${scp_cmd[@]}" "$work/src/big.bin" "$target:$work/up/big.bin"
row ours_get16 "$work/down" ours get-file "$work/src/big.bin" "$work/down/big.bin" 16
cmp -s "$work/src/big.bin" "$work/down/big.bin" || { echo "download differs" >&2; exit 1; }
row ours_get64 "$work/down" ours get-file "$work/src/big.bin" "$work/down/big.bin" 64
row sftp_get "$work/down" measure "${sftp_cmd[@]}" -b "$get_batch" "$target"
row scp_get "$work/down" measure "${scp_cmd[@]}" "$target:$work/src/big.bin" "$work/down/big.bin"
rm -rf "$work/up" "$work/down"

# --- the tree ---
row ours_tput16 "$work/tup" ours put-tree "$work/tree/t" "$work/tup" 16
grep '^requests' "$work/ours" | sed 's/^/tree upload /' > "$work/tree_requests"
row ours_tput64 "$work/tup" ours put-tree "$work/tree/t" "$work/tup" 64
row sftp_tput "$work/tup" measure "${sftp_cmd[@]}" -b "$tput_batch" "$target"
row scp_tput "$work/tup" measure "${scp_cmd[@]}" -r "$work/tree/t" "$target:$work/tup/"
row ours_tget16 "$work/tdown" ours get-tree "$work/tree/t" "$work/tdown" 16
grep '^requests' "$work/ours" | sed 's/^/tree download /' >> "$work/tree_requests"
diff -r "$work/tree/t" "$work/tdown/t" > /dev/null || { echo "tree download differs" >&2; exit 1; }
row ours_tget64 "$work/tdown" ours get-tree "$work/tree/t" "$work/tdown" 64
row sftp_tget "$work/tdown" measure "${sftp_cmd[@]}" -b "$tget_batch" "$target"
row scp_tget "$work/tdown" measure "${scp_cmd[@]}" -r "$target:$work/tree/t" "$work/tdown/"

# --- terminal echo during an upload ---
fresh "$work/echo"
"$bin" echo-during-put "$work/src/big.bin" "$work/echo/big.bin" > "$work/echo.out"

ratio() { echo "scale=2; $1 / $2" | bc -l; }
net() { echo "$1 - $2" | bc -l; } # a peer's seconds without its start and login
per_gib() { echo "scale=2; $1 * 1024 / $size_mib" | bc -l; }
printf '%s MiB file and %s files of 4 KiB; median of %s; seconds (CPU seconds per GiB for the file)\n' \
  "$size_mib" "$files" "$repeat"
printf 'peer start and login taken off the ratios: sftp %.2f s, scp %.2f s\n' "${secs[sftp_base]}" "${secs[scp_base]}"
for op in put get; do
  printf '%s file: torvane %.2f s (%.2f cpu/GiB), at 64 in flight %.2f s; sftp %.2f s (%.2f), ratio %s; scp %.2f s (%.2f), ratio %s\n' \
    "$op" "${secs[ours_${op}16]}" "$(per_gib "${cpus[ours_${op}16]}")" "${secs[ours_${op}64]}" \
    "${secs[sftp_$op]}" "$(per_gib "${cpus[sftp_$op]}")" "$(ratio "$(net "${secs[sftp_$op]}" "${secs[sftp_base]}")" "${secs[ours_${op}16]}")" \
    "${secs[scp_$op]}" "$(per_gib "${cpus[scp_$op]}")" "$(ratio "$(net "${secs[scp_$op]}" "${secs[scp_base]}")" "${secs[ours_${op}16]}")"
  printf '%s tree: torvane %.2f s, at 64 in flight %.2f s; sftp -r %.2f s, ratio %s; scp -r %.2f s, ratio %s\n' \
    "$op" "${secs[ours_t${op}16]}" "${secs[ours_t${op}64]}" "${secs[sftp_t$op]}" \
    "$(ratio "$(net "${secs[sftp_t$op]}" "${secs[sftp_base]}")" "${secs[ours_t${op}16]}")" "${secs[scp_t$op]}" \
    "$(ratio "$(net "${secs[scp_t$op]}" "${secs[scp_base]}")" "${secs[ours_t${op}16]}")"
done
cat "$work/tree_requests"
sed 's/^/terminal during upload: /' "$work/echo.out"
