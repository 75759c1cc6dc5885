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

const char* CToolsLibrary::Resolve(const char* const* apszNames, FARPROC* apfn, int nCount) const
{
    for (int i = 0; i < nCount; ++i)
        apfn[i] = GetProcAddress(m_hModule, apszNames[i]);
    for (int i = 0; i < nCount; ++i)
        if (!apfn[i])
            return apszNames[i];
    return nullptr;
}
