// A text converted to UTF-16 for the wide-character functions, from the code page its
// bytes are in: 936 for the module's own texts, the system's ANSI code page (CP_ACP) for
// the host's and the tools library's. Whatever the system's code page, a person then reads
// each part as it was written. A short text is converted on the stack, a long one on the
// heap; both are wiped when the object goes, because a message may echo the password, and
// so when a host's handler unwinds through a box (a window procedure of the host's that
// raised an exception while the box ran its message loop).
#pragma once

#include <windows.h>

#include "platform/unwind.h"

class CWideText {
public:
    CWideText(const char* psz, UINT nCodePage);
    ~CWideText();

    operator const wchar_t*() const { return m_pwsz; }

private:
    CWideText(const CWideText&) = delete;
    CWideText& operator=(const CWideText&) = delete;

    void Release();  // wipes the copy and frees a heap block; once
    static void ReleaseOnUnwind(void* pThis, unsigned long dwExceptionCode);

    static const int kShort = 256;  // characters converted without an allocation

    CUnwindRelease m_unwind;
    wchar_t m_awchShort[kShort];
    wchar_t* m_pwsz;  // m_awchShort, or a heap block for a longer text
    int m_nCapacity;  // characters in m_pwsz, all wiped
};
