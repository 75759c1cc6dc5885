// The operation log: when the environment variable QANTREL_LOG names a file, every call
// appends what happened to it, one event a line, in UTF-8. Unattended calls show no box,
// so this is where an operator finds why a nightly job failed.
//
// A line: local time to the millisecond, process id, thread id, export, event kind and
// text, separated by tabs. Control characters in a text become spaces, so that every
// event stays on one line. The password never reaches the file: arguments marked secret
// are written as ***, and every occurrence of the call's password in any other text from
// the host or the tools library is replaced by ***.
//
// The log never changes a call: a file that cannot be opened or written is skipped, each
// line is opened, appended with one write and closed again, and nothing is allocated.
#pragma once

#include "platform/cstring.h"

enum LogTextSource {
    kOwnText,     // the module's own texts, code page 936
    kForeignText, // texts from the host and the tools library, the ANSI code page
};

class COperationLog
{
public:
    explicit COperationLog(const char* pszExport);  // reads QANTREL_LOG

    bool IsOn() const { return m_wszPath[0] != L'\0'; }

    // The password of the call, masked wherever it appears in a foreign text.
    void SetSecret(const CString* pstrSecret) { m_pstrSecret = pstrSecret; }

    void Write(const char* pszKind, const char* pszText, LogTextSource source = kOwnText);
    // The call's last line: its result and, after a failure, the reason's code.
    void WriteResult(int nResult, unsigned long dwCode);

    // One "name=value" line of the call's arguments, built piece by piece.
    class CArguments;

private:
    friend class CArguments;
    COperationLog(const COperationLog&) = delete;
    COperationLog& operator=(const COperationLog&) = delete;

    void WriteLine(const char* pszKind, const char* pszText, unsigned nLength, LogTextSource source);
    bool AppendToFile(char* pUtf8, unsigned nBytes);  // pUtf8: 3 bytes free in front

    wchar_t m_wszPath[520];  // as UTF-16: any path the user can name, whatever the code page
    const char* m_pszExport;
    const CString* m_pstrSecret;
    bool m_bUnusable;  // the file could not be opened: not tried again in this call
};

// A call's arguments in one line: Add each argument, then Write.
class COperationLog::CArguments
{
public:
    explicit CArguments(COperationLog& log);
    void Add(const char* pszName, const char* pszValue, bool bSecret = false);
    void AddNumber(const char* pszName, long nValue);
    void Write();

private:
    void Put(const char* psz, unsigned nLength, bool bMask);
    void PutName(const char* pszName);  // " name", the separating blank after the first

    COperationLog& m_log;
    char m_achText[2048];
    unsigned m_nLength;
};

// The call's log, for the callbacks the tools library calls during it (null: none).
extern COperationLog* g_pOperationLog;
