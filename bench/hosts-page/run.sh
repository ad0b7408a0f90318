#!/usr/bin/env bash
# The Hosts page figures off screen, and in a real window when DISPLAY is set.
set -euo pipefail
BIN=${1:-build/bench/bin/hosts_page_bench}
"$BIN"
if [ -n "${DISPLAY:-}" ]; then "$BIN" --x11; fi
