#!/usr/bin/env bash
# Installs dynalite 4.0.0 (a DynamoDB-compatible server in Node.js) into this folder; idempotent.
set -euo pipefail
cd "$(dirname "$0")"
if [[ ! -f node_modules/dynalite/cli.js ]]; then
  npm install --no-audit --no-fund --loglevel=error >/dev/null
fi
