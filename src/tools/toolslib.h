// Binding to the database tools library for the length of one call.
#pragma once

#include <windows.h>

#include "platform/cstring.h"
#include "platform/texts.h"
#include "tools/records.h"

class COperationLog;

class CToolsLibrary {
public:
    CToolsLibrary() : m_hModule(nullptr) {}
    ~CToolsLibrary() { Free(); }

    // A bare file name: the platform's search order decides. The outcome goes to the log.
    bool Load(const char* pszFileName, COperationLog& log);
    void Free();

    // Resolves every name first, then reports the first missing one (or null when all are there).
    const char* Resolve(const char* const* apszNames, FARPROC* apfn, int nCount) const;

private:
    CToolsLibrary(const CToolsLibrary&) = delete;
    CToolsLibrary& operator=(const CToolsLibrary&) = delete;

    HMODULE m_hModule;
};

// Calls one tools entry point and logs its 32-bit result.
long CallTools(ToolsEntryPoint pfn, void* pRecord, const char* pszName, COperationLog& log);
void LogToolsResult(const char* pszName, long nResult, COperationLog& log);

// The binding's failures: their reason, with the text built from the loaded file's name or
// the missing entry point's. Both parts are the module's own and short, so the text is
// built in place: nothing on the heap that a box's unwinding could leave behind.
struct CBindingFailure {
    unsigned long dwCode;
    char achText[96];
    Reason AsReason() const { return { dwCode, achText }; }  // valid while this lives
};
CBindingFailure LoadFailure(const char* pszFileName);
CBindingFailure MissingEntry(const char* pszEntryPoint);
