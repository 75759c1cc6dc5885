// What a monitor learns of a run: at its start the summary and the metrics file say it is in
// progress; at its end the summary, the metrics file (--metrics FILE or QANTREL_METRICS,
// labelled by --job NAME), the Event Log entry (--event-log) and the backup set's history
// (OUT\qantrel-history.csv) say how it ended. All of them read the one RunRecord.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "commands.h"
#include "runrecord.h"

// What the request says of the run, for its records from the start: its command, database,
// job, and whether the tools library it would load is the request inspector (a dry run).
void describeRun(const Request& request, RunRecord& record);

// The tools library qantrel.exe's QANTREL.DLL would load (DBTL50T.DLL beside qantrel.exe,
// else on the search path) when its version resource says it is the request inspector.
bool toolsAreTheInspector(std::wstring* path);

// The run's start in its summary and metrics file, and while it runs a heartbeat in the
// metrics file every few minutes, so that a run killed outright is told from a long one.
class RunStart {
public:
    RunStart() = default;
    RunStart(const RunStart&) = delete;
    RunStart& operator=(const RunStart&) = delete;
    ~RunStart() { stop(); }
    void begin(const Request& request, const RunRecord& record);
    void stop();  // before the outcome is written

private:
    static DWORD WINAPI beat(void* self);
    std::wstring metrics_;
    std::string previous_;
    RunRecord record_;
    HANDLE stop_ = nullptr, thread_ = nullptr;
};

// At the end: the times, the sizes and room, the counts, and the carry-over from the records
// before (records.h).
void completeRecord(const Request& request, RunRecord& record);
// The carry-over alone, again: after the run's outcome changed (its summary not written).
void carryOverRecords(const Request& request, RunRecord& record);

// Writes the metrics file, the history and the Event Log entry the request asks for; returns
// the warnings this gave, for the run to say on standard error and in its log.
std::vector<std::wstring> tellMonitors(const Request& request, const RunRecord& record);
