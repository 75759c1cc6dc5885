// The thin Windows layer in place of MFC: an application object and a modeless dialog
// built from a template in this module's resources, with one-way data exchange.
#pragma once

#include <windows.h>
#include "cstring.h"

// This module's own instance, for its resources; never the host's GetModuleHandle(NULL).
HINSTANCE AfxGetResourceHandle();

class CWinApp
{
public:
    explicit CWinApp(const char* pszAppName = nullptr);
    virtual ~CWinApp();
    virtual BOOL InitInstance() { return TRUE; }
    virtual int ExitInstance() { return 0; }

    const char* m_pszAppName;
};

// Controls are filled from members only (bSaveAndValidate FALSE); nothing is read back.
struct CDataExchange
{
    HWND m_hWnd;
    BOOL m_bSaveAndValidate;
};

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);
void DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars);

class CDialog
{
public:
    CDialog(UINT nIDTemplate, HWND hParent);
    virtual ~CDialog();

    BOOL Create();  // modeless, hidden unless the template says WS_VISIBLE
    BOOL DestroyWindow();
    BOOL ShowWindow(int nCmdShow) { return ::ShowWindow(m_hWnd, nCmdShow); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    void SetWindowText(const char* psz) { ::SetWindowTextA(m_hWnd, psz); }
    BOOL UpdateData(BOOL bSaveAndValidate);
    HWND GetSafeHwnd() const { return m_hWnd; }
    void CenterWindow();  // on the work area of the primary monitor

protected:
    virtual BOOL OnInitDialog() { return TRUE; }
    virtual void DoDataExchange(CDataExchange*) {}
    virtual void OnOK() { DestroyWindow(); }
    virtual void OnCancel() { DestroyWindow(); }

private:
    static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    CDialog(const CDialog&) = delete;
    CDialog& operator=(const CDialog&) = delete;

    UINT m_nIDTemplate;
    HWND m_hParent;
    HWND m_hWnd;
};
