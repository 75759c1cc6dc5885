#include "platform/widetext.h"

#include <string.h>

#include "platform/cstring.h"

// One byte never becomes more than one UTF-16 unit (a UTF-8 sequence of four bytes becomes
// two), so the text's bytes and its zero bound the characters. Without memory for a long
// text the text is shown empty, as a string that could not be copied would be.
CWideText::CWideText(const char* psz, UINT nCodePage)
    : m_unwind(ReleaseOnUnwind, this), m_pwsz(m_awchShort), m_nCapacity(kShort)
{
    m_awchShort[0] = L'\0';
    if (!psz)
        return;
    const size_t nBytes = strlen(psz) + 1;
    if (nBytes > static_cast<size_t>(kShort)) {
        if (nBytes > 0x3FFFFFFF)
            return;
        void* pBlock = HeapAlloc(GetProcessHeap(), 0, nBytes * sizeof(wchar_t));
        if (!pBlock)
            return;
        m_pwsz = static_cast<wchar_t*>(pBlock);
        m_nCapacity = static_cast<int>(nBytes);
    }
    if (!MultiByteToWideChar(nCodePage, 0, psz, static_cast<int>(nBytes), m_pwsz, m_nCapacity))
        m_pwsz[0] = L'\0';
}

CWideText::~CWideText() { Release(); }

void CWideText::Release()
{
    WipeBytes(m_pwsz, static_cast<unsigned>(m_nCapacity) * sizeof(wchar_t));
    if (m_pwsz != m_awchShort)
        HeapFree(GetProcessHeap(), 0, m_pwsz);
    m_pwsz = m_awchShort;
    m_nCapacity = 0;
}

void CWideText::ReleaseOnUnwind(void* pThis, unsigned long)
{
    static_cast<CWideText*>(pThis)->Release();
}
