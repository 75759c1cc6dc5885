#include "module/oplog.h"

#include <string.h>

#include "platform/longpath.h"
#include "platform/masking.h"
#include "platform/texts.h"

COperationLog* g_pOperationLog = nullptr;

namespace {

const unsigned kMaxLogText = 2048;  // bytes of one event's text in its code page; the rest is cut
const unsigned kCutMark = sizeof kLogCutMark - 1;
const unsigned kMaxTextChars = kMaxLogText + kCutMark;
const unsigned kMaxPrefix = 160;    // time, process, thread, export, kind and their tabs
// UTF-8 takes at most 3 bytes for a UTF-16 unit, and a doubled quote 2 for its 1.
const unsigned kMaxLineBytes = 3 + kMaxPrefix + 2 + 3 * kMaxTextChars + 2;
const UINT kOwnCodePage = 936;
const DWORD kMaxWaitMs = 1000;      // the longest a line waits for a file another program holds
const DWORD kPollMs = 1;
const wchar_t kLogVariable[] = L"QANTREL_LOG";

UINT CodePageOf(LogTextSource source) { return source == kOwnText ? kOwnCodePage : CP_ACP; }

// ---- Characters of a code page ----

// No double-byte code page of Windows has a trail byte below 0x40, nor 0x7F or 0xFF.
bool IsTrailByte(unsigned char by) { return by >= 0x40 && by != 0x7F && by != 0xFF; }

// UTF-8 (code page 65001, Windows' "use Unicode UTF-8" option) has sequences of up to four
// bytes, which the double-byte test knows nothing of.
bool IsUtf8(UINT nCodePage) { return nCodePage == CP_UTF8 || (nCodePage == CP_ACP && GetACP() == CP_UTF8); }

bool IsContinuation(unsigned char by) { return (by & 0xC0) == 0x80; }

// The bytes a UTF-8 sequence that starts with by needs (1 for a byte that starts none).
unsigned Utf8Needed(unsigned char by)
{
    return by >= 0xC2 && by <= 0xDF ? 2 : by >= 0xE0 && by <= 0xEF ? 3 : by >= 0xF0 && by <= 0xF4 ? 4 : 1;
}

unsigned Utf8Length(const char* p, unsigned i, unsigned n)
{
    const unsigned nNeeded = Utf8Needed(static_cast<unsigned char>(p[i]));
    for (unsigned k = 1; k < nNeeded; ++k)
        if (i + k >= n || !IsContinuation(static_cast<unsigned char>(p[i + k])))
            return 1;
    return nNeeded;
}

unsigned CharLength(const char* p, unsigned i, unsigned n, UINT nCodePage)
{
    if (IsUtf8(nCodePage))
        return Utf8Length(p, i, n);
    const bool bLead = IsDBCSLeadByteEx(nCodePage, static_cast<unsigned char>(p[i])) != FALSE;
    return bLead && i + 1 < n && IsTrailByte(static_cast<unsigned char>(p[i + 1])) ? 2 : 1;
}

// The bytes of whole characters within nMax bytes of the text.
unsigned WholeCharsWithin(const char* p, unsigned n, unsigned nMax, UINT nCodePage)
{
    unsigned i = 0;
    while (i < n) {
        const unsigned nChar = CharLength(p, i, n, nCodePage);
        if (i + nChar > nMax)
            break;
        i += nChar;
    }
    return i;
}

// The character at i is a whole one's beginning that the end of the text cut short.
bool IsCutShort(const char* p, unsigned i, unsigned n, UINT nCodePage)
{
    if (!IsUtf8(nCodePage))
        return i + 1 == n;
    const unsigned nNeeded = Utf8Needed(static_cast<unsigned char>(p[i]));
    if (nNeeded == 1 || i + nNeeded <= n)
        return false;
    for (unsigned k = i + 1; k < n; ++k)
        if (!IsContinuation(static_cast<unsigned char>(p[k])))
            return false;
    return true;
}

// A byte that starts a character it does not complete: a converter would take the next
// bytes with it, a quote or a blank included.
bool IsBrokenStart(const char* p, unsigned i, unsigned nChar, UINT nCodePage)
{
    const unsigned char by = static_cast<unsigned char>(p[i]);
    if (nChar != 1)
        return false;
    return IsUtf8(nCodePage) ? by >= 0x80 : IsDBCSLeadByteEx(nCodePage, by) != FALSE;
}

// A broken character becomes '?', or at a cut, where its end was cut off, is left out.
unsigned MendCharacters(char* p, unsigned n, UINT nCodePage, bool bCut)
{
    unsigned i = 0;
    while (i < n) {
        const unsigned nChar = CharLength(p, i, n, nCodePage);
        if (IsBrokenStart(p, i, nChar, nCodePage)) {
            if (bCut && IsCutShort(p, i, n, nCodePage))
                return i;
            p[i] = '?';
        }
        i += nChar;
    }
    return n;
}

// ---- The text field ----

// C0 and C1 controls, DEL, and the Unicode line and paragraph separators: anything a
// reader might take for the end of a line.
bool IsControl(WCHAR wch)
{
    return wch < 0x20 || (wch >= 0x7F && wch <= 0x9F) || wch == 0x2028 || wch == 0x2029;
}

// A reader takes a field for a quoted one when it starts with a quote, some after blanks.
bool ReadsAsQuoted(const WCHAR* pwch, unsigned n)
{
    unsigned i = 0;
    while (i < n && pwch[i] == L' ')
        ++i;
    return i < n && pwch[i] == L'"';
}

// Encloses the n bytes at p + 1 in quotes, each of their own doubled; p has the room.
unsigned EncloseInQuotes(char* p, unsigned n)
{
    unsigned nQuotes = 0;
    for (unsigned i = 1; i <= n; ++i)
        nQuotes += p[i] == '"';
    const unsigned nOut = n + nQuotes + 2;
    unsigned j = nOut - 1;
    p[j] = '"';
    for (unsigned i = n; i >= 1; --i) {
        p[--j] = p[i];
        if (p[i] == '"')
            p[--j] = '"';
    }
    p[0] = '"';
    return nOut;
}

// The text in UTF-8 at pDest: controls as spaces, the cut mark after a cut, quoted if a
// reader would take it for a quoted field. Returns the bytes written.
unsigned TextField(char* pDest, unsigned nRoom, const char* pText, unsigned nText, UINT nCodePage,
                   bool bCut)
{
    WCHAR awchText[kMaxTextChars];
    int nWide = nText ? MultiByteToWideChar(nCodePage, 0, pText, static_cast<int>(nText), awchText,
                                            kMaxLogText)
                      : 0;
    for (int i = 0; i < nWide; ++i)
        if (IsControl(awchText[i]))
            awchText[i] = L' ';
    if (bCut)
        for (unsigned i = 0; i < kCutMark; ++i)
            awchText[nWide++] = static_cast<WCHAR>(kLogCutMark[i]);
    if (nWide == 0)
        return 0;
    const bool bQuote = ReadsAsQuoted(awchText, static_cast<unsigned>(nWide));
    const unsigned nSkip = bQuote ? 1 : 0;
    const int nUtf8 = WideCharToMultiByte(CP_UTF8, 0, awchText, nWide, pDest + nSkip,
                                          static_cast<int>(nRoom - 2 * nSkip), nullptr, nullptr);
    if (nUtf8 <= 0)
        return 0;
    return bQuote ? EncloseInQuotes(pDest, static_cast<unsigned>(nUtf8)) : static_cast<unsigned>(nUtf8);
}

}  // namespace

