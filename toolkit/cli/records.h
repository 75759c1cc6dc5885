// The rules every record of a run shares, in one place: what its result is called, when it
// counts as a success, and what it carries over from the records before it.
#pragma once

#include <windows.h>

#include <string>

#include "runrecord.h"

// A reader holding a summary or a metrics file open delays its replacement a second at most.
const DWORD kRecordReplaceWaitMs = 1000;

// "succeeded", "failed", "interrupted", "in progress".
const wchar_t* resultName(const RunRecord& record);
bool succeeded(const RunRecord& record);  // ended with exit 0 (a dry run too)
// A success that made what it was asked for: no dry run. Only such a run moves the last
// success, the last backup's size and the last drill.
bool madeWhatItWasAskedFor(const RunRecord& record);

// What the records before said, each 0 when it said nothing.
struct PastRecords {
    unsigned long long metricsLastSuccessMs = 0, metricsLastBackupBytes = 0, metricsLastDrillMs = 0;
    unsigned long long summaryLastSuccessMs = 0;
    unsigned long long manifestEndedMs = 0, manifestBytes = 0;  // the newest finished backup's
};

// The carry-over rule: the metrics, else the summary, else the newest finished backup; then
// this run's own outcome over them when it made what it was asked for.
void carryOver(RunRecord& record, const PastRecords& past);
