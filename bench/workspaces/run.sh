#!/usr/bin/env bash
# Workspaces in real windows on one Xvfb display of 2560x1600, so four 1280x800 windows lie
# side by side (see workspaces_bench.cpp for what is measured).
#   BUILD_DIR=build bench/workspaces/run.sh [--lines N] [--runs N]
# Env: WORKSPACES_BENCH_DISPLAY (X display number, default from TEST_PORT_BASE).
set -euo pipefail
# shellcheck source=../common/xvfb.sh
source "$(dirname "$0")/../common/xvfb.sh"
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
start_xvfb "workspaces bench" "$num" 2560x1600x24 "$work"
"$build/bench/helpers/workspaces_window_bench" --x11 "$@"
