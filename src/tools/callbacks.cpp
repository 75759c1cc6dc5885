#include "callbacks.h"

#include "module/module.h"
#include "ui/messages.h"
#include "ui/progressdlg.h"

namespace {

// Puts the tools library's question to the user, in silent calls too, with the progress
// window out of the way while the box is open.
bool AskUser(const char* pszText, const char* pszTitle)
{
    CProgressDlg* pDlg = g_pProgressDlg;
    const bool bWasVisible = pDlg && pDlg->IsWindowVisible();
    if (bWasVisible)
        pDlg->ShowWindow(SW_HIDE);
    const bool bYes = ShowMessage(pszText, pszTitle, kStyleQuestion) == IDYES;
    if (bWasVisible && g_pProgressDlg == pDlg) {
        pDlg->ShowWindow(SW_SHOW);
        UpdateWindow(pDlg->GetSafeHwnd());  // no message loop runs to repaint it
    }
    return bYes;
}

short Confirm(const char* pszText, const char* pszTitle)
{
    if (!pszText)
        return 0;
    return AskUser(pszText, pszTitle) ? 1 : 0;
}

}  // namespace

short __stdcall ConfirmBackup(const char* pszText) { return Confirm(pszText, "备份数据库"); }

short __stdcall ConfirmRestore(const char* pszText) { return Confirm(pszText, "恢复数据库文件"); }

short __stdcall ConfirmUnload(const char* pszText) { return Confirm(pszText, "卸载数据"); }

short __stdcall ConfirmTranslate(const char* pszText) { return Confirm(pszText, "转换日志文件"); }

short __stdcall ConfirmErase(const char* pszText)
{
    if (!pszText)
        return 0;
    if (AskUser(pszText, "删除数据库文件"))
        return 1;
    g_bSucceeded = 0;  // a refused erase fails the whole call
    return 0;
}

short __stdcall ShowStatusMessage(const char* pszText)
{
    CProgressDlg* pDlg = g_pProgressDlg;
    if (!pszText || !g_bInteractive || !pDlg)
        return 0;
    if (!pDlg->IsWindowVisible())
        pDlg->ShowWindow(SW_SHOW);
    pDlg->SetText(pszText);
    return 0;
}

short __stdcall ReportError(const char* pszText)
{
    if (!pszText)
        return 0;
    if (g_bInteractive)
        ShowMessage(pszText, kTitleError, kStyleError);
    g_bSucceeded = 0;
    return 0;
}
