#include "module/oplog.h"

#include <string.h>

#include "module/module.h"
#include "platform/longpath.h"
#include "platform/masking.h"
#include "platform/texts.h"

COperationLog* g_pOperationLog = nullptr;

namespace {

const unsigned kMaxLineBytes = kLogByteOrderMarkBytes + LogLineRoom(kMaxLogText);
const UINT kOwnCodePage = 936;
const DWORD kMaxWaitMs = 1000;  // the longest a line waits for a file another program holds
const DWORD kPollMs = 1;
const wchar_t kLogVariable[] = L"QANTREL_LOG";

UINT CodePageOf(LogTextSource source) { return source == kOwnText ? kOwnCodePage : CP_ACP; }

// ---- Characters and the text field ----

const unsigned char kOwnLeadBytes[] = { 0x81, 0xFE };
const CCodePage s_ownCodePage(kOwnLeadBytes, sizeof kOwnLeadBytes);

// The code page's characters, for mending a text cut to size. UTF-8 (code page 65001,
// Windows' "use Unicode UTF-8" option) has sequences of up to four bytes, which the lead
// bytes know nothing of.
LogCharset CharsetOf(UINT nCodePage)
{
    if (nCodePage == kOwnCodePage)
        return { s_ownCodePage, false };
    return { HostCodePage(), GetACP() == CP_UTF8 };
}

// The line of a text of the code page at pDest, as the log holds it. Returns the bytes written.
unsigned Line(char* pDest, unsigned nRoom, const LogLineHead& head, const char* pText, unsigned nText,
              UINT nCodePage, bool bCut)
{
    WCHAR awchText[kMaxLogText];
    const int nWide = nText ? MultiByteToWideChar(nCodePage, 0, pText, static_cast<int>(nText),
                                                  awchText, kMaxLogText)
                            : 0;
    return FormatLogLine(pDest, nRoom, head, awchText, nWide > 0 ? static_cast<unsigned>(nWide) : 0,
                         bCut);
}

}  // namespace

COperationLog::COperationLog(const char* pszExport)
    : m_bOn(CEnvironmentPath::IsSet(kLogVariable)), m_pszExport(pszExport),
      m_hFile(INVALID_HANDLE_VALUE), m_bUnusable(false), m_bFirstWrite(true), m_bWaitSpent(false),
      m_bReleased(false), m_unwind(CloseOnUnwind, this)
{
}

COperationLog::~COperationLog() { CloseFile(); }

void COperationLog::WriteResult(int nResult, unsigned long dwCode)
{
    if (!IsOn())
        return;
    char achValue[48];
    if (dwCode)
        wsprintfA(achValue, kLogResultWithCode, nResult, dwCode);
    else
        wsprintfA(achValue, "%d", nResult);
    Write("result", achValue);
}

void COperationLog::Write(const char* pszKind, const char* pszText, LogTextSource source)
{
    if (!pszText)
        pszText = "";
    WriteLine(pszKind, pszText, static_cast<unsigned>(strlen(pszText)), CodePageOf(source),
              source == kForeignText);
}

void COperationLog::WriteLine(const char* pszKind, const char* pText, unsigned nText, UINT nCodePage,
                              bool bMask)
{
    if (!IsOn() || m_bUnusable)
        return;
    char achText[kMaxLogText];
    bool bCut = false;
    unsigned nKept = 0;
    if (bMask) {
        nKept = CopyMasked(achText, kMaxLogText, pText, nText, g_pstrPassword, &bCut);
    } else {
        nKept = nText < kMaxLogText ? nText : kMaxLogText;
        memcpy(achText, pText, nKept);
        bCut = nKept < nText;
    }
    nKept = MendCharacters(achText, nKept, CharsetOf(nCodePage), bCut);

    SYSTEMTIME now;
    GetLocalTime(&now);
    const LogLineHead head = { { now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond,
                                 now.wMilliseconds },
                               GetCurrentProcessId(),
                               GetCurrentThreadId(),
                               m_pszExport,
                               pszKind };
    char achLine[kMaxLineBytes];  // room in front for the byte order mark of an empty file
    const unsigned nLine = Line(achLine + kLogByteOrderMarkBytes,
                                sizeof achLine - kLogByteOrderMarkBytes, head, achText, nKept,
                                nCodePage, bCut);
    Append(achLine, nLine);
}

// ---- The file ----
// Opened for appending at the call's first line, with all sharing, so that other threads,
// programs and readers keep their access; closed at the call's end. Each line is written
// with one write while the call holds a lock on a byte far past any real end of file:
// appends of other writers never interleave, whatever the file system does with appends.

void COperationLog::Append(char* pLine, unsigned nBytes)
{
    LineWait wait;
    if (m_hFile == INVALID_HANDLE_VALUE && !OpenFile(wait))
        return;
    OVERLAPPED lockAt = {};
    lockAt.Offset = kLogLockOffsetLow;
    lockAt.OffsetHigh = kLogLockOffsetHigh;
    if (WaitForLock(lockAt, wait)) {
        const char* pWrite = pLine + kLogByteOrderMarkBytes;
        LARGE_INTEGER size;
        if (m_bFirstWrite && GetFileSizeEx(m_hFile, &size) && size.QuadPart == 0) {
            memcpy(pLine, kLogByteOrderMark, kLogByteOrderMarkBytes);
            pWrite = pLine;
            nBytes += kLogByteOrderMarkBytes;
        }
        m_bFirstWrite = false;
        DWORD dwWritten = 0;
        WriteFile(m_hFile, pWrite, nBytes, &dwWritten, nullptr);
        UnlockFileEx(m_hFile, 0, 1, 0, &lockAt);
    }
    if (m_bReleased)
        CloseFile();
}

