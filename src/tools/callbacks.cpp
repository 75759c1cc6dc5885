#include "tools/callbacks.h"

#include "module/module.h"
#include "module/oplog.h"
#include "platform/masking.h"
#include "ui/messages.h"
#include "ui/progressdlg.h"

namespace {

void Log(const char* pszKind, const char* pszText, LogTextSource source = kForeignText)
{
    if (g_pOperationLog)
        g_pOperationLog->Write(pszKind, pszText, source);
}

// A tools text as a person may see it: masked as the log masks it.
int ShowMasked(const char* pszText, const char* pszTitle, UINT uStyle)
{
    return ShowToolsMessage(CMaskedText(pszText, g_pstrPassword), pszTitle, uStyle);
}

// Puts the tools library's question to the user, in silent calls too, with the progress
// window out of the way while the box is open. The question is in the system's ANSI code
// page, its title one of the module's. Returns the button, or 0 with *pdwError when no box
// could open (no desktop, as for a service).
int AskUser(const char* pszText, const char* pszTitle, unsigned long* pdwError)
{
    CProgressDlg* pDlg = g_pProgressDlg;
    const bool bWasVisible = pDlg && pDlg->IsWindowVisible();
    if (bWasVisible)
        pDlg->ShowWindow(SW_HIDE);
    const int nAnswer = ShowMasked(pszText, pszTitle, kStyleQuestion);
    *pdwError = nAnswer ? 0 : GetLastError();
    if (bWasVisible && g_pProgressDlg == pDlg) {
        pDlg->ShowWindow(SW_SHOW);
        UpdateWindow(pDlg->GetSafeHwnd());  // no message loop runs to repaint it
    }
    return nAnswer;
}

// A question nobody could see is a No, and the log says that it was not the user's.
void LogAnswer(int nAnswer, unsigned long dwError)
{
    if (nAnswer) {
        Log("answer", nAnswer == IDYES ? kLogYesByUser : kLogNoByUser, kOwnText);
        return;
    }
    char achText[128];
    wsprintfA(achText, kLogNoBoxOpened, dwError);
    Log("answer", achText, kOwnText);
}

// A No before any error of the run is why the run fails, if it does; after an error, the
// error is.
void NoteAnswer(bool bYes)
{
    if (!bYes && g_bSucceeded)
        g_bDeclined = 1;
}

// The question is logged before it is asked, so that a run waiting for a person shows why.
// QANTREL_CONFIRM answers it at once, without a box and without touching the window.
bool Answer(const char* pszText, const char* pszTitle)
{
    Log("question", pszText);
    const ConfirmSetting setting = g_confirmSetting;
    if (setting != kConfirmAsk) {
        const bool bYes = setting == kConfirmYes;
        Log("answer", bYes ? kLogYesBySetting : kLogNoBySetting, kOwnText);
        NoteAnswer(bYes);
        return bYes;
    }
    unsigned long dwError = 0;
    const int nAnswer = AskUser(pszText, pszTitle, &dwError);
    LogAnswer(nAnswer, dwError);
    const bool bYes = nAnswer == IDYES;
    NoteAnswer(bYes);
    return bYes;
}

short Confirm(const char* pszText, const char* pszTitle)
{
    if (!pszText)
        return 0;
    return Answer(pszText, pszTitle) ? 1 : 0;
}

}  // namespace

short __stdcall ConfirmBackup(const char* pszText) { return Confirm(pszText, kQuestionBackup); }

short __stdcall ConfirmRestore(const char* pszText) { return Confirm(pszText, kQuestionRestore); }

short __stdcall ConfirmUnload(const char* pszText) { return Confirm(pszText, kQuestionUnload); }

short __stdcall ConfirmTranslate(const char* pszText) { return Confirm(pszText, kQuestionTranslate); }

short __stdcall ConfirmErase(const char* pszText)
{
    if (!pszText)
        return 0;
    if (Answer(pszText, kQuestionErase))
        return 1;
    g_bSucceeded = 0;  // a refused erase fails the whole call
    return 0;
}

short __stdcall ShowStatusMessage(const char* pszText)
{
    if (!pszText)
        return 0;
    Log("message", pszText);
    CProgressDlg* pDlg = g_pProgressDlg;
    if (!g_bInteractive || !pDlg)
        return 0;
    if (!pDlg->IsWindowVisible())
        pDlg->ShowWindow(SW_SHOW);
    pDlg->SetText(CMaskedText(pszText, g_pstrPassword));
    return 0;
}

short __stdcall ReportError(const char* pszText)
{
    if (!pszText)
        return 0;
    Log("error", pszText);
    if (g_bInteractive)
        ShowMasked(pszText, kTitleError, kStyleError);
    g_bSucceeded = 0;
    return 0;
}
