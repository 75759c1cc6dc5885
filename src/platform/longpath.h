// A file's path named by an environment variable, in a form the wide file functions open at
// any length up to the system's limit of 32,767 characters: as given when it is short, else
// as a full path with the \\?\ prefix (\\?\UNC\ for a share), which lifts MAX_PATH. A short
// path is held in the object, a long one on the heap until the object goes.
#pragma once

#include <windows.h>

class CEnvironmentPath {
public:
    static const DWORD kMaxChars = 32767;  // the longest path the system opens, its prefix included

    explicit CEnvironmentPath(const wchar_t* pwszVariable);
    ~CEnvironmentPath();

    // Set to a value of at most kMaxChars characters (the path may still be bad).
    static bool IsSet(const wchar_t* pwszVariable);

    bool IsEmpty() const { return m_pwsz[0] == L'\0'; }
    operator const wchar_t*() const { return m_pwsz; }

private:
    CEnvironmentPath(const CEnvironmentPath&) = delete;
    CEnvironmentPath& operator=(const CEnvironmentPath&) = delete;

    bool ReadVariable(const wchar_t* pwszVariable);
    bool UseLongForm(DWORD nFull);
    void FreeBlock();
    void Clear();  // no path

    wchar_t m_wszShort[MAX_PATH];
    wchar_t* m_pwsz;    // m_wszShort, a heap block, or L"" for no path
    wchar_t* m_pBlock;  // the heap block m_pwsz points into, if any
};
