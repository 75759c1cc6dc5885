// The thin Windows layer in place of MFC: an application object and a modeless dialog
// built from a template in this module's resources. It holds only what the module calls.
#pragma once

#include <windows.h>
#include "platform/cstring.h"

// This module's own instance, for its resources; never the host's GetModuleHandle(NULL).
HINSTANCE AfxGetResourceHandle();

// The library's application object: set up when the module loads, ended when it unloads.
class CWinApp {
public:
    BOOL InitInstance() { return TRUE; }
    int ExitInstance() { return 0; }
};

class CDialog {
public:
    CDialog(UINT nIDTemplate, HWND hParent);
    virtual ~CDialog();

    BOOL Create();  // modeless and Unicode, hidden unless the template says WS_VISIBLE
    BOOL DestroyWindow();
    BOOL ShowWindow(int nCmdShow) { return ::ShowWindow(m_hWnd, nCmdShow); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    void SetWindowText(const wchar_t* psz) { ::SetWindowTextW(m_hWnd, psz); }
    HWND GetSafeHwnd() const { return m_hWnd; }
    void CenterWindow();  // on the work area of the primary monitor

protected:
    virtual BOOL OnInitDialog() { return TRUE; }

private:
    // The window finds its object once, in WM_INITDIALOG; nothing later needs it, and the
    // default dialog handling leaves a modeless window open on Enter and Escape.
    static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    CDialog(const CDialog&) = delete;
    CDialog& operator=(const CDialog&) = delete;

    UINT m_nIDTemplate;
    HWND m_hParent;
    HWND m_hWnd;
};
