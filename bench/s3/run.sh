#!/usr/bin/env bash
# The S3 driver beside awscli, rclone and s3cmd against the test servers' s3rver, in one run:
#  - paging one level of OBJECTS (default 100,000) objects to the end, and with DISPLAY set the
#    object-storage pane's first painted frame of that level beside the driver's same pages;
#  - an upload and a download of SIZE_MIB (default 1024) MiB, each peer with its default
#    multipart settings and with multipart off; ours is always one PutObject / one GetObject.
# Prints seconds and the ratio peer/ours (above 1.0: we are faster), the growth of our peak
# memory during the upload, and the cost of the SHA-256 pass that signing the payload takes
# over plain HTTP. Large files live in a temporary folder removed on exit.
set -uo pipefail
: "${TEST_S3_PORT:?run through scripts/run-benchmarks (the test servers export TEST_S3_PORT)}"
BUILD_DIR=${BUILD_DIR:-build}
tool="$BUILD_DIR/bench/s3/s3_bench_tool"
[[ -x "$tool" ]] || { echo "s3 bench: $tool is not built" >&2; exit 1; }
endpoint="http://127.0.0.1:$TEST_S3_PORT"
objects=${OBJECTS:-100000}
size_mib=${SIZE_MIB:-1024}
free_gib=$(df -BG --output=avail "${TMPDIR:-/tmp}" | tail -1 | tr -dc 0-9)
if (( free_gib < 10 && size_mib > 256 )); then
  echo "s3 bench: only ${free_gib} GiB free, using 256 MiB instead of ${size_mib} MiB"
  size_mib=256
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/torvane-s3-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
bucket="bench-$$"

export AWS_ACCESS_KEY_ID=S3RVER AWS_SECRET_ACCESS_KEY=S3RVER AWS_DEFAULT_REGION=us-east-1
export AWS_CONFIG_FILE="$work/aws-config" AWS_SHARED_CREDENTIALS_FILE="$work/aws-credentials"
printf '[default]\nregion = us-east-1\ns3 =\n  addressing_style = path\n' > "$AWS_CONFIG_FILE"
printf '[default]\nregion = us-east-1\ns3 =\n  addressing_style = path\n  multipart_threshold = 100GB\n' > "$work/aws-config-single"
aws_single=(env AWS_CONFIG_FILE="$work/aws-config-single" aws)
# rclone's AWS library refuses any custom CA bundle on its plain-HTTP transport.
rclone=(env -u AWS_CA_BUNDLE rclone)
export RCLONE_CONFIG_S3R_TYPE=s3 RCLONE_CONFIG_S3R_PROVIDER=Other RCLONE_CONFIG_S3R_ENDPOINT="$endpoint"
export RCLONE_CONFIG_S3R_ACCESS_KEY_ID=S3RVER RCLONE_CONFIG_S3R_SECRET_ACCESS_KEY=S3RVER
export RCLONE_CONFIG_S3R_FORCE_PATH_STYLE=true RCLONE_CONFIG="$work/rclone.conf"
s3cmd=(s3cmd --config=/dev/null --access_key=S3RVER --secret_key=S3RVER --no-ssl
  --host="127.0.0.1:$TEST_S3_PORT" --host-bucket="127.0.0.1:$TEST_S3_PORT" --region=us-east-1 -q)

secs() { # runs a command, prints its wall time in seconds
  local t0 t1
  t0=$(date +%s.%N)
  "$@" > "$work/out" 2> "$work/err" || { echo "FAILED: $* ($(tail -1 "$work/err"))" >&2; echo nan; return; }
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", b - a }'
}
ours() { "$tool" "$endpoint" "$@" | sed -n 's/.*seconds=\([0-9.]*\).*/\1/p'; }
row() { # name peer_seconds ours_seconds
  local ratio=nan
  [[ "$2" != nan && "$3" != nan ]] && ratio=$(awk -v p="$2" -v o="$3" 'BEGIN { printf "%.2f", p / o }')
  printf '  %-44s %9s s   ours %9s s   peer/ours %s\n' "$1" "$2" "$3" "$ratio"
}

