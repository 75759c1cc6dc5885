#!/usr/bin/env bash
# The backup set at scale under Wine: scripts/bench-backupset.sh [folders] (default 1000):
# the milliseconds a folder that counting, checking and removing take.
set -euo pipefail
source "$(dirname "$0")/common.sh"
build_targets qantrel_backupset_bench
start_wine
"$root/tests/wine-run.sh" "$build/kit/qantrel_backupset_bench.exe" "${1:-1000}"
