/*
 * Classifies the bytes of host texts into characters, using a table of lead bytes built once from
 * the system's code page. The offset and separator tests walk a text from its start, since a
 * byte's role depends on those before it. IsWellFormed takes a separate path for UTF-8, whose lead
 * bytes are not in the table. Other code reaches the current page through HostCodePage.
 */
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

bool IsTrailByte(unsigned char by) { return by >= 0x40 && by != 0x7F && by != 0xFF; }

// The bytes of the UTF-8 sequence that starts with by, or 0 for a byte that starts none.
int Utf8Length(unsigned char by)
{
    return by < 0x80                  ? 1
           : by >= 0xC2 && by <= 0xDF ? 2
           : by >= 0xE0 && by <= 0xEF ? 3
           : by >= 0xF0 && by <= 0xF4 ? 4
                                      : 0;
}

// The second byte's range also rules out overlong forms, surrogates and code points above
// U+10FFFF, which a converter refuses or replaces.
bool IsWellFormedUtf8(const unsigned char* p, int n)
{
    for (int i = 0; i < n;) {
        const int nSequence = Utf8Length(p[i]);
        if (nSequence == 0 || i + nSequence > n)
            return false;
        if (nSequence > 1) {
            // ED A0 80 would be the surrogate U+D800: after ED the highest second byte is 9F, so
            // A0 is refused. Likewise E0 80 80 fails because E0 needs at least A0.
            const unsigned char byLow = p[i] == 0xE0 ? 0xA0 : p[i] == 0xF0 ? 0x90 : 0x80;
            const unsigned char byHigh = p[i] == 0xED ? 0x9F : p[i] == 0xF4 ? 0x8F : 0xBF;
            if (p[i + 1] < byLow || p[i + 1] > byHigh)
                return false;
            for (int k = 2; k < nSequence; ++k)
                if ((p[i + k] & 0xC0) != 0x80)
                    return false;
        }
        i += nSequence;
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
