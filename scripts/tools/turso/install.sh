#!/usr/bin/env bash
# Installs turso 0.6.0 (its prebuilt tursodb binary) into this folder; idempotent.
set -euo pipefail
cd "$(dirname "$0")"
if [[ ! -x node_modules/@tursodatabase/cli-linux-x64-gnu/tursodb ]]; then
  npm install --no-audit --no-fund --loglevel=error >/dev/null
fi
