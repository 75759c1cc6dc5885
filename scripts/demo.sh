#!/usr/bin/env bash
# The main job: installs what is missing, builds QANTREL.DLL and its toolkit, and shows,
# under Wine, what a host's calls send: qantrel.exe calls the DLL, and the request
# inspector (standing in for DBTL50T.DLL) decodes each request and answers it.
set -euo pipefail
source "$(dirname "$0")/common.sh"
say() { printf '\n\033[1m==> %s\033[0m\n' "$*"; }

say "Installing what is missing and building QANTREL.DLL, qantrel.exe and the request inspector"
build_targets qantrel_toolkit
ls -l "$build/kit/QANTREL.DLL" | awk '{print "QANTREL.DLL: " $5 " bytes"}'

start_wine
cd "$build/kit"

# The password comes from the environment, never the command line; the inspector prints
# it as ***. Wine runs qantrel.exe here without a console, so nobody could answer a question
# in a box: a command whose tools call may ask one is given --yes or --no.
export QANTREL_PASSWORD=demo-secret QANTREL_INSPECT_ANSWER=yes
run() {
    printf '\n$ qantrel %s\n' "$*"
    set +e
    # Code page 936, as on a Simplified Chinese system; the GBK output is shown as UTF-8.
    env LC_ALL=zh_CN.UTF-8 wine qantrel.exe "$@" 2>&1 </dev/null | iconv -f GBK -t UTF-8
    local code=${PIPESTATUS[0]}
    set -e
    echo "(exit code $code)"
}

say "The tools library's version"
run version
say "A backup: the request record BACKUPDB sends to DBBackup"
run backup --db-dir 'C:\DEMO' --db-file sales.db --user dba --yes
say "A validation"
run validate --db-dir 'C:\DEMO' --db-file sales.db --user dba
say "An unload: DBInfo, then DBUnload with the information block"
run unload --db-dir 'C:\DEMO' --db-file sales.db --user dba --unload-option 1 --yes
say "An erase: the inspector asks the erase question; --yes answers it without a box"
run erase --db-dir 'C:\DEMO' --db-file sales.db --yes
say "A silent backup that fails: the reason is on standard error"
QANTREL_PASSWORD='demo;secret' run backup --db-dir 'C:\DEMO' --db-file sales.db --user dba --yes
say "A nightly backup with its operation log; the tools library reports an error"
rm -f "$build/kit/nightly.log"
QANTREL_INSPECT_ERROR='Database in use by another engine (SQLCODE -75)' run backup --db-dir 'C:\DEMO' --db-file sales.db --user dba --no \
    --log nightly.log --quiet
say "The operation log of that run (tab-separated: time, process, thread, export, event, text)"
sed 's/^\xEF\xBB\xBF//' "$build/kit/nightly.log"
say "The sample nightly.bat under cmd.exe: a dated folder, the copy validated, the newest 3 kept, a summary, metrics"
demo="$build/kit/nightly-demo"
rm -rf "$demo" && mkdir -p "$demo/BACKUP"
printf '\xEF\xBB\xBFdemo-secret\r\n' > "$demo/password.txt"
backups=$(winepath -w "$demo/BACKUP" 2>/dev/null)
# Four earlier nights, each a finished backup with its manifest; and a night stopped halfway,
# whose folder has none and is never counted nor removed.
for night in 1 2 3 4; do
    env LC_ALL=zh_CN.UTF-8 QANTREL_INSPECT_QUESTIONS=none wine qantrel.exe backup --db-dir 'C:\DEMO' --db-file sales.db \
        --user dba --out "$backups" --dated --no --quiet </dev/null >/dev/null 2>&1
done
mkdir "$demo/BACKUP/2026-12-24_023000" && echo "half a copy" > "$demo/BACKUP/2026-12-24_023000/sales.db"
set +e
env LC_ALL=zh_CN.UTF-8 JOB=nightly DB_DIR='C:\DEMO' BACKUP_DIR="$backups" KEEP=3 PASSWORD_FILE="$(winepath -w "$demo/password.txt" 2>/dev/null)" \
    QANTREL_INSPECT_QUESTIONS=none QANTREL_INSPECT_LOG="$(winepath -w "$demo/inspector.log" 2>/dev/null)" \
    wine cmd /c nightly.bat 2>&1 </dev/null | iconv -f GBK -t UTF-8
echo "(exit code ${PIPESTATUS[0]})"
set -e
echo "backups kept: $(ls "$demo/BACKUP" | grep -E '^[0-9]{4}-' | tr '\n' ' ')"
echo "last-backup-nightly.txt:"
sed 's/^/    /' "$demo/BACKUP/last-backup-nightly.txt"
say "The job's metrics for Prometheus' textfile collector, as promtool reads them"
grep -v '^#' "$demo/BACKUP/qantrel-nightly.prom" | sed 's/^/    /'
promtool check metrics < "$demo/BACKUP/qantrel-nightly.prom" && echo "promtool check metrics: no problems"
say "What the backup directory holds: each dated folder checked against its manifest"
run check --out "$backups"
say "Done. The toolkit is in $build/kit; scripts/dist.sh packs it into a zip."
