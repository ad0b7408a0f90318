#!/usr/bin/env bash
# The link figures in real windows (DISPLAY must be set, for example Xvfb).
set -euo pipefail
: "${DISPLAY:?real windows are measured: start an X server (Xvfb) and set DISPLAY}"
BIN=${BUILD_DIR:-build}/bench/bin/link_bench
"$BIN" "$@"
