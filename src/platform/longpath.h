// The form in which the wide file functions open a path at any length up to the system's
// limit of 32,767 characters: a short path as given, a long one as its full path with the
// \\?\ prefix (\\?\UNC\ for a share), which lifts MAX_PATH. QANTREL.DLL and qantrel.exe open
// the same log by this one rule; it calls only the system, so qantrel.exe builds it too.
#pragma once

#include <windows.h>

// The longest path the system opens, its prefix included.
inline constexpr DWORD kMaxPathChars = 32767;

// The path as it is opened, at pwszOut with room for nRoom characters. As given: a path with
// the \\?\ prefix, or one that fits MAX_PATH, its terminator included, both as given and as a
// full path. Else the full path with the prefix, at most kMaxPathChars characters.
// Returns the characters written, without the terminator; when the room is short, the room
// needed (more than nRoom - 1); 0 when the path has no such form: GetLastError says why,
// ERROR_FILENAME_EXCED_RANGE when it would be too long.
DWORD PathToOpen(const wchar_t* pwszPath, wchar_t* pwszOut, DWORD nRoom);

// A file's path named by an environment variable, in the form PathToOpen gives. A short path
// is held in the object, a long one on the heap until the object goes.
class CEnvironmentPath {
public:
    static const DWORD kMaxChars = kMaxPathChars;

    explicit CEnvironmentPath(const wchar_t* pwszVariable);
    ~CEnvironmentPath();

    // Set to a value of at most kMaxChars characters (the path may still be bad).
    static bool IsSet(const wchar_t* pwszVariable);

    bool IsEmpty() const { return m_pwsz[0] == L'\0'; }
    operator const wchar_t*() const { return m_pwsz; }

private:
    CEnvironmentPath(const CEnvironmentPath&) = delete;
    CEnvironmentPath& operator=(const CEnvironmentPath&) = delete;

    void UseFormOf(const wchar_t* pwszValue);

    wchar_t m_wszShort[MAX_PATH];
    wchar_t* m_pwsz;    // m_wszShort, a heap block, or L"" for no path
    wchar_t* m_pBlock;  // the heap block m_pwsz points into, if any
};
