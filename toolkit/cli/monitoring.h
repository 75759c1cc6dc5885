// What a monitor learns of a run that ends: the metrics file (--metrics FILE or
// QANTREL_METRICS, labelled by --job NAME) and the Event Log entry (--event-log).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "commands.h"

struct RunEnd {
    SYSTEMTIME started;  // local time, as the summary has it
    int exitCode;
    bool hasCode;
    DWORD code;
    std::wstring reason;
    std::wstring folder;                 // the dated folder of a backup; empty otherwise
    std::wstring backupDirectory;        // where a backup went, and its finished backups are; else empty
    std::vector<std::wstring> warnings;  // what the run warned of so far
};

// Writes what the request asks for; returns the warnings this gave (the metrics file or the
// event not written), for the run to say on standard error and in its log.
std::vector<std::wstring> tellMonitors(const Request& request, const RunEnd& end);
