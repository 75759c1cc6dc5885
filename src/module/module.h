// The module's settings and the state of the one call in progress, shared by the
// exports and the callbacks the tools library calls during that call.
#pragma once

#include "platform/cstring.h"

class CProgressDlg;

extern const CString g_strEnginePath;  // engine start line used when none is given
extern const CString g_strToolsDll;    // file name of the database tools library

extern int g_bInteractive;             // the call may show boxes and progress text
extern int g_bSucceeded;               // no callback has reported a failure in this run
extern CProgressDlg* g_pProgressDlg;   // the progress window of the call in progress
