#include "platform/masking.h"

#include <windows.h>
#include <string.h>

namespace {

// Bytes, not characters: the password is looked for at every byte, so that no stray lead
// byte before it can hide it from a walk by characters; a password parameter's value is
// hidden up to the next ';'.

const char* const kPasswordKeys[] = { "PWD=", "PASSWORD=" };

char ToUpperAscii(char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch; }

// The length of the password key that starts at p, or 0.
unsigned KeyAt(const char* p, unsigned nLeft)
{
    for (const char* pszKey : kPasswordKeys) {
        unsigned i = 0;
        while (pszKey[i] && i < nLeft && ToUpperAscii(p[i]) == pszKey[i])
            ++i;
        if (!pszKey[i])
            return i;
    }
    return 0;
}

bool SecretAt(const char* p, unsigned nLeft, const CString* pstrSecret)
{
    if (!pstrSecret || pstrSecret->IsEmpty())
        return false;
    const unsigned nSecret = static_cast<unsigned>(pstrSecret->GetLength());
    return nSecret <= nLeft && memcmp(p, static_cast<const char*>(*pstrSecret), nSecret) == 0;
}

}  // namespace

unsigned CopyMasked(char* pDest, unsigned nRoom, const char* pSrc, unsigned nSrc,
                    const CString* pstrSecret, bool* pbCut)
{
    unsigned nOut = 0, i = 0;
    unsigned nSecretEnd = 0, nValueStart = 0, nValueEnd = 0;  // the hidden ranges found so far
    bool bInRun = false;
    for (; i < nSrc; ++i) {
        if (SecretAt(pSrc + i, nSrc - i, pstrSecret))
            nSecretEnd = i + static_cast<unsigned>(pstrSecret->GetLength());
        if (const unsigned nKey = KeyAt(pSrc + i, nSrc - i)) {
            unsigned nEnd = i + nKey;
            while (nEnd < nSrc && pSrc[nEnd] != ';')
                ++nEnd;
            if (i >= nValueEnd)  // else a key inside a value: the value goes on
                nValueStart = i + nKey;
            nValueEnd = nEnd > nValueEnd ? nEnd : nValueEnd;
        }
        const bool bHidden = i < nSecretEnd || (nValueStart <= i && i < nValueEnd);
        if (bHidden && bInRun)
            continue;
        const unsigned nBytes = bHidden ? 3 : 1;
        if (nOut + nBytes > nRoom)
            break;
        if (bHidden)
            memcpy(pDest + nOut, "***", 3);
        else
            pDest[nOut] = pSrc[i];
        nOut += nBytes;
        bInRun = bHidden;
    }
    *pbCut = i < nSrc;
    return nOut;
}

bool HoldsMasked(const char* pSrc, unsigned nSrc, const CString* pstrSecret)
{
    for (unsigned i = 0; i < nSrc; ++i) {
        const unsigned nKey = KeyAt(pSrc + i, nSrc - i);
        if (SecretAt(pSrc + i, nSrc - i, pstrSecret) || (nKey && i + nKey < nSrc && pSrc[i + nKey] != ';'))
            return true;
    }
    return false;
}

// A masked text is at most three times as long: a hidden run of one byte becomes three.
CMaskedText::CMaskedText(const char* psz, const CString* pstrSecret)
    : m_unwind(ReleaseOnUnwind, this), m_psz(m_achShort), m_nCapacity(kShort)
{
    m_achShort[0] = '\0';
    if (!psz)
        return;
    const size_t nBytes = strlen(psz);
    unsigned nRoom = kShort - 1;
    if (nBytes > (kShort - 1) / 3 && nBytes < 0x10000000) {
        if (void* pBlock = HeapAlloc(GetProcessHeap(), 0, 3 * nBytes + 1)) {
            m_psz = static_cast<char*>(pBlock);
            nRoom = static_cast<unsigned>(3 * nBytes);
            m_nCapacity = nRoom + 1;
        }
    }
    bool bCut = false;
    m_psz[CopyMasked(m_psz, nRoom, psz, static_cast<unsigned>(nBytes), pstrSecret, &bCut)] = '\0';
}

CMaskedText::~CMaskedText() { Release(); }

// Wiped as CWideText is: a tools text may hold a connection string's password of another
// call, which the mask leaves alone, and the copy is the text whole but for the hidden runs.
void CMaskedText::Release()
{
    WipeBytes(m_psz, static_cast<unsigned>(m_nCapacity));
    if (m_psz != m_achShort)
        HeapFree(GetProcessHeap(), 0, m_psz);
    m_psz = m_achShort;
    m_nCapacity = 0;
}

void CMaskedText::ReleaseOnUnwind(void* pThis, unsigned long)
{
    static_cast<CMaskedText*>(pThis)->Release();
}
