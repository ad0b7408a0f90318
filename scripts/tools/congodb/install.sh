#!/usr/bin/env bash
# Installs CongoDB's dependencies and the server itself into this folder; idempotent.
# The server ships inside @push.rocks/smartmongo@2.2.0, whose own dependency tree no longer
# resolves on the registry, so only its congodb/ folder is taken from the packed tarball.
set -euo pipefail
cd "$(dirname "$0")"
if [[ ! -d node_modules/mingo || ! -d node_modules/bson ]]; then
  npm install --no-audit --no-fund --ignore-scripts --loglevel=error >/dev/null
fi
if [[ ! -f server/index.js ]]; then
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  tgz=$(npm pack --silent --pack-destination "$tmp" @push.rocks/smartmongo@2.2.0)
  tar xzf "$tmp/$tgz" -C "$tmp"
  rm -rf server
  cp -r "$tmp/package/dist_ts/congodb" server
  echo '{"type":"module"}' > server/package.json
fi
