/*
 * Names a run's result, judges whether it counts, and fills in the last success, backup size and
 * drill. carryOver first takes these from the past records, the first nonzero source winning, then
 * puts the run's own figures over them when it made something.
 */
#include "records.h"

#include "outcome.h"

const wchar_t* resultName(const RunRecord& r)
{
    return r.inProgress                     ? L"in progress"
           : r.exitCode == kExitSuccess     ? L"succeeded"
           : r.exitCode == kExitInterrupted ? L"interrupted"
                                            : L"failed";
}

bool succeeded(const RunRecord& r) { return !r.inProgress && r.exitCode == kExitSuccess; }

bool madeWhatItWasAskedFor(const RunRecord& r) { return succeeded(r) && !r.dryRun; }

void carryOver(RunRecord& r, const PastRecords& past)
{
    r.lastSuccessMs = past.metricsLastSuccessMs   ? past.metricsLastSuccessMs
                      : past.summaryLastSuccessMs ? past.summaryLastSuccessMs
                                                  : past.manifestEndedMs;
    r.lastBackupBytes = past.metricsLastBackupBytes ? past.metricsLastBackupBytes : past.manifestBytes;
    r.lastDrillSuccessMs = past.metricsLastDrillMs;
    // A backup whose manifest is written was made, though a stop ended the removal after it.
    const bool backupMade = r.backupMade && !r.dryRun && !r.inProgress;
    // An interrupted run that finished its backup goes on from here, though succeeded is false for
    // it.
    if (!madeWhatItWasAskedFor(r) && !backupMade)
        return;
    r.lastSuccessMs = r.endedMs;
    // A drill keeps the carried size.
    if (!r.backupDirectory.empty() && !r.drill && r.backupBytes)
        r.lastBackupBytes = r.backupBytes;
    if (r.drill)
        r.lastDrillSuccessMs = r.endedMs;
}
