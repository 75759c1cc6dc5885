// The small modeless window that shows an operation's caption and the tools library's
// latest message. It is created hidden and shown by the first message of an interactive call.
#pragma once

#include "platform/mfcshim.h"
#include "ui/resource.h"

class CProgressDlg : public CDialog {
public:
    enum { IDD = IDD_PROGRESS };

    explicit CProgressDlg(HWND hParent = nullptr);

    void SetCaption(const char* pszCaption);  // a caption of the module's (code page 936)
    void SetText(const char* pszToolsText);   // in the system's ANSI code page

protected:
    BOOL OnInitDialog() override;
};