// A file marked read-only is left alone: Wine opens it for writing all the same when the
// user may write it.
bool COperationLog::OpenFile(LineWait& wait)
{
    const CEnvironmentPath path(kLogVariable);  // read here: a long one is held for the open only
    if (path.IsEmpty()) {
        m_bUnusable = true;
        return false;
    }
    const DWORD dwAttributes = GetFileAttributesW(path);
    if (dwAttributes != INVALID_FILE_ATTRIBUTES &&
        (dwAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY))) {
        m_bUnusable = true;
        return false;
    }
    const DWORD dwAccess = FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES;
    const DWORD dwShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    for (;;) {
        m_hFile = CreateFileW(path, dwAccess, dwShare, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
        if (m_hFile != INVALID_HANDLE_VALUE)
            return true;
        if (GetLastError() != ERROR_SHARING_VIOLATION) {
            m_bUnusable = true;
            return false;
        }
        if (!MayWait(wait))
            return false;  // this line is skipped; a later one tries again
    }
}

bool COperationLog::WaitForLock(OVERLAPPED& lockAt, LineWait& wait)
{
    while (
        !LockFileEx(m_hFile, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &lockAt)) {
        if (GetLastError() != ERROR_LOCK_VIOLATION || !MayWait(wait))
            return false;
    }
    return true;
}

// One short wait for a file another program holds. A line waits about a second at most;
// once one has been skipped, the call's later lines try once each and do not wait, so that
// a file held for minutes delays the call by a second, not a second a line.
bool COperationLog::MayWait(LineWait& wait)
{
    if (m_bWaitSpent)
        return false;
    if (!wait.bStarted) {
        wait.bStarted = true;
        wait.dwStart = GetTickCount();
    }
    if (GetTickCount() - wait.dwStart >= kMaxWaitMs) {
        m_bWaitSpent = true;
        return false;
    }
    Sleep(kPollMs);
    return true;
}

void COperationLog::CloseFile()
{
    if (m_hFile != INVALID_HANDLE_VALUE)
        CloseHandle(m_hFile);
    m_hFile = INVALID_HANDLE_VALUE;
}

// A host's handler skips the call's own end: the file is closed here, and a line the call's
// release still writes opens and closes it for itself.
void COperationLog::CloseOnUnwind(void* pLog, unsigned long)
{
    COperationLog& log = *static_cast<COperationLog*>(pLog);
    log.CloseFile();
    log.m_bReleased = true;
}

// ---- The arguments line ----

COperationLog::CArguments::CArguments(COperationLog& log) : m_log(log), m_nArgs(0) {}

LogArgument* COperationLog::CArguments::Next(const char* pszName)
{
    if (!m_log.IsOn() || m_nArgs == kMaxArguments)
        return nullptr;
    LogArgument& arg = m_aArgs[m_nArgs];
    arg.pszName = pszName;
    arg.pValue = m_aachShort[m_nArgs++];
    arg.bQuoted = false;
    return &arg;
}

void COperationLog::CArguments::Add(const char* pszName, const char* pszValue, bool bSecret)
{
    LogArgument* pArg = Next(pszName);
    if (!pArg)
        return;
    if (bSecret) {
        pArg->nValue = static_cast<unsigned>(wsprintfA(m_aachShort[m_nArgs - 1], "***"));
        return;
    }
    pArg->pValue = pszValue ? pszValue : "";
    pArg->nValue = static_cast<unsigned>(strlen(pArg->pValue));
    pArg->bQuoted = true;
}

void COperationLog::CArguments::AddNumber(const char* pszName, long nValue)
{
    if (LogArgument* pArg = Next(pszName))
        pArg->nValue = static_cast<unsigned>(wsprintfA(m_aachShort[m_nArgs - 1], "%ld", nValue));
}

void COperationLog::CArguments::Write()
{
    if (!m_log.IsOn())
        return;
    // A text that holds a PWD= or PASSWORD= value (an engine line's connection parameters)
    // shows it ***, as the tools texts do; so does the call's password within an engine line
    // the caller gave (a start line's -gk or key), never within the module's own default.
    // Elsewhere the password is as given, being also the user's name or a folder's as often
    // as not. The masked copies share one block.
    char achMasked[kMaxLogText];
    unsigned nMasked = 0;
    for (int i = 0; i < m_nArgs; ++i) {
        LogArgument& arg = m_aArgs[i];
        const bool bGivenEngine = lstrcmpA(arg.pszName, "lpszEngine") == 0 &&
                                  !(arg.nValue == static_cast<unsigned>(g_strEnginePath.GetLength()) &&
                                    memcmp(arg.pValue, static_cast<const char*>(g_strEnginePath), arg.nValue) == 0);
        const CString* pstrSecret = bGivenEngine ? g_pstrPassword : nullptr;
        if (!arg.bQuoted || !HoldsMasked(arg.pValue, arg.nValue, pstrSecret))
            continue;
        bool bCut = false;
        char* pDest = achMasked + nMasked;
        arg.nValue = CopyMasked(pDest, sizeof achMasked - nMasked, arg.pValue, arg.nValue, pstrSecret, &bCut);
        arg.pValue = pDest;
        nMasked += arg.nValue;
    }
    char achText[kMaxLogText + 64];
    const unsigned n = ArgumentsLine(achText, sizeof achText, m_aArgs, m_nArgs, CharsetOf(CP_ACP));
    m_log.WriteLine("call", achText, n, CP_ACP, false);
    WipeBytes(achMasked, nMasked);
}
