// The module's settings and the state of the one call in progress, shared by the
// exports and the callbacks the tools library calls during that call.
#pragma once

#include "platform/cstring.h"

class CProgressDlg;

extern const CString g_strEnginePath;  // engine start line used when none is given
extern const CString g_strToolsDll;    // file name of the database tools library

// How the tools library's questions are answered: by the user in a box, or at once by the
// environment variable QANTREL_CONFIRM ("yes" or "no", in any case) for unattended runs.
enum ConfirmSetting { kConfirmAsk, kConfirmYes, kConfirmNo };

extern int g_bInteractive;            // the call may show boxes and progress text
extern int g_bSucceeded;              // no callback has reported a failure in this run
extern CProgressDlg* g_pProgressDlg;  // the progress window of the call in progress
extern ConfirmSetting g_confirmSetting;
extern int g_bDeclined;  // a question was answered No before any error of the run
// The call's password, hidden in each tools text shown (null: none).
extern const CString* g_pstrPassword;

// The per-call state is set in one place and cleared in one place. g_bInteractive and
// g_bSucceeded keep their last values after a call, as callbacks kept by the tools
// library after the call still read them; what belongs to the call itself goes with it.
void BeginCallState(int nInteractive);
void EndCallState();
