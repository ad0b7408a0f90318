#!/usr/bin/env bash
# The cloud import page's figures in a real window, when DISPLAY is set (the off-screen run is
# the binary's own in the benchmark loop).
set -euo pipefail
BIN=${BUILD_DIR:-build}/bench/bin/cloud_page_bench
if [ -n "${DISPLAY:-}" ]; then "$BIN" --x11 "$@"; fi
