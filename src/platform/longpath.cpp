#include "platform/longpath.h"

namespace {

const wchar_t kLongPrefix[] = L"\\\\?\\";
const wchar_t kUncPrefix[] = L"\\\\?\\UNC";  // replaces the first '\' of \\server\share
const DWORD kLongPrefixChars = 4;
const DWORD kUncPrefixChars = 7;

bool StartsWith(const wchar_t* pwsz, const wchar_t* pwszStart)
{
    while (*pwszStart && *pwsz == *pwszStart)
        ++pwsz, ++pwszStart;
    return *pwszStart == L'\0';
}

DWORD Length(const wchar_t* pwsz)
{
    DWORD n = 0;
    while (pwsz[n])
        ++n;
    return n;
}

void CopyChars(wchar_t* pwszTo, const wchar_t* pwszFrom, DWORD nChars)
{
    for (DWORD i = 0; i < nChars; ++i)
        pwszTo[i] = pwszFrom[i];
}

DWORD TooLong()
{
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return 0;
}

wchar_t* AllocChars(DWORD nChars)
{
    return static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, nChars * sizeof(wchar_t)));
}

void FreeChars(wchar_t* pwsz)
{
    if (pwsz)
        HeapFree(GetProcessHeap(), 0, pwsz);
}

// The full path with the prefix, written behind room for the longer prefix and then moved to
// the start. nFull: the full path's characters with its terminator.
DWORD WriteLongForm(const wchar_t* pwszPath, DWORD nFull, wchar_t* pwszOut, DWORD nRoom)
{
    if (nFull - 1 + kLongPrefixChars > kMaxPathChars)
        return TooLong();
    const DWORD nNeeded = nFull + kUncPrefixChars;
    if (nRoom < nNeeded)
        return nNeeded;
    wchar_t* const pwszFull = pwszOut + kUncPrefixChars;
    const DWORD nWritten = GetFullPathNameW(pwszPath, nFull, pwszFull, nullptr);
    if (nWritten == 0 || nWritten >= nFull)
        return 0;  // the current folder changed in between
    const bool bShare = StartsWith(pwszFull, L"\\\\");
    const wchar_t* const pwszRest = bShare ? pwszFull + 1 : pwszFull;  // a share keeps one '\'
    const DWORD nRest = bShare ? nWritten - 1 : nWritten;
    const DWORD nPrefix = bShare ? kUncPrefixChars : kLongPrefixChars;
    if (nPrefix + nRest > kMaxPathChars)
        return TooLong();
    CopyChars(pwszOut, bShare ? kUncPrefix : kLongPrefix, nPrefix);
    CopyChars(pwszOut + nPrefix, pwszRest, nRest + 1);  // forward: the rest lies behind its place
    return nPrefix + nRest;
}

// The variable's value: in pwszShort (room for MAX_PATH characters) when it fits, else in a
// heap block left at *ppBlock; null when it is not set or longer than the system opens.
const wchar_t* ReadVariable(const wchar_t* pwszVariable, wchar_t* pwszShort, wchar_t** ppBlock)
{
    const DWORD n = GetEnvironmentVariableW(pwszVariable, pwszShort, MAX_PATH);
    if (n > 0 && n < MAX_PATH)
        return pwszShort;
    if (n == 0 || n > kMaxPathChars + 1 || (*ppBlock = AllocChars(n)) == nullptr)
        return nullptr;
    const DWORD nRead = GetEnvironmentVariableW(pwszVariable, *ppBlock, n);
    return nRead > 0 && nRead < n ? *ppBlock : nullptr;
}

}  // namespace

DWORD PathToOpen(const wchar_t* pwszPath, wchar_t* pwszOut, DWORD nRoom)
{
    const DWORD nGiven = Length(pwszPath) + 1;  // characters with the terminator, as nFull
    if (!StartsWith(pwszPath, kLongPrefix)) {
        const DWORD nFull = GetFullPathNameW(pwszPath, 0, nullptr, nullptr);
        if (nFull == 0)
            return 0;
        if ((nFull > nGiven ? nFull : nGiven) > MAX_PATH)
            return WriteLongForm(pwszPath, nFull, pwszOut, nRoom);
    }
    if (nGiven - 1 > kMaxPathChars)
        return TooLong();
    if (nRoom < nGiven)
        return nGiven;
    CopyChars(pwszOut, pwszPath, nGiven);
    return nGiven - 1;
}

bool CEnvironmentPath::IsSet(const wchar_t* pwszVariable)
{
    wchar_t awch[2];
    const DWORD n = GetEnvironmentVariableW(pwszVariable, awch, 2);
    return n != 0 && n <= kMaxChars + 1;  // when it does not fit, n counts the terminator too
}

CEnvironmentPath::CEnvironmentPath(const wchar_t* pwszVariable)
    : m_pwsz(m_wszShort), m_pBlock(nullptr)
{
    m_wszShort[0] = L'\0';
    wchar_t awchValue[MAX_PATH];
    wchar_t* pValueBlock = nullptr;
    if (const wchar_t* pwszValue = ReadVariable(pwszVariable, awchValue, &pValueBlock))
        UseFormOf(pwszValue);
    FreeChars(pValueBlock);
}

CEnvironmentPath::~CEnvironmentPath() { FreeChars(m_pBlock); }

// The form in the object when it fits, else in a heap block.
void CEnvironmentPath::UseFormOf(const wchar_t* pwszValue)
{
    const DWORD nForm = PathToOpen(pwszValue, m_wszShort, MAX_PATH);
    if (nForm > 0 && nForm < MAX_PATH)
        return;
    m_wszShort[0] = L'\0';
    if (nForm == 0 || (m_pBlock = AllocChars(nForm)) == nullptr)
        return;
    const DWORD nLong = PathToOpen(pwszValue, m_pBlock, nForm);
    if (nLong > 0 && nLong < nForm)
        m_pwsz = m_pBlock;
}
