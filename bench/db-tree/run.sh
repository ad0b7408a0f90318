#!/usr/bin/env bash
# The object tree figures off screen, and in a real window when DISPLAY is set.
set -euo pipefail
BIN=${BUILD_DIR:-build}/bench/bin/db_tree_bench
"$BIN"
if [ -n "${DISPLAY:-}" ]; then "$BIN" --x11; fi
