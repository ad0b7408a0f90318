#!/bin/sh
# Runs the PostgreSQL fetch benchmark; starts a PostgreSQL test server when none is given.
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
bin="${BENCH_BIN:-$root/build/bench/bin}/pg_fetch_bench"
if [ -z "$TEST_PG_PORT" ]; then
  R=$(TEST_SERVERS_ONLY=pg "$root/scripts/test-servers" start)
  trap '"$root/scripts/test-servers" stop "$R"' EXIT
  set -a; . "$R/servers.env"; set +a
fi
"$bin"
