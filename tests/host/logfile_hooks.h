// The file calls QANTREL.DLL makes for its operation log, recorded in the order they were
// made: which handle each was made on, whether it succeeded, and the path each open named.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

struct LogFileCall {
    enum Kind { kOpen, kLock, kWrite, kUnlock, kClose } kind;
    HANDLE handle;
    bool succeeded;
    bool exclusive;  // a lock that keeps every other writer out
    DWORD thread;
    std::wstring name;  // of an open: the path as the DLL gave it
};

void watchLogFileCalls();                     // redirects the DLL's imports, once
std::vector<LogFileCall> takeLogFileCalls();  // those recorded since the last take

// Every write was made on an open handle between its exclusive lock and its unlock, every
// lock was undone before its handle was closed, and no handle is left open. Else names
// the first call that broke the rule.
::testing::AssertionResult writesUnderTheirLocks(const std::vector<LogFileCall>& calls);
