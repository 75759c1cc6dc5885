// Binding to the database tools library for the length of one call.
#pragma once

#include <windows.h>

#include "platform/cstring.h"

class CToolsLibrary
{
public:
    CToolsLibrary() : m_hModule(nullptr) {}
    ~CToolsLibrary() { Free(); }

    bool Load(const char* pszFileName);  // bare file name: the platform's search order decides
    void Free();

    // Resolves every name first, then reports the first missing one (or null when all are there).
    const char* Resolve(const char* const* apszNames, FARPROC* apfn, int nCount) const;

private:
    CToolsLibrary(const CToolsLibrary&) = delete;
    CToolsLibrary& operator=(const CToolsLibrary&) = delete;

    HMODULE m_hModule;
};

// The binding's error texts: "装入" + file name + "失败!" and the entry point + "地址错误!".
CString LoadFailedMessage(const char* pszFileName);
CString MissingEntryMessage(const char* pszEntryPoint);
