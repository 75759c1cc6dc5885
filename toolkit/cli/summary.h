// The summary file of a run (--summary FILE), for a person and for a monitor: one
// "name=value" line each, UTF-8 without a byte order mark, CRLF, always the same names in
// the same order. It is written beside the file under a name of the run's own and renamed
// over it, so that a reader never finds half of one and no other file is touched; a reader
// holding it is waited for about a second. A run writes it at its start (result=in progress,
// ended, exit and code empty) and replaces it whole at its end.
//
//   command=backup
//   started=2026-12-24 03:00:00
//   ended=2026-12-24 03:00:07
//   result=succeeded                       (or failed, interrupted, in progress)
//   exit=0                                 (qantrel.exe's exit code)
//   code=0x00000000                        (QANTREL.DLL's reason code; empty when no call decided)
//   reason=                                (the reason in words; empty after a success)
//   folder=E:\BACKUP\2026-12-24_030000     (the backup's folder; empty for other commands)
//   last_success=2026-12-24 03:00:07       (the end of the last run that succeeded: this one's,
//                                           or carried over from the records before)
//   dry_run=no                             (yes: the tools library was the request inspector,
//                                           nothing was backed up, last_success not changed)
//   good_copies=3                          (the intact backups of the database the run counted,
//                                           by its keeping rules or check; empty when it read none)
#pragma once

#include <windows.h>

#include <string>

#include "records.h"
#include "runrecord.h"

std::string summaryText(const RunRecord& record);  // UTF-8

// The last success a summary's text records, in Unix milliseconds; 0 when it records none.
unsigned long long summaryLastSuccess(const std::string& text);

// False with *error when the file could not be written or put in place.
// The start's record waits for no reader (`waitMs` 0): the end's says when it cannot be written.
bool writeSummary(const std::wstring& path, const RunRecord& record, DWORD* error,
                  DWORD waitMs = kRecordReplaceWaitMs);
