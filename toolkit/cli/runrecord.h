// One run's outcome, as every record of it reads it: the summary, the metrics file, the Event
// Log entry and the backup set's history. The run fills it as it learns; the writers only read.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct RunRecord {
    std::wstring command;   // "backup", "recover", ...
    std::wstring database;  // the database file the run worked on, as named; empty when none
    std::wstring job;       // --job, else the command
    SYSTEMTIME started = {}, ended = {};  // local time
    bool inProgress = false;              // written at the start: the run has not ended yet
    int exitCode = 0;
    bool hasCode = false;  // a QANTREL.DLL code decided the run
    DWORD code = 0;
    std::wstring reason;
    std::vector<std::wstring> warnings;
    // Backups, recoveries and drills
    std::wstring backupDirectory;  // the output directory of the backup set; empty for other commands
    std::wstring folder;           // the dated folder made, or recovered from
    bool dryRun = false;           // the tools library was the request inspector: no backup was made
    bool drill = false;            // a drill: a recovery into a scratch folder, then removed
    bool verified = false;         // the copy was validated
    unsigned long long backupBytes = 0;  // every file of the backup made (or recovered); 0: none
    // The backup set of the run's database as the run last read it; haveSet false: not read.
    bool haveSet = false;
    unsigned intact = 0, damaged = 0, leftover = 0, kept = 0;
    bool haveFree = false;
    unsigned long long freeBytes = 0;  // free space of the output volume
};
