// QANTREL.DLL's functions called by their signatures, and the file version of the QANTREL.DLL
// that a run would load.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Calls the function with the texts in its argument order (and, for UNLOADDB, the option);
// the thread's last error is read by the caller at once. 1 for a count of texts no function takes.
int callExport(FARPROC proc, const std::vector<const char*>& t, unsigned option, bool unload, int interactive);
// DBTVER: the tools library's version, 0 on failure.
int callVersionExport(FARPROC proc, int interactive);

// The file version of the QANTREL.DLL that would be loaded, or why there is none.
std::wstring dllVersion();
