/*
 * Claims and gives back the right to be the one framed call, and opens and closes its progress
 * window; either release does nothing when repeated.
 */
#include "operations/callguards.h"

#include "module/module.h"
#include "ui/progressdlg.h"

namespace {

volatile LONG s_nCallInProgress = 0;

}  // namespace

CCallGuard::CCallGuard() : m_bOwner(InterlockedCompareExchange(&s_nCallInProgress, 1, 0) == 0) {}

void CCallGuard::Release()
{
    // Only the owner resets the flag, else a refused call's guard would free it under the running
    // call.
    if (m_bOwner)
        InterlockedExchange(&s_nCallInProgress, 0);
    m_bOwner = false;
}

CProgressScope::OpenFailure CProgressScope::Open()
{
    m_pDlg = new CProgressDlg(nullptr);
    if (!m_pDlg)
        return kNotAllocated;
    if (!m_pDlg->Create()) {
        // Read before the delete, which could change the thread's last error.
        m_dwCreateError = GetLastError();
        delete m_pDlg;
        m_pDlg = nullptr;
        return kNotCreated;
    }
    g_pProgressDlg = m_pDlg;
    return kOpened;
}

void CProgressScope::Close()
{
    if (!m_pDlg)
        return;
    if (g_pProgressDlg == m_pDlg)
        g_pProgressDlg = nullptr;
    m_pDlg->DestroyWindow();
    delete m_pDlg;
    m_pDlg = nullptr;
}
