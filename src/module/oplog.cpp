#include "module/oplog.h"

#include <windows.h>

#include <string.h>

#include "platform/texts.h"

COperationLog* g_pOperationLog = nullptr;

namespace {

const unsigned kMaxLogText = 2048;  // bytes of one event's text; the rest is cut in the log only
const unsigned kMaxLine = kMaxLogText + 160;
const UINT kOwnCodePage = 936;

UINT CodePageOf(LogTextSource source) { return source == kOwnText ? kOwnCodePage : CP_ACP; }

bool Matches(const char* pSrc, unsigned nLeft, const CString* pstrSecret)
{
    if (!pstrSecret || pstrSecret->IsEmpty())
        return false;
    const unsigned nSecret = static_cast<unsigned>(pstrSecret->GetLength());
    return nSecret <= nLeft && memcmp(pSrc, static_cast<const char*>(*pstrSecret), nSecret) == 0;
}

// Copies whole characters of a text into at most nRoom bytes: the secret becomes ***, a
// control character a space. Returns the bytes written; *pbCut tells whether text was left.
unsigned CopyForLog(char* pDest, unsigned nRoom, const char* pSrc, unsigned nSrc, UINT nCodePage,
                    const CString* pstrSecret, bool* pbCut)
{
    unsigned nOut = 0;
    unsigned i = 0;
    while (i < nSrc) {
        if (Matches(pSrc + i, nSrc - i, pstrSecret)) {
            if (nOut + 3 > nRoom)
                break;
            memcpy(pDest + nOut, "***", 3);
            nOut += 3;
            i += static_cast<unsigned>(pstrSecret->GetLength());
            continue;
        }
        const unsigned char by = static_cast<unsigned char>(pSrc[i]);
        const unsigned nChar = (i + 1 < nSrc && IsDBCSLeadByteEx(nCodePage, by)) ? 2 : 1;
        if (nOut + nChar > nRoom)
            break;
        pDest[nOut] = by < 0x20 ? ' ' : static_cast<char>(by);
        if (nChar == 2)
            pDest[nOut + 1] = pSrc[i + 1];
        nOut += nChar;
        i += nChar;
    }
    *pbCut = i < nSrc;
    return nOut;
}

}  // namespace

COperationLog::COperationLog(const char* pszExport)
    : m_pszExport(pszExport), m_pstrSecret(nullptr), m_bUnusable(false)
{
    const DWORD nChars = sizeof m_wszPath / sizeof m_wszPath[0];
    const DWORD nLength = GetEnvironmentVariableW(L"QANTREL_LOG", m_wszPath, nChars);
    if (nLength == 0 || nLength >= nChars)
        m_wszPath[0] = L'\0';
}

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
    if (!IsOn())
        return;
    char achText[kMaxLogText + sizeof kLogCutMark];
    bool bCut = false;
    const unsigned nSrc = pszText ? static_cast<unsigned>(strlen(pszText)) : 0;
    unsigned nText = CopyForLog(achText, kMaxLogText, pszText ? pszText : "", nSrc,
                                CodePageOf(source), source == kOwnText ? nullptr : m_pstrSecret,
                                &bCut);
    if (bCut) {
        memcpy(achText + nText, kLogCutMark, sizeof kLogCutMark - 1);
        nText += sizeof kLogCutMark - 1;
    }
    WriteLine(pszKind, achText, nText, source);
}

void COperationLog::WriteLine(const char* pszKind, const char* pszText, unsigned nLength,
                              LogTextSource source)
{
    if (!IsOn() || m_bUnusable)
        return;
    SYSTEMTIME now;
    GetLocalTime(&now);
    char achPrefix[160];
    const int nPrefix = wsprintfA(achPrefix, "%04u-%02u-%02u %02u:%02u:%02u.%03u\t%lu\t%lu\t%s\t%s\t",
                                  now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
                                  now.wSecond, now.wMilliseconds, GetCurrentProcessId(),
                                  GetCurrentThreadId(), m_pszExport, pszKind);

    WCHAR awchLine[kMaxLine];
    int nWide = MultiByteToWideChar(CP_ACP, 0, achPrefix, nPrefix, awchLine, kMaxLine);
    if (nLength)
        nWide += MultiByteToWideChar(CodePageOf(source), 0, pszText, static_cast<int>(nLength),
                                     awchLine + nWide, kMaxLine - 2 - nWide);
    awchLine[nWide++] = L'\r';
    awchLine[nWide++] = L'\n';

    // Three bytes in front for the byte order mark of a file this line creates.
    char achUtf8[3 + kMaxLine * 3];
    const int nUtf8 = WideCharToMultiByte(CP_UTF8, 0, awchLine, nWide, achUtf8 + 3,
                                          sizeof achUtf8 - 3, nullptr, nullptr);
    if (nUtf8 > 0 && !AppendToFile(achUtf8, static_cast<unsigned>(nUtf8)))
        m_bUnusable = true;
}

