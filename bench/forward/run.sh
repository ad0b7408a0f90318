#!/usr/bin/env bash
# Port forwarding beside OpenSSH's ssh client (-L, -D) on the same sshd, in one run; see
# forward_bench.cpp for the figures. Arguments go to the binary.
set -euo pipefail
: "${TEST_SSH_PORT:?start scripts/test-servers}" "${TEST_SSH_KEY:?}"
"${BUILD_DIR:-build}/bench/bin/forward_bench" "$@"
