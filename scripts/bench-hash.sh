#!/usr/bin/env bash
# qantrel.exe's SHA-256 and a dated backup under Wine against the native tools:
# scripts/bench-hash.sh [pairs] [MiB] (default 5 pairs of 1024 MiB).
#  - hash: hash_bench.exe's sha256OfFile (1 MiB reads, the SHA instructions when the processor
#    has them) against `openssl dgst -sha256` of the same file, as throughput; the portable
#    path once, for reference.
#  - backup: `qantrel.exe backup --dated --yes`, run as the CLI tests run it, with the request
#    inspector writing a database copy of that size (QANTREL_INSPECT_COPY_BYTES), which the
#    run then hashes for its manifest; against `cp` of a file of that size plus
#    `openssl dgst -sha256` of the copy.
#  - recover: `qantrel.exe recover --from FOLDER --to DIR --no-validate` of that backup (every
#    file checked against the manifest, copied beside its name, flushed, read back and compared,
#    renamed into place); against the same `cp` plus `openssl dgst -sha256` of the copy.
# Each pair runs both sides, in an order that turns from pair to pair, from a warm page
# cache; the figure is the median of the pairs' ratios with their spread. Fails when the
# hash is below 0.8x openssl's throughput or the backup takes more than 1.5x cp+openssl.
# Not a test: the figures depend on the machine and on what else runs on it.
set -euo pipefail
source "$(dirname "$0")/common.sh"
pairs="${1:-5}"
mib="${2:-1024}"
build_targets qantrel_hash_bench qantrel_toolkit
start_wine

work="$build/bench-hash"
data="$work/data.bin"
bytes=$((mib * 1024 * 1024))
mkdir -p "$work"
if [ "$(stat -c %s "$data" 2>/dev/null || echo 0)" != "$bytes" ]; then
    openssl rand -out "$data" "$bytes"
fi
cat "$data" >/dev/null

now() { date +%s%N; }
seconds() { python3 -c "print(f'{($2 - $1) / 1e9:.3f}')"; }
digest() { openssl dgst -sha256 -r "$1" | cut -c1-64; }

# The hash: hash_bench prints its digest, bytes, seconds, MB/s and path.
hash_ours() { "$root/tests/wine-run.sh" "$build/bin/qantrel_hash_bench.exe" "Z:$data" "$@" </dev/null; }
hash_openssl() {
    local start end
    start=$(now)
    openssl dgst -sha256 -r "$data" >"$work/openssl.txt"
    end=$(now)
    seconds "$start" "$end"
}

# The backup, and what it is measured against.
backups="$work/backups"
copy="$work/copy.bin"
backup_ours() {
    rm -rf "$backups" && mkdir -p "$backups"
    local start end
    start=$(now)
    (cd "$build/kit" && env QANTREL_PASSWORD=Pa55-w0rd QANTREL_INSPECT_COPY_BYTES="$bytes" \
        QANTREL_INSPECT_LOG="Z:$work/inspector.log" LC_ALL=zh_CN.UTF-8 \
        wine qantrel.exe backup --db-dir 'C:\DB' --db-file demo.db --user dba --out "Z:$backups" --dated --yes \
        </dev/null >"$work/backup.txt" 2>&1) || { cat "$work/backup.txt" >&2; exit 1; }
    end=$(now)
    seconds "$start" "$end"
}
backup_native() {
    rm -f "$copy"
    local start end
    start=$(now)
    cp "$data" "$copy"
    openssl dgst -sha256 -r "$copy" >"$work/copy-digest.txt"
    end=$(now)
    seconds "$start" "$end"
}

