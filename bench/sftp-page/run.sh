#!/usr/bin/env bash
# The Files page in a real window (DISPLAY must be set, for example Xvfb) against the test sshd
# (scripts/test-servers start): Enter on a remote folder of BENCH_SFTP_PAGE_ENTRIES entries
# (default 50,000) to the first painted frame of its rows, beside `sftp -b` running `ls -l` on
# it; PageDown and wheel scrolling through all of it, frame times; memory the listing added;
# BENCH_SFTP_PAGE_FILES files of 4 KiB (default 10,000) copied to the host as one batch beside
# `sftp -b` putting them, with key-to-frame times during the batch.
set -euo pipefail
: "${DISPLAY:?a real window is measured: start an X server (Xvfb) and set DISPLAY}"
: "${TEST_SSH_PORT:?start scripts/test-servers}" "${TEST_SSH_KEY:?}" "${TEST_SSH_KNOWN_HOSTS:?}"
BIN=${BUILD_DIR:-build}/bench/bin/sftp_page_bench
"$BIN" --x11 --entries "${BENCH_SFTP_PAGE_ENTRIES:-50000}" --files "${BENCH_SFTP_PAGE_FILES:-10000}" "$@"
