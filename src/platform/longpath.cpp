#include "platform/longpath.h"

namespace {

const wchar_t kLongPrefix[] = L"\\\\?\\";
const wchar_t kUncPrefix[] = L"\\\\?\\UNC";  // replaces the first '\' of \\server\share
const DWORD kPrefixChars = 7;

bool StartsWith(const wchar_t* pwsz, const wchar_t* pwszStart)
{
    while (*pwszStart && *pwsz == *pwszStart)
        ++pwsz, ++pwszStart;
    return *pwszStart == L'\0';
}

wchar_t* AllocChars(DWORD nChars)
{
    return static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, nChars * sizeof(wchar_t)));
}

}  // namespace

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
    if (!ReadVariable(pwszVariable)) {
        Clear();
        return;
    }
    if (StartsWith(m_pwsz, kLongPrefix))
        return;
    const DWORD nFull = GetFullPathNameW(m_pwsz, 0, nullptr, nullptr);  // with its terminator
    if (nFull > MAX_PATH) {
        if (!UseLongForm(nFull))
            Clear();
    } else if (m_pBlock && nFull) {
        // A long text for a short path: its full form fits the object.
        const DWORD nWritten = GetFullPathNameW(m_pwsz, MAX_PATH, m_wszShort, nullptr);
        FreeBlock();
        m_pwsz = m_wszShort;
        if (nWritten == 0 || nWritten >= MAX_PATH)
            Clear();
    }
}

CEnvironmentPath::~CEnvironmentPath() { FreeBlock(); }

// The variable's value at m_pwsz: in the object when short, else in a heap block.
bool CEnvironmentPath::ReadVariable(const wchar_t* pwszVariable)
{
    const DWORD n = GetEnvironmentVariableW(pwszVariable, m_wszShort, MAX_PATH);
    if (n > 0 && n < MAX_PATH)
        return true;
    if (n == 0 || n > kMaxChars + 1)
        return false;
    m_pBlock = AllocChars(n);
    if (!m_pBlock)
        return false;
    m_pwsz = m_pBlock;
    const DWORD nRead = GetEnvironmentVariableW(pwszVariable, m_pBlock, n);
    return nRead > 0 && nRead < n;
}

// The full path with the prefix that lifts MAX_PATH, within the system's limit.
bool CEnvironmentPath::UseLongForm(DWORD nFull)
{
    if (nFull - 1 + kPrefixChars > kMaxChars)
        return false;
    wchar_t* pBlock = AllocChars(nFull + kPrefixChars);
    if (!pBlock)
        return false;
    wchar_t* pwszFull = pBlock + kPrefixChars;
    const DWORD nWritten = GetFullPathNameW(m_pwsz, nFull, pwszFull, nullptr);
    if (nWritten == 0 || nWritten >= nFull) {
        HeapFree(GetProcessHeap(), 0, pBlock);
        return false;
    }
    const bool bShare = StartsWith(pwszFull, L"\\\\");
    const wchar_t* pwszPrefix = bShare ? kUncPrefix : kLongPrefix;
    const DWORD nPrefix = bShare ? kPrefixChars : kPrefixChars - 3;
    wchar_t* pwszStart = (bShare ? pwszFull + 1 : pwszFull) - nPrefix;  // a share keeps one '\'
    for (DWORD i = 0; i < nPrefix; ++i)
        pwszStart[i] = pwszPrefix[i];
    FreeBlock();
    m_pBlock = pBlock;
    m_pwsz = pwszStart;
    return true;
}

void CEnvironmentPath::FreeBlock()
{
    if (m_pBlock)
        HeapFree(GetProcessHeap(), 0, m_pBlock);
    m_pBlock = nullptr;
}

void CEnvironmentPath::Clear()
{
    FreeBlock();
    m_wszShort[0] = L'\0';
    m_pwsz = m_wszShort;
}
