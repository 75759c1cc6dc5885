// The Windows Event Log (--event-log): one event a run in the Application log under the
// source QANTREL, whose words Event Viewer takes from QANTREL.DLL's message table. The
// four insertion strings are the run's command, database file, backup folder and reason
// (or its warnings); an empty one is written "-".
//
//   Information  QANTREL_EVENT_SUCCEEDED (0x20000901)  the run succeeded
//   Warning      QANTREL_EVENT_WARNED    (0x20000902)  the run succeeded with warnings
//   Error        QANTREL_EVENT_FAILED    (0x20000903)  the run failed, whether or not it also warned
//
// The IDs come from the message table's generated header, so that an event and its words
// cannot part. A dry run says so in the command's string: "backup (dry run)".
#pragma once

#include <windows.h>

#include <string>

struct RunEvent {
    WORD type;  // EVENTLOG_INFORMATION_TYPE, _WARNING_TYPE or _ERROR_TYPE
    DWORD id;
    std::wstring command, database, folder, reason;
};

RunEvent eventOfRun(bool failed, bool warned);

// Whether the source's registry key exists: without it Event Viewer has no words for the events.
bool eventSourceRegistered();
// Writes the event; false with *error when the Event Log refused it.
bool reportRunEvent(const RunEvent& event, DWORD* error);

// `qantrel eventlog register|unregister`: writes or removes the source's registry key, with
// QANTREL.DLL beside qantrel.exe as its message file. Returns the exit code.
int eventLogCommand(const std::wstring& action);
