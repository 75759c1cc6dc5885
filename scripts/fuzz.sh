#!/usr/bin/env bash
# A long fuzzing run over the text rules and the log line: scripts/fuzz.sh [seconds]
# (default 600), split between the two fuzzers, the text rules first. Builds through the
# test build first, then prints libFuzzer's own summary of each; each fuzzer works in a
# folder of its own under build/native (its job logs and any crash input), and the run
# fails when either fuzzer does.
set -euo pipefail
source "$(dirname "$0")/common.sh"
seconds="${1:-600}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || (( seconds < 2 )); then
    echo "$(basename "$0"): seconds: a whole number of at least 2, not '$seconds'" >&2
    exit 2
fi
build_targets native_text_rules
native="$build/native"

# fuzz NAME SECONDS CORPUS: the fuzzer fuzz_NAME on its build corpus and its seeds.
fuzz() {
    local name="$1" time="$2" corpus="$3"
    mkdir -p "$native/fuzz-$name"
    echo "== fuzz_$name, $time s"
    (cd "$native/fuzz-$name" &&
        "$native/fuzz_$name" -max_total_time="$time" -max_len=4096 -print_final_stats=1 \
            -jobs="$(nproc)" -workers="$(nproc)" "$native/$corpus" "$root/tests/native/$corpus")
}

failed=()
fuzz textrules $(( (seconds + 1) / 2 )) corpus || failed+=(fuzz_textrules)
fuzz logline $(( seconds / 2 )) corpus-logline || failed+=(fuzz_logline)
if (( ${#failed[@]} )); then
    echo "$(basename "$0"): failed: ${failed[*]} (see its folder under $native)" >&2
    exit 1
fi
