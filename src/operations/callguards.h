// What a framed call holds for its length, each released by its own object on every path:
// the right to be the one call in progress, and the progress window.
#pragma once

#include <windows.h>

class CProgressDlg;

// One framed call at a time in the process: the per-call state is module-wide.
class CCallGuard {
public:
    CCallGuard();
    ~CCallGuard() { Release(); }
    bool IsOwner() const { return m_bOwner; }
    void Release();

private:
    CCallGuard(const CCallGuard&) = delete;
    CCallGuard& operator=(const CCallGuard&) = delete;

    bool m_bOwner;
};

// The progress window from set-up to tear-down, reached by the callbacks through
// g_pProgressDlg.
class CProgressScope {
public:
    enum OpenFailure { kOpened, kNotAllocated, kNotCreated };

    CProgressScope() : m_pDlg(nullptr), m_dwCreateError(0) {}
    ~CProgressScope() { Close(); }

    OpenFailure Open();
    void Close();
    DWORD CreateError() const { return m_dwCreateError; }  // why the window was not created

private:
    CProgressScope(const CProgressScope&) = delete;
    CProgressScope& operator=(const CProgressScope&) = delete;

    CProgressDlg* m_pDlg;
    DWORD m_dwCreateError;
};
