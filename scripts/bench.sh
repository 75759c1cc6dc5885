#!/usr/bin/env bash
# The call-overhead benchmark under Wine: scripts/bench.sh [rounds] (default 1000; a round
# is a silent call, a floor and a logged call, about 35 ms).
set -euo pipefail
source "$(dirname "$0")/common.sh"
build_targets qantrel_bench
start_wine
cd "$build/bin"
"$root/tests/wine-run.sh" qantrel_bench.exe "${1:-1000}"
# Then the SHA-256 and the dated backup against openssl and cp (its own command).
"$root/scripts/bench-hash.sh"
