// The password never reaches a person or a file. A text of the tools library may echo the
// connection string, or the password anywhere: every occurrence of the call's password's
// bytes, looked for at every byte, and every PWD= or PASSWORD= value (in any case, up to
// the next ';') is written ***, once for each run of hidden bytes. The log writes its tools
// texts so, and so does every box and progress line that shows one.
#pragma once

#include "platform/cstring.h"
#include "platform/unwind.h"

// Copies at most nRoom bytes of the text, masked; returns the bytes written. *pbCut tells
// whether some of the text was left out for want of room.
unsigned CopyMasked(char* pDest, unsigned nRoom, const char* pSrc, unsigned nSrc,
                    const CString* pstrSecret, bool* pbCut);

// Whether CopyMasked would hide some of the text: it holds the password or a password
// parameter's value.
bool HoldsMasked(const char* pSrc, unsigned nSrc, const CString* pstrSecret);

// A text masked for showing, ended by a zero. A short one is masked on the stack, a long
// one on the heap; without memory for it, the text is cut to what the stack holds. The
// copy is wiped and freed when the object goes, and so when a host's handler unwinds through
// a box.
class CMaskedText {
public:
    CMaskedText(const char* psz, const CString* pstrSecret);
    ~CMaskedText();

    operator const char*() const { return m_psz; }

private:
    CMaskedText(const CMaskedText&) = delete;
    CMaskedText& operator=(const CMaskedText&) = delete;

    void Release();  // wipes the copy and frees a heap block; once
    static void ReleaseOnUnwind(void* pThis, unsigned long dwExceptionCode);

    static const unsigned kShort = 512;  // bytes masked without an allocation

    CUnwindRelease m_unwind;
    char m_achShort[kShort];
    char* m_psz;       // m_achShort, or a heap block for a longer text
    unsigned m_nCapacity;  // bytes in m_psz, all wiped
};