COperationLog::COperationLog(const char* pszExport)
    : m_bOn(CEnvironmentPath::IsSet(kLogVariable)), m_pszExport(pszExport), m_pstrSecret(nullptr),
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
        nKept = CopyMasked(achText, kMaxLogText, pText, nText, m_pstrSecret, &bCut);
    } else {
        nKept = nText < kMaxLogText ? nText : kMaxLogText;
        memcpy(achText, pText, nKept);
        bCut = nKept < nText;
    }
    nKept = MendCharacters(achText, nKept, nCodePage, bCut);

    SYSTEMTIME now;
    GetLocalTime(&now);
    char achLine[kMaxLineBytes];
    char* const pLine = achLine + 3;  // room for the byte order mark of an empty file
    unsigned nLine = static_cast<unsigned>(
        wsprintfA(pLine, "%04u-%02u-%02u %02u:%02u:%02u.%03u\t%lu\t%lu\t%s\t%s\t", now.wYear, now.wMonth,
                  now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds, GetCurrentProcessId(),
                  GetCurrentThreadId(), m_pszExport, pszKind));
    nLine += TextField(pLine + nLine, sizeof achLine - 3 - nLine - 2, achText, nKept, nCodePage, bCut);
    pLine[nLine++] = '\r';
    pLine[nLine++] = '\n';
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
    lockAt.OffsetHigh = 0x7FFFFFFF;
    if (WaitForLock(lockAt, wait)) {
        const char* pWrite = pLine + 3;
        LARGE_INTEGER size;
        if (m_bFirstWrite && GetFileSizeEx(m_hFile, &size) && size.QuadPart == 0) {
            pLine[0] = '\xEF', pLine[1] = '\xBB', pLine[2] = '\xBF';
            pWrite = pLine;
            nBytes += 3;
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
    while (!LockFileEx(m_hFile, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &lockAt)) {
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

COperationLog::CArguments::Argument* COperationLog::CArguments::Next(const char* pszName)
{
    if (!m_log.IsOn() || m_nArgs == kMaxArguments)
        return nullptr;
    Argument& arg = m_aArgs[m_nArgs++];
    arg.pszName = pszName;
    arg.pValue = arg.achShort;
    arg.bQuoted = false;
    return &arg;
}

void COperationLog::CArguments::Add(const char* pszName, const char* pszValue, bool bSecret)
{
    Argument* pArg = Next(pszName);
    if (!pArg)
        return;
    if (bSecret) {
        pArg->nValue = static_cast<unsigned>(wsprintfA(pArg->achShort, "***"));
        return;
    }
    pArg->pValue = pszValue ? pszValue : "";
    pArg->nValue = static_cast<unsigned>(strlen(pArg->pValue));
    pArg->bQuoted = true;
}

void COperationLog::CArguments::AddNumber(const char* pszName, long nValue)
{
    if (Argument* pArg = Next(pszName))
        pArg->nValue = static_cast<unsigned>(wsprintfA(pArg->achShort, "%ld", nValue));
}

// The line's length when no text value is longer than nValueLimit bytes, its mark included.
unsigned COperationLog::CArguments::LineLength(unsigned nValueLimit) const
{
    unsigned nLength = 0;
    for (int i = 0; i < m_nArgs; ++i) {
        const Argument& arg = m_aArgs[i];
        nLength += (i ? 1 : 0) + static_cast<unsigned>(strlen(arg.pszName)) + 1;
        if (arg.bQuoted)
            nLength += 2 + (arg.nValue < nValueLimit ? arg.nValue : nValueLimit);
        else
            nLength += arg.nValue;
    }
    return nLength;
}

// The longest a text value may be so that the line fits: the longest values are cut alike,
// just enough.
unsigned COperationLog::CArguments::ValueLimit() const
{
    unsigned nLow = kCutMark + 1, nHigh = kMaxLogText;
    if (LineLength(nHigh) <= kMaxLogText)
        return nHigh;
    while (nLow < nHigh) {
        const unsigned nMid = (nLow + nHigh + 1) / 2;
        if (LineLength(nMid) <= kMaxLogText)
            nLow = nMid;
        else
            nHigh = nMid - 1;
    }
    return nLow;
}

void COperationLog::CArguments::Write()
{
    if (!m_log.IsOn())
        return;
    const unsigned nLimit = ValueLimit();
    char achText[kMaxLogText + 64];
    unsigned n = 0;
    const auto put = [&](const char* p, unsigned nBytes) {
        memcpy(achText + n, p, nBytes);
        n += nBytes;
    };
    for (int i = 0; i < m_nArgs; ++i) {
        const Argument& arg = m_aArgs[i];
        if (i)
            put(" ", 1);
        put(arg.pszName, static_cast<unsigned>(strlen(arg.pszName)));
        put(arg.bQuoted ? "=\"" : "=", arg.bQuoted ? 2 : 1);
        if (arg.nValue <= nLimit) {
            put(arg.pValue, arg.nValue);
        } else {
            put(arg.pValue, WholeCharsWithin(arg.pValue, arg.nValue, nLimit - kCutMark, CP_ACP));
            put(kLogCutMark, kCutMark);
        }
        if (arg.bQuoted)
            put("\"", 1);
    }
    m_log.WriteLine("call", achText, n, CP_ACP, false);
}
