// One run's outcome, as every record of it reads it: the summary, the metrics file, the Event
// Log entry and the backup set's history. The run fills it as it learns; the writers only read.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct RunRecord {
    std::wstring command;                 // "backup", "recover", ...
    std::wstring database;                // the database file the run worked on, as named; empty when none
    std::wstring job;                     // --job, else the command
    SYSTEMTIME started = {}, ended = {};  // local time
    unsigned long long startedMs = 0, endedMs = 0;  // the same, in Unix time (milliseconds)
    bool inProgress = false;                        // written at the start: the run has not ended yet
    int exitCode = 0;
    bool hasCode = false;  // a QANTREL.DLL code decided the run
    DWORD code = 0;
    std::wstring reason;
    std::vector<std::wstring> warnings;
    // Backups, recoveries and drills
    std::wstring backupDirectory;        // the output directory of the backup set; empty for other commands
    std::wstring folder;                 // the dated folder made, or recovered from
    bool dryRun = false;                 // the tools library was the request inspector: no backup was made
    std::wstring dryRunTools;            // the inspector's path, for the log
    bool drill = false;                  // a drill: a recovery into a scratch folder, then removed
    bool verified = false;               // the copy was validated
    bool backupMade = false;             // its manifest written: a backup made, whatever came after
    unsigned long long backupBytes = 0;  // every file of the backup made (or recovered); 0: none
    // The backup set of the run's database as the run last read it; haveSet false: not read.
    bool haveSet = false;
    unsigned intact = 0, damaged = 0, leftover = 0, kept = 0;
    bool haveFree = false;
    unsigned long long freeBytes = 0;  // free space of the output volume
    // A drill's outcome (the recovery engineer fills it); haveDrill false: the run was no drill.
    bool haveDrill = false;
    std::wstring drillFolder;                      // the backup the drill recovered
    unsigned long long drillBackupAgeSeconds = 0;  // how old that backup was when drilled
    // Carried over from the records before (the metrics, else the summary, else the newest
    // finished backup's manifest) unless this run replaces them; 0: none known.
    unsigned long long lastSuccessMs = 0;       // the end of the last run that made a backup (or succeeded)
    unsigned long long lastBackupBytes = 0;     // every file of the last successful backup
    unsigned long long lastDrillSuccessMs = 0;  // the end of the last successful drill
};
