#include "platform/codepage.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

#ifdef _WIN32
CCodePage SystemCodePage()
{
    CPINFO info = {};
    if (!GetCPInfo(CP_ACP, &info))
        info.LeadByte[0] = 0;
    return CCodePage(info.LeadByte, MAX_LEADBYTES);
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

}  // namespace

CCodePage::CCodePage(const unsigned char* pbyRanges, int nBytes) : m_abLead()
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
    return nLast >= 0 && nLast == nLength - 1 && psz[nLast] == '\\';
}

const CCodePage& HostCodePage() { return *s_pHostCodePage; }

void UseHostCodePage(const CCodePage& codePage) { s_pHostCodePage = &codePage; }
