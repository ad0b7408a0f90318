#!/usr/bin/env bash
# Hand-over latency: a second `torvane open` reaching a running instance, from exec to
# exit, beside the cost of `torvane --help` (start-up and parse only). Target: the
# hand-over adds less than 20 ms to the median.
set -euo pipefail
build=${BUILD_DIR:-build}
bin="$build/torvane/torvane"
[[ -x "$bin" ]] || { echo "build $bin first"; exit 1; }
command -v hyperfine >/dev/null || { echo "hyperfine is needed (scripts/install-deps --test)"; exit 1; }

data=$(mktemp -d)
export TORVANE_DATA_DIR="$data"
"$bin" >/dev/null 2>&1 &
instance=$!
trap 'kill $instance 2>/dev/null; wait $instance 2>/dev/null; rm -rf "$data"' EXIT
for _ in $(seq 100); do [[ -S "$data/ipc.sock" ]] && break; sleep 0.05; done
[[ -S "$data/ipc.sock" ]] || { echo "the instance did not start"; exit 1; }

hyperfine -N --warmup 20 --runs 300 --export-json "$data/times.json" \
  "$bin --help" "$bin open --cwd /tmp --title bench" >/dev/null

python3 - "$data/times.json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
help_ms = results[0]["median"] * 1000
open_ms = results[1]["median"] * 1000
added = open_ms - help_ms
print(f"torvane --help          median {help_ms:7.2f} ms")
print(f"torvane open (hand-over) median {open_ms:7.2f} ms")
print(f"hand-over adds          {added:7.2f} ms (target < 20 ms): {'ok' if added < 20 else 'MISSED'}")
sys.exit(0 if added < 20 else 1)
PY
