#!/usr/bin/env bash
# Start-up and unlock figures of the main window; in a real window when DISPLAY is set.
set -euo pipefail
BIN=${1:-build/bench/bin/startup_bench}
if [ -n "${DISPLAY:-}" ]; then "$BIN" --x11 --runs 9; else "$BIN" --runs 9; fi
