#!/usr/bin/env bash
# The structure editor figures off screen, and in a real window when DISPLAY is set.
set -euo pipefail
BIN=${BUILD_DIR:-build}/bench/bin/db_modify_bench
"$BIN"
if [ -n "${DISPLAY:-}" ]; then "$BIN" --x11; fi
