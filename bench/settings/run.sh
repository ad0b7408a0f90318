#!/usr/bin/env bash
# The Settings page figures in a real window (DISPLAY must be set, for example Xvfb).
set -euo pipefail
: "${DISPLAY:?a real window is measured: start an X server (Xvfb) and set DISPLAY}"
BIN=${BUILD_DIR:-build}/bench/bin/settings_bench
"$BIN" --x11 "$@"
