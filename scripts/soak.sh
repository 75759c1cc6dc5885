#!/usr/bin/env bash
# The long soak and the races under Wine: scripts/soak.sh [calls] [logged calls] [race rounds]
# (default 11200, 3200 and 1000). The test command runs the same tests, short.
set -euo pipefail
source "$(dirname "$0")/common.sh"
build_targets qantrel_stress
start_wine
cd "$build/bin"
"$root/tests/wine-run.sh" qantrel_stress.exe --gtest_brief=1 --soak-calls="${1:-11200}" \
    --logged-soak-calls="${2:-3200}" --race-rounds="${3:-1000}"
