#include "ui/progressdlg.h"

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
    SetWindowText(pszCaption);
    UpdateWindow(GetSafeHwnd());
}

void CProgressDlg::SetText(const char* pszText)
{
    m_strMessage = pszText;
    SetDlgItemTextA(GetSafeHwnd(), IDC_MESSAGE, m_strMessage);
    UpdateWindow(GetSafeHwnd());
}