// Opens the file for appending, with sharing, for this one line, and writes the line with
// one write while holding a lock far past any real end of file: appends of other threads
// and processes then never interleave, whatever the file system does with appends. A file
// that does not exist yet is created without write sharing, so that its byte order mark
// and first line land first; other writers retry meanwhile. A file marked read-only is
// left alone.
bool COperationLog::AppendToFile(char* pUtf8, unsigned nBytes)
{
    const DWORD dwAccess = FILE_APPEND_DATA | FILE_READ_DATA;
    const DWORD dwShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    for (int nAttempt = 0; nAttempt < 10; ++nAttempt) {
        const DWORD dwAttributes = GetFileAttributesW(m_wszPath);
        if (dwAttributes != INVALID_FILE_ATTRIBUTES &&
            (dwAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
            return false;
        bool bCreated = false;
        HANDLE hFile = CreateFileW(m_wszPath, dwAccess, dwShare, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        if (hFile == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND) {
            hFile = CreateFileW(m_wszPath, dwAccess, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
            bCreated = hFile != INVALID_HANDLE_VALUE;
        }
        if (hFile == INVALID_HANDLE_VALUE) {
            const DWORD dwError = GetLastError();
            if (dwError != ERROR_SHARING_VIOLATION && dwError != ERROR_FILE_EXISTS)
                return false;
            Sleep(1);
            continue;
        }
        const char* pWrite = pUtf8 + 3;
        DWORD dwBytes = nBytes;
        if (bCreated) {
            pUtf8[0] = '\xEF', pUtf8[1] = '\xBB', pUtf8[2] = '\xBF';
            pWrite = pUtf8;
            dwBytes += 3;
        }
        OVERLAPPED lockAt = {};
        lockAt.OffsetHigh = 0x7FFFFFFF;
        const BOOL bLocked = LockFileEx(hFile, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &lockAt);
        DWORD dwWritten = 0;
        const BOOL bWritten = WriteFile(hFile, pWrite, dwBytes, &dwWritten, nullptr);
        if (bLocked)
            UnlockFileEx(hFile, 0, 1, 0, &lockAt);
        CloseHandle(hFile);
        return bWritten && dwWritten == dwBytes;
    }
    return false;
}

// ---- The arguments line ----

COperationLog::CArguments::CArguments(COperationLog& log) : m_log(log), m_nLength(0) {}

void COperationLog::CArguments::Put(const char* psz, unsigned nLength, bool bMask)
{
    bool bCut = false;
    m_nLength += CopyForLog(m_achText + m_nLength, sizeof m_achText - m_nLength, psz, nLength,
                            CP_ACP, bMask ? m_log.m_pstrSecret : nullptr, &bCut);
}

void COperationLog::CArguments::PutName(const char* pszName)
{
    if (m_nLength)
        Put(" ", 1, false);
    Put(pszName, static_cast<unsigned>(strlen(pszName)), false);
}

void COperationLog::CArguments::Add(const char* pszName, const char* pszValue, bool bSecret)
{
    if (!m_log.IsOn())
        return;
    PutName(pszName);
    if (bSecret) {
        Put("=***", 4, false);
        return;
    }
    Put("=\"", 2, false);
    Put(pszValue, static_cast<unsigned>(strlen(pszValue)), true);
    Put("\"", 1, false);
}

void COperationLog::CArguments::AddNumber(const char* pszName, long nValue)
{
    if (!m_log.IsOn())
        return;
    char achValue[16];
    wsprintfA(achValue, "%ld", nValue);
    PutName(pszName);
    Put("=", 1, false);
    Put(achValue, static_cast<unsigned>(strlen(achValue)), false);
}

void COperationLog::CArguments::Write()
{
    m_log.WriteLine("call", m_achText, m_nLength, kForeignText);
}
