// The operation log: when the environment variable QANTREL_LOG names a file, every call
// appends what happened to it, one event a line, in UTF-8. Unattended calls show no box,
// so this is where an operator finds why a nightly job failed.
//
// The line's form (six fields, the quoting, the cut) lives in platform/logline.h.
//
// The password never reaches the file: the password argument is written ***, and in the
// tools library's texts every occurrence of the call's password's bytes and every PWD= or
// PASSWORD= value (in any case, up to the next ';') is written ***.
//
// The log never changes a call: a file that cannot be opened or written is skipped, and a
// file another program holds (open without sharing, or locked) delays the call by about a
// second at most. The file is opened at the call's first line and closed when the call
// ends; each line is appended with one write under a lock, and nothing is allocated (but the
// path, while the file is opened, when it is longer than MAX_PATH).
#pragma once

#include <windows.h>

#include "platform/cstring.h"
#include "platform/logline.h"
#include "platform/unwind.h"

enum LogTextSource {
    kOwnText,      // the module's own texts, code page 936
    kForeignText,  // texts from the tools library, the ANSI code page
};

class COperationLog {
public:
    explicit COperationLog(const char* pszExport);  // reads QANTREL_LOG
    ~COperationLog();                               // closes the file

    bool IsOn() const { return m_bOn; }

    void Write(const char* pszKind, const char* pszText, LogTextSource source = kOwnText);
    // The call's last line: its result and, after a failure, the reason's code.
    void WriteResult(int nResult, unsigned long dwCode);

    // One "name=value" line of the call's arguments, built argument by argument.
    class CArguments;

private:
    friend class CArguments;
    COperationLog(const COperationLog&) = delete;
    COperationLog& operator=(const COperationLog&) = delete;

    void WriteLine(const char* pszKind, const char* pText, unsigned nText, UINT nCodePage,
                   bool bMask);
    // How long one line has waited for a file another program holds.
    struct LineWait {
        bool bStarted = false;
        DWORD dwStart = 0;
    };

    void Append(char* pLine, unsigned nBytes);  // pLine: room for the byte order mark in front
    bool OpenFile(LineWait& wait);
    bool WaitForLock(OVERLAPPED& lockAt, LineWait& wait);
    bool MayWait(LineWait& wait);
    void CloseFile();
    static void CloseOnUnwind(void* pLog, unsigned long dwExceptionCode);

    bool m_bOn;  // QANTREL_LOG names a file: in UTF-16, any path up to the system's limit
    const char* m_pszExport;
    HANDLE m_hFile;           // open from the call's first line to its end
    bool m_bUnusable;         // the file cannot be opened: not tried again in this call
    bool m_bFirstWrite;       // an empty file gets its byte order mark with the first line
    bool m_bWaitSpent;        // a line was skipped after its wait: later lines do not wait
    bool m_bReleased;         // unwound: each further line opens and closes the file itself
    CUnwindRelease m_unwind;  // closes the file when a host's handler unwinds through the call
};

// A call's arguments in one line: Add each argument, then Write. Every argument is kept: when
// the line would be too long, the longest values are cut alike, each with the cut mark.
class COperationLog::CArguments {
public:
    explicit CArguments(COperationLog& log);
    void Add(const char* pszName, const char* pszValue, bool bSecret = false);
    void AddNumber(const char* pszName, long nValue);
    void Write();

private:
    static const int kMaxArguments = 12;

    LogArgument* Next(const char* pszName);

    COperationLog& m_log;
    LogArgument m_aArgs[kMaxArguments];
    char m_aachShort[kMaxArguments][16];  // the digits or *** of an argument that is no text
    int m_nArgs;
};

// The call's log, for the callbacks the tools library calls during it (null: none).
extern COperationLog* g_pOperationLog;
