#include "toolslib.h"

bool CToolsLibrary::Load(const char* pszFileName)
{
    m_hModule = LoadLibraryA(pszFileName);
    return m_hModule != nullptr;
}

void CToolsLibrary::Free()
{
    if (m_hModule)
        FreeLibrary(m_hModule);
    m_hModule = nullptr;
}

CString LoadFailedMessage(const char* pszFileName)
{
    return CString("装入") + pszFileName + "失败!";
}

CString MissingEntryMessage(const char* pszEntryPoint)
{
    return CString(pszEntryPoint) + "地址错误!";
}

const char* CToolsLibrary::Resolve(const char* const* apszNames, FARPROC* apfn, int nCount) const
{
    for (int i = 0; i < nCount; ++i)
        apfn[i] = GetProcAddress(m_hModule, apszNames[i]);
    for (int i = 0; i < nCount; ++i)
        if (!apfn[i])
            return apszNames[i];
    return nullptr;
}
