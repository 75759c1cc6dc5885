#!/usr/bin/env bash
# A long fuzzing run over the text rules: scripts/fuzz.sh [seconds] (default 600).
# Builds through the test build first, then prints libFuzzer's own summary.
set -euo pipefail
source "$(dirname "$0")/common.sh"
seconds="${1:-600}"
build_targets native_text_rules
cd "$build/native"
exec ./fuzz_textrules -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
    -jobs="$(nproc)" -workers="$(nproc)" corpus "$root/tests/native/corpus"
