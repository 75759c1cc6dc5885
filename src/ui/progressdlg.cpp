#include "ui/progressdlg.h"

#include "platform/texts.h"
#include "platform/widetext.h"

CProgressDlg::CProgressDlg(HWND hParent) : CDialog(IDD, hParent) {}

// The template places the window at 0,0; a progress window belongs in the middle.
BOOL CProgressDlg::OnInitDialog()
{
    CenterWindow();
    return TRUE;
}

// No message loop runs during a tools call: each change is painted at once.
void CProgressDlg::SetCaption(const char* pszCaption)
{
    SetWindowText(CWideText(pszCaption, kTextsCodePage));
    UpdateWindow(GetSafeHwnd());
}

void CProgressDlg::SetText(const char* pszToolsText)
{
    SetDlgItemTextW(GetSafeHwnd(), IDC_MESSAGE, CWideText(pszToolsText, CP_ACP));
    UpdateWindow(GetSafeHwnd());
}
