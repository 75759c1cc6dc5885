// The summary file of a run (--summary FILE), for a person and for a monitor: one
// "name=value" line each, UTF-8 without a byte order mark, CRLF, always the same names in
// the same order. It is written beside the file under a name of the run's own and renamed
// over it, so that a reader never finds half of one and no other file is touched; a reader
// holding it is waited for about a second. It is replaced whole by every run.
//
//   command=backup
//   started=2026-12-24 03:00:00
//   ended=2026-12-24 03:00:07
//   result=succeeded                       (or failed, or interrupted)
//   exit=0                                 (qantrel.exe's exit code)
//   code=0x00000000                        (QANTREL.DLL's reason code; empty when no call decided)
//   reason=                                (the reason in words; empty after a success)
//   folder=E:\BACKUP\2026-12-24_030000     (the backup's folder; empty for other commands)
//   last_success=2026-12-24 03:00:07       (the end of the last run that succeeded: this one's,
//                                           or carried over from the summary it replaces)
#pragma once

#include <windows.h>

#include <string>

struct Summary {
    std::wstring command;
    SYSTEMTIME started = {};
    SYSTEMTIME ended = {};
    int exitCode = 0;
    bool hasCode = false;
    DWORD code = 0;
    std::wstring reason;
    std::wstring folder;
    std::wstring lastSuccess;  // carried over from the previous summary; a success puts its end
};

std::string summaryText(const Summary& summary);  // UTF-8
std::wstring localTime(const SYSTEMTIME& time);   // 2026-12-24 03:00:07

// The last success the summary at `path` records; empty when there is none.
std::wstring lastSuccessIn(const std::wstring& path);

// False with *error when the file could not be written or put in place.
bool writeSummary(const std::wstring& path, const Summary& summary, DWORD* error);
