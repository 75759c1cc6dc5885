#include "progressdlg.h"

CProgressDlg::CProgressDlg(HWND hParent) : CDialog(IDD, hParent) {}

// The template places the window at 0,0; a progress window belongs in the middle.
BOOL CProgressDlg::OnInitDialog()
{
    CenterWindow();
    return TRUE;
}

void CProgressDlg::SetCaption(const char* pszCaption)
{
    SetWindowText(pszCaption);
    UpdateWindow(GetSafeHwnd());  // no message loop runs during a tools call
}

void CProgressDlg::SetText(const char* pszText)
{
    m_strMessage = pszText;
    UpdateData(FALSE);
    UpdateWindow(GetSafeHwnd());
}

void CProgressDlg::DoDataExchange(CDataExchange* pDX)
{
    DDX_Text(pDX, IDC_MESSAGE, m_strMessage);
    DDV_MaxChars(pDX, m_strMessage, 256);
}
