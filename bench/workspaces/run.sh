#!/usr/bin/env bash
# Workspaces in real windows on one Xvfb display of 2560x1600, so four 1280x800 windows lie
# side by side (see workspaces_bench.cpp for what is measured).
#   BUILD_DIR=build bench/workspaces/run.sh [--lines N] [--runs N]
# Env: WORKSPACES_BENCH_DISPLAY (X display number, default from TEST_PORT_BASE).
set -euo pipefail
build=$(cd "${BUILD_DIR:-build}" && pwd)
num=${WORKSPACES_BENCH_DISPLAY:-$(( ${TEST_PORT_BASE:-47000} / 1000 + 121 ))}
command -v Xvfb >/dev/null || { echo "workspaces bench: Xvfb is missing (scripts/install-deps --test)"; exit 1; }
work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
Xvfb ":$num" -screen 0 2560x1600x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=":$num"
for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || { echo "workspaces bench: Xvfb :$num did not start"; cat "$work/xvfb.log"; exit 1; }
"$build/bench/helpers/workspaces_window_bench" --x11 "$@"
