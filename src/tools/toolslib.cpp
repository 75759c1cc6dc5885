/*
 * Loads the tools library, finds its entry points, calls them and logs the results of loading and
 * calling. Load must succeed before Resolve, which searches the module Load stored; the pointers
 * it finds go to CallTools and are good only until Free. Failures are returned by value, carrying
 * their own text.
 */
#include "tools/toolslib.h"

#include "module/oplog.h"
#include "platform/texts.h"

bool CToolsLibrary::Load(const char* pszFileName, COperationLog& log)
{
    m_hModule = LoadLibraryA(pszFileName);
    // Read at once, before another system call can replace the thread's error code.
    const DWORD dwError = m_hModule ? 0 : GetLastError();
    if (log.IsOn()) {
        char achText[MAX_PATH + 64];
        if (m_hModule)
            wsprintfA(achText, kLogLoaded, pszFileName);
        else
            wsprintfA(achText, kLogNotLoaded, pszFileName, dwError);
        log.Write("load", achText);
    }
    return m_hModule != nullptr;
}

void LogToolsResult(const char* pszName, long nResult, COperationLog& log)
{
    if (!log.IsOn())
        return;
    char achText[96];
    wsprintfA(achText, kLogToolsResult, pszName, nResult);
    log.Write("tools", achText);
}

long CallTools(ToolsEntryPoint pfn, void* pRecord, const char* pszName, COperationLog& log)
{
    const long nResult = pfn(pRecord);
    LogToolsResult(pszName, nResult, log);
    return nResult;
}

void CToolsLibrary::Free()
{
    if (m_hModule)
        FreeLibrary(m_hModule);
    // Lets the destructor call Free again after an explicit Free without releasing the library
    // twice.
    m_hModule = nullptr;
}

CBindingFailure LoadFailure(const char* pszFileName)
{
    CBindingFailure failure = { QANTREL_E_TOOLS_NOT_LOADED, {} };
    wsprintfA(failure.achText, "%s%.64s%s", kLoadFailedBefore, pszFileName, kLoadFailedAfter);
    return failure;
}

CBindingFailure MissingEntry(const char* pszEntryPoint)
{
    CBindingFailure failure = { QANTREL_E_ENTRY_POINT_MISSING, {} };
    wsprintfA(failure.achText, "%.64s%s", pszEntryPoint, kMissingEntryAfter);
    return failure;
}

const char* CToolsLibrary::Resolve(const char* const* apszNames, FARPROC* apfn, int nCount) const
{
    for (int i = 0; i < nCount; ++i)
        apfn[i] = GetProcAddress(m_hModule, apszNames[i]);
    // Runs after all lookups, so apfn is filled throughout, with null for each missing name; if
    // the second and third are missing, the second is returned.
    for (int i = 0; i < nCount; ++i)
        if (!apfn[i])
            return apszNames[i];
    return nullptr;
}
