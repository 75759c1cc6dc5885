// What a run ends with: an exit code that tells a scheduler the kind of outcome, and the
// reason in words. QANTREL.DLL leaves its reason as the thread's last error (a QANTREL_E_
// code); its message table holds the words in the user's language.
#pragma once

#include <windows.h>

#include <string>

enum ExitCode {
    kExitSuccess = 0,
    kExitFailed = 1,       // the operation failed
    kExitUsage = 2,        // bad usage: the command line, the password, an unattended run's needs
    kExitNoQantrel = 3,    // QANTREL.DLL not loaded, or it lacks the function
    kExitRefused = 4,      // QANTREL.DLL refused an argument (missing, ';', too long)
    kExitNoTools = 5,      // DBTL50T.DLL not loaded, or one of its entry points missing
    kExitBusy = 6,         // another call in progress
    kExitLocked = 7,       // another run held the backup directory longer than the run waits
    kExitInterrupted = 8,  // stopped from outside: Ctrl+C, Ctrl+Break, the console closed, logoff, shutdown
    kExitNotRecorded = 9,  // the summary could not be replaced: the run's outcome is not recorded
    kExitIncomplete = 10,  // check: a dated folder is not a finished backup (none is damaged)
    kExitUnchecked = 11,   // check: a listed file could not be read, so not everything was checked
    kExitNoRoom = 12,      // the volume written to has not room for the copy: nothing was written
    kExitHeld = 13,        // recover: the database file is held by a running engine or another program
    kExitInTheWay = 14,    // recover: the database or its log exists at the target and --replace was not given
};

struct ExitClass {
    ExitCode code;
    const wchar_t* meaning;
};
// Every exit code with its meaning, in order: for --help and the log.
extern const ExitClass kExitClasses[15];

// True for the codes QANTREL.DLL sets: customer bit, facility 0.
bool isQantrelCode(DWORD code);
// The exit code of a call that failed with the thread's last error `code`.
ExitCode exitCodeFor(DWORD code);

// The code's words from QANTREL.DLL's message table, in the user's language (language 0) or
// the one asked for; empty when the table has none.
std::wstring reasonText(HMODULE qantrel, DWORD code, LANGID language = 0);
const LANGID kSimplifiedChinese = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);

// Why Windows refused, in its own words, with the number: "... (error 126)".
std::wstring systemReason(DWORD error);
