#!/usr/bin/env bash
# Installs s3rver 3.7.1 (an S3-compatible object server in Node.js) into this folder; idempotent.
set -euo pipefail
cd "$(dirname "$0")"
if [[ ! -f node_modules/s3rver/bin/s3rver.js ]]; then
  npm install --no-audit --no-fund --ignore-scripts --loglevel=error >/dev/null
fi
