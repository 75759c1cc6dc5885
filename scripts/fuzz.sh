#!/usr/bin/env bash
# A long fuzzing run over the text rules: scripts/fuzz.sh [seconds] (default 600).
# Builds through the test build first, then prints libFuzzer's own summary.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QANTREL_BUILD:-$root/build}"
seconds="${1:-600}"
[ -x "$build/native/fuzz_textrules" ] || "$root/scripts/test.sh" -R text_rules_native >/dev/null
cd "$build/native"
exec ./fuzz_textrules -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
    -jobs="$(nproc)" -workers="$(nproc)" corpus "$root/tests/native/corpus"
