#!/usr/bin/env bash
# Formats C and C++ sources with clang-format 14 and the repository's .clang-format (src/ has
# a narrower line in src/.clang-format). Resources (.rc) and message tables (.mc) are left
# alone.
#   scripts/format.sh FILE...    format those files in place
#   scripts/format.sh            format every C and C++ file under src/, toolkit/ and tests/
#   scripts/format.sh --count    format nothing; print how many lines formatting would change
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
format=clang-format-14
command -v "$format" >/dev/null || { echo "format.sh: no $format: run scripts/setup.sh as root" >&2; exit 1; }

sources() { git ls-files src toolkit tests | grep -E '\.(c|cpp|h)$'; }

if [ "${1:-}" = "--count" ]; then
    total=0
    while read -r file; do
        changed=$("$format" --style=file "$file" | diff "$file" - | grep -c '^<' || true)
        total=$((total + changed))
    done < <(sources)
    echo "$total lines would change"
elif [ $# -gt 0 ]; then
    "$format" -i --style=file "$@"
else
    sources | xargs -P "$(nproc)" -n 8 "$format" -i --style=file
fi
