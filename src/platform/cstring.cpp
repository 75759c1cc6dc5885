/*
 * Holds a zero-terminated byte string in one heap buffer that is wiped whenever it is released.
 * Assignment and concatenation go through Append, which does the growing, checks the length and
 * records failures in a flag instead of throwing. Callers build a text in several steps and test
 * IsOutOfMemory once at the end. An empty string may have no buffer at all, so m_pszData can be
 * null.
 */
#include "platform/cstring.h"
#include "platform/codepage.h"

#include <string.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <stdlib.h>
#endif

namespace {

char* AllocBytes(int nBytes)
{
#ifdef _WIN32
    return static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, nBytes));
#else
    return static_cast<char*>(malloc(nBytes));
#endif
}

void FreeBytes(char* p)
{
#ifdef _WIN32
    if (p)
        HeapFree(GetProcessHeap(), 0, p);
#else
    free(p);
#endif
}

// Null counts as empty. A text above 0x3FFFFFFF bytes gives -1, which Append turns into the
// out-of-memory flag.
int TextLength(const char* psz)
{
    const size_t n = psz ? strlen(psz) : 0;
    return n > 0x3FFFFFFF ? -1 : static_cast<int>(n);
}

}  // namespace

void WipeBytes(void* pv, unsigned nBytes)
{
    // Volatile writes must be carried out, even when the memory is freed right afterwards.
    volatile unsigned char* p = static_cast<volatile unsigned char*>(pv);
    while (nBytes--)
        *p++ = 0;
}

CString::CString() : m_pszData(nullptr), m_nLength(0), m_nCapacity(0), m_bOutOfMemory(false) {}

CString::CString(const char* psz) : CString() { *this = psz; }

CString::CString(const CString& other) : CString() { *this = other; }

CString::~CString() { Release(); }

// Wipes the whole capacity, not just the current text. The out-of-memory flag is left as it was,
// so Empty does not clear it.
void CString::Release()
{
    if (m_pszData) {
        WipeBytes(m_pszData, static_cast<unsigned>(m_nCapacity));
        FreeBytes(m_pszData);
    }
    m_pszData = nullptr;
    m_nLength = m_nCapacity = 0;
}

CString& CString::operator=(const char* psz)
{
    if (psz == m_pszData && psz)
        return *this;
    // The copy is made before the old buffer goes, because psz may point into the middle of it. If
    // the copy fails, this string ends up empty with the flag set.
    CString copy;
    copy.Append(psz, TextLength(psz));
    Release();
    m_pszData = copy.m_pszData;
    m_nLength = copy.m_nLength;
    m_nCapacity = copy.m_nCapacity;
    m_bOutOfMemory = copy.m_bOutOfMemory;
    // The buffer now belongs to this string; without this the copy's destructor would free it as
    // well.
    copy.m_pszData = nullptr;
    copy.m_nLength = copy.m_nCapacity = 0;
    return *this;
}

CString& CString::operator=(const CString& other)
{
    if (this != &other) {
        *this = static_cast<const char*>(other);
        // The assignment above has replaced the flag with its own result, so a failure inherited
        // from the other string has to be added again.
        m_bOutOfMemory = m_bOutOfMemory || other.m_bOutOfMemory;
    }
    return *this;
}

CString& CString::operator+=(const char* psz)
{
    Append(psz, TextLength(psz));
    return *this;
}

CString& CString::operator+=(const CString& other)
{
    // An incomplete source marks the result as incomplete, even though the bytes it does have are
    // still appended.
    m_bOutOfMemory = m_bOutOfMemory || other.m_bOutOfMemory;
    Append(other, other.m_nLength);
    return *this;
}

CString& CString::operator+=(char ch)
{
    Append(&ch, 1);
    return *this;
}

void CString::Append(const char* pch, int nCount)
{
    // Comparing with the remaining room avoids an overflowing sum. The limit also keeps the growth
    // below in range: 0x40000000 bytes and a half more are 0x60000000, which still fits an int.
    if (nCount < 0 || nCount > 0x3FFFFFFF - m_nLength) {
        m_bOutOfMemory = true;
        return;
    }
    if (nCount == 0)
        return;
    const int nNeeded = m_nLength + nCount + 1;
    if (nNeeded > m_nCapacity) {
        // Grows by half to make repeated appends cheap: 10 needed bytes give 32, 40 give 60.
        const int nCapacity = nNeeded < 32 ? 32 : nNeeded + nNeeded / 2;
        char* pNew = AllocBytes(nCapacity);
        if (!pNew) {
            // The old text stays intact; the flag alone tells that something is missing.
            m_bOutOfMemory = true;
            return;
        }
        // Both parts are copied before the old buffer goes: pch may point into it.
        if (m_pszData)
            memcpy(pNew, m_pszData, m_nLength);
        memcpy(pNew + m_nLength, pch, nCount);
        // Taken before Release, which sets m_nLength to 0.
        const int nLength = m_nLength + nCount;
        Release();
        m_pszData = pNew;
        m_nLength = nLength;
        m_nCapacity = nCapacity;
    } else {
        // The source may be part of this very buffer, so the ranges may overlap.
        memmove(m_pszData + m_nLength, pch, nCount);
        m_nLength += nCount;
    }
    m_pszData[m_nLength] = '\0';
}

void CString::TrimLeft()
{
    int nSkip = 0;
    // A byte test is enough here: the walk starts on a character and stops at the first byte that
    // is not white space, so it cannot land on a trail byte.
    while (nSkip < m_nLength && IsSpace(static_cast<unsigned char>(m_pszData[nSkip])))
        ++nSkip;
    if (nSkip == 0)
        return;
    memmove(m_pszData, m_pszData + nSkip, m_nLength - nSkip);
    // Clears the leftover tail and also writes the new terminating zero. For "  ab" the move gives
    // "abab", and wiping two bytes leaves "ab".
    WipeBytes(m_pszData + m_nLength - nSkip, static_cast<unsigned>(nSkip));
    m_nLength -= nSkip;
}

void CString::TrimRight()
{
    // Walk characters from the start so that a trail byte is never taken for white space.
    const CCodePage& codePage = HostCodePage();
    int nKeep = 0;
    for (int i = 0; i < m_nLength;) {
        const int nChar = codePage.CharLength(m_pszData, i, m_nLength);
        // nKeep is the end of the last character worth keeping. A lead byte followed by a blank
        // counts as one character of two bytes, so that blank stays.
        if (nChar == 2 || !IsSpace(static_cast<unsigned char>(m_pszData[i])))
            nKeep = i + nChar;
        i += nChar;
    }
    if (nKeep == m_nLength)
        return;
    // The first wiped byte becomes the new terminating zero.
    WipeBytes(m_pszData + nKeep, static_cast<unsigned>(m_nLength - nKeep));
    m_nLength = nKeep;
}

bool CString::EndsWithSeparator() const
{
    return HostCodePage().EndsWithSeparator(m_pszData, m_nLength);
}

bool CString::Contains(char ch) const
{
    return m_pszData && memchr(m_pszData, ch, m_nLength) != nullptr;
}

CString operator+(const CString& left, const char* right)
{
    CString result(left);
    result += right;
    return result;
}

CString operator+(const CString& left, const CString& right)
{
    CString result(left);
    result += right;
    return result;
}