"$tool" "$endpoint" mkbucket "$bucket" > /dev/null || exit 1
echo "== a level of $objects objects, paged to the end"
"$tool" "$endpoint" fill "$bucket" level/ "$objects" > /dev/null || exit 1
# Only one large object is stored at a time. The level stays until the end: s3rver stalls
# for a minute while it removes 100,000 objects.
ours_list=$(ours list "$bucket" level/)
row "aws s3api list-objects-v2" "$(secs aws --endpoint-url "$endpoint" s3api list-objects-v2 --bucket "$bucket" --prefix level/ --delimiter / --output json)" "$ours_list"
row "rclone lsf" "$(secs "${rclone[@]}" lsf "s3r:$bucket/level/")" "$ours_list"
row "s3cmd ls" "$(secs "${s3cmd[@]}" ls "s3://$bucket/level/")" "$ours_list"
if [[ -n "${DISPLAY:-}" ]]; then
  "$BUILD_DIR/bench/bin/s3_pane_bench" --x11 "$TEST_S3_PORT" "$bucket" level/ 2>/dev/null
else
  echo "  the pane's first frame: not measured (no DISPLAY)"
fi

echo "== $size_mib MiB upload and download"
src="$work/src.bin"
head -c $((size_mib << 20)) /dev/urandom > "$src"
hash_line=$("$tool" - hash "$src")
put_line=$("$tool" "$endpoint" put "$bucket" big.bin "$src")
ours_put=$(sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' <<< "$put_line")
growth=$(sed -n 's/.*peak_growth_kib=\([0-9]*\).*/\1/p' <<< "$put_line")
ours_get=$(ours get "$bucket" big.bin "$work/ours.bin")
cmp -s "$src" "$work/ours.bin" || echo "MISMATCH: our download differs" >&2
rm -f "$work/ours.bin"
"$tool" "$endpoint" rm "$bucket" big.bin > /dev/null
echo "  ours: upload ${ours_put} s (peak memory +$((growth / 1024)) MiB), download ${ours_get} s"
echo "  the SHA-256 pass of a signed upload over plain HTTP: $(sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' <<< "$hash_line") s of the upload's ${ours_put} s"

peer() { # name key upload-command... -- download-command...
  local name=$1 key=$2; shift 2
  local up=() down=()
  while [[ $1 != -- ]]; do up+=("$1"); shift; done; shift
  down=("$@")
  row "$name upload" "$(secs "${up[@]}")" "$ours_put"
  row "$name download" "$(secs "${down[@]}")" "$ours_get"
  rm -f "$work/peer.bin"
  "$tool" "$endpoint" rm "$bucket" "$key" > /dev/null
}
peer "aws s3 cp (multipart)" aws.bin aws --endpoint-url "$endpoint" s3 cp --quiet "$src" "s3://$bucket/aws.bin" -- \
  aws --endpoint-url "$endpoint" s3 cp --quiet "s3://$bucket/aws.bin" "$work/peer.bin"
peer "aws s3 cp (no multipart)" aws1.bin "${aws_single[@]}" --endpoint-url "$endpoint" s3 cp --quiet "$src" "s3://$bucket/aws1.bin" -- \
  "${aws_single[@]}" --endpoint-url "$endpoint" s3 cp --quiet "s3://$bucket/aws1.bin" "$work/peer.bin"
peer "rclone copyto (multipart)" rclone.bin "${rclone[@]}" copyto "$src" "s3r:$bucket/rclone.bin" -- \
  "${rclone[@]}" copyto "s3r:$bucket/rclone.bin" "$work/peer.bin"
peer "rclone copyto (no multipart)" rclone1.bin "${rclone[@]}" copyto --s3-upload-cutoff 5G "$src" "s3r:$bucket/rclone1.bin" -- \
  "${rclone[@]}" copyto --multi-thread-streams 0 "s3r:$bucket/rclone1.bin" "$work/peer.bin"
peer "s3cmd put/get (multipart)" s3cmd.bin "${s3cmd[@]}" put "$src" "s3://$bucket/s3cmd.bin" -- \
  "${s3cmd[@]}" get --force "s3://$bucket/s3cmd.bin" "$work/peer.bin"
peer "s3cmd put/get (no multipart)" s3cmd1.bin "${s3cmd[@]}" put --disable-multipart "$src" "s3://$bucket/s3cmd1.bin" -- \
  "${s3cmd[@]}" get --force "s3://$bucket/s3cmd1.bin" "$work/peer.bin"
# s3rver may answer InternalError while it removes an emptied folder; what stays goes with
# the server.
"$tool" "$endpoint" rm "$bucket" "" > /dev/null 2>&1
