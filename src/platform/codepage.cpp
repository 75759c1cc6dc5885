#include "platform/codepage.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

#ifdef _WIN32
CCodePage SystemCodePage()
{
    CPINFO info = {};
    // A zero in first place ends the range list at once, so after a failed query each byte counts
    // as a character.
    if (!GetCPInfo(CP_ACP, &info))
        info.LeadByte[0] = 0;
    return CCodePage(info.LeadByte, MAX_LEADBYTES, GetACP() == CP_UTF8);
}
#else
CCodePage SystemCodePage()
{
    const unsigned char abyGbk[] = { 0x81, 0xFE };
    return CCodePage(abyGbk, sizeof abyGbk);
}
#endif

const CCodePage s_systemCodePage = SystemCodePage();
const CCodePage* s_pHostCodePage = &s_systemCodePage;

bool IsWellFormedUtf8(const unsigned char* p, int n)
{
    for (int i = 0; i < n;) {
        const Utf8Sequence sequence = ReadUtf8Sequence(p + i, static_cast<unsigned>(n - i));
        if (sequence.nNeeded == 0 || sequence.nValid < sequence.nNeeded)
            return false;
        i += static_cast<int>(sequence.nNeeded);
    }
    return true;
}

}  // namespace

CCodePage::CCodePage(const unsigned char* pbyRanges, int nBytes, bool bUtf8)
    : m_abLead(), m_bUtf8(bUtf8)
{
    for (int i = 0; i + 1 < nBytes && pbyRanges[i] != 0; i += 2)
        for (int by = pbyRanges[i]; by <= pbyRanges[i + 1]; ++by)
            m_abLead[by] = true;
}

int CCodePage::LastCharOffset(const char* psz, int nLength) const
{
    int nLast = -1;
    for (int i = 0; i < nLength; i += CharLength(psz, i, nLength))
        nLast = i;
    return nLast;
}

bool CCodePage::EndsWithSeparator(const char* psz, int nLength) const
{
    const int nLast = LastCharOffset(psz, nLength);
    // In GBK the bytes 81 5C are one character at offset 0, not at nLength - 1, so the trailing 5C
    // is not taken for a separator.
    return nLast >= 0 && nLast == nLength - 1 && psz[nLast] == '\\';
}

bool CCodePage::IsWellFormed(const char* psz, int nLength) const
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(psz);
    if (m_bUtf8)
        return IsWellFormedUtf8(p, nLength);
    for (int i = 0; i < nLength; ++i)
        if (IsLeadByte(p[i]) && (++i == nLength || !IsTrailByte(p[i])))
            return false;
    return true;
}

const CCodePage& HostCodePage() { return *s_pHostCodePage; }

// Keeps the address, not a copy: the given code page must outlive its use.
void UseHostCodePage(const CCodePage& codePage) { s_pHostCodePage = &codePage; }