target="$work/target"
recover_ours() {
    rm -rf "$target" && mkdir -p "$target"
    local folder start end
    folder=$(cd "$backups" && ls -d 20*/ | head -1)
    start=$(now)
    (cd "$build/kit" && env LC_ALL=zh_CN.UTF-8 wine qantrel.exe recover --from "Z:$backups/${folder%/}" \
        --to "Z:$target" --no-validate </dev/null >"$work/recover.txt" 2>&1) || { cat "$work/recover.txt" >&2; exit 1; }
    end=$(now)
    seconds "$start" "$end"
}

hash_ratios=() backup_ratios=() recover_ratios=()
for ((pair = 1; pair <= pairs; ++pair)); do
    if ((pair % 2)); then
        ours=$(hash_ours); theirs=$(hash_openssl)
    else
        theirs=$(hash_openssl); ours=$(hash_ours)
    fi
    read -r ours_digest _ ours_s ours_mbs ours_path <<<"$ours"
    [ "$ours_digest" = "$(cut -c1-64 "$work/openssl.txt")" ] || { echo "digests differ: $ours" >&2; exit 1; }
    ratio=$(python3 -c "print(f'{$theirs / $ours_s:.3f}')")
    hash_ratios+=("$ratio")
    echo "pair $pair hash: ours $ours_s s ($ours_mbs MB/s, $ours_path), openssl $theirs s: ${ratio}x openssl's throughput"

    if ((pair % 2)); then
        ours=$(backup_ours); theirs=$(backup_native)
    else
        theirs=$(backup_native); ours=$(backup_ours)
    fi
    listed=$(grep -o '^file=[0-9]*'$'\t''[0-9a-f]*' "$backups"/*/qantrel-manifest.txt | grep "^file=$bytes" | cut -f2)
    [ "$listed" = "$(digest "$backups"/*/demo.db)" ] || { echo "the manifest's digest is not openssl's" >&2; exit 1; }
    ratio=$(python3 -c "print(f'{$ours / $theirs:.3f}')")
    backup_ratios+=("$ratio")
    echo "pair $pair backup: qantrel.exe $ours s, cp+openssl $theirs s: ${ratio}x the time"

    if ((pair % 2)); then
        ours=$(recover_ours); theirs=$(backup_native)
    else
        theirs=$(backup_native); ours=$(recover_ours)
    fi
    cmp -s "$target/demo.db" "$backups"/*/demo.db || { echo "the recovered copy differs" >&2; exit 1; }
    ratio=$(python3 -c "print(f'{$ours / $theirs:.3f}')")
    recover_ratios+=("$ratio")
    echo "pair $pair recover: qantrel.exe $ours s, cp+openssl $theirs s: ${ratio}x the time"
done
rm -rf "$target"
rm -rf "$backups" "$copy"

read -r portable_digest _ portable_s portable_mbs _ <<<"$(hash_ours portable)"
[ "$portable_digest" = "$(cut -c1-64 "$work/openssl.txt")" ] || { echo "the portable digest differs" >&2; exit 1; }
echo "portable path: $portable_s s ($portable_mbs MB/s)"

python3 - "${hash_ratios[*]}" "${backup_ratios[*]}" "${recover_ratios[*]}" <<'EOF'
import statistics, sys
hashes = [float(r) for r in sys.argv[1].split()]
backups = [float(r) for r in sys.argv[2].split()]
recovers = [float(r) for r in sys.argv[3].split()]
h, b, r = statistics.median(hashes), statistics.median(backups), statistics.median(recovers)
print(f"SHA-256: {h:.2f}x openssl's throughput (median of {len(hashes)} pairs, {min(hashes):.2f}-{max(hashes):.2f}); goal >= 0.80")
print(f"backup:  {b:.2f}x cp+openssl's time (median of {len(backups)} pairs, {min(backups):.2f}-{max(backups):.2f}); goal <= 1.50")
print(f"recover: {r:.2f}x cp+openssl's time (median of {len(recovers)} pairs, {min(recovers):.2f}-{max(recovers):.2f}); goal <= 1.25")
sys.exit(0 if h >= 0.8 and b <= 1.5 else 1)
EOF
