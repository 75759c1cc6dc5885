// The history of a backup set: OUT\qantrel-history.csv, one line a run of backup, recover or
// drill, for a spreadsheet and for `qantrel report`. UTF-8 with a byte order mark (which
// spreadsheets take as the sign of UTF-8), CRLF, a header row, fields quoted when they hold a
// comma, a quote or a line end:
//
//   start,end,command,database,result,exit_code,reason_code,size_bytes,duration_seconds,folder,kind,dry_run,reason
//   2026-12-24 03:00:00,2026-12-24 03:00:07,backup,C:\DB\demo.db,succeeded,0,0x00000000,1234,7.012,E:\BACKUP\2026-12-24_030000,backup,no,
//
// The file is made whole with its header (written beside it and renamed into place, never
// over another run's), then each run appends its line with one write through a handle that
// may only append, so that runs at the same time and a run killed mid-way never leave half a
// line or a line inside another.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "runrecord.h"

extern const wchar_t kHistoryName[];  // qantrel-history.csv
extern const char kHistoryHeader[];   // the header row, without its line end

std::string historyLine(const RunRecord& record);  // UTF-8, with CRLF

// Appends the run's line to `directory`'s history, making the file first; false with *error.
bool appendHistory(const std::wstring& directory, const RunRecord& record, DWORD* error);

struct HistoryEntry {
    std::wstring start, end, command, database, result, folder, kind, reason;
    int exitCode = 0;
    DWORD reasonCode = 0;
    unsigned long long sizeBytes = 0, startMs = 0;
    double durationSeconds = 0;
    bool dryRun = false;
};
// The lines of a history's text that are whole (a line of another form is passed over).
std::vector<HistoryEntry> parseHistory(const std::string& text);
// The newest lines of `directory`'s history: its last 4 MiB (some 20,000 runs), from the
// first line begun there.
std::vector<HistoryEntry> readHistory(const std::wstring& directory);
