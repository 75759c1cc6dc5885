// QANTREL.DLL: the application object, the compiled-in settings and the per-call state.
#include <windows.h>

#include "module/module.h"
#include "module/oplog.h"
#include "platform/mfcshim.h"

class CModuleApp : public CWinApp {};

// Built at load in this order, destroyed at unload in reverse.
CModuleApp theApp;
const CString g_strEnginePath("C:\\Sybase\\SQL Anywhere 5.0\\win32\\dbeng50.exe");
const CString g_strToolsDll("DBTL50T.DLL");

int g_bInteractive = 0;
int g_bSucceeded = 0;
CProgressDlg* g_pProgressDlg = nullptr;
ConfirmSetting g_confirmSetting = kConfirmAsk;
int g_bDeclined = 0;
const CString* g_pstrPassword = nullptr;

namespace {

bool IsBlank(char ch) { return ch == ' ' || ch == '\t'; }

// psz, without the blanks around it (easily left in a .bat's "set"), equals pszLower in any case.
bool EqualsIgnoringCase(const char* psz, const char* pszLower)
{
    while (IsBlank(*psz))
        ++psz;
    for (; *psz && *pszLower; ++psz, ++pszLower) {
        const char ch = (*psz >= 'A' && *psz <= 'Z') ? static_cast<char>(*psz - 'A' + 'a') : *psz;
        if (ch != *pszLower)
            return false;
    }
    while (IsBlank(*psz))
        ++psz;
    return *psz == *pszLower;
}

ConfirmSetting ReadConfirmSetting()
{
    char szValue[32];
    const DWORD nLength = GetEnvironmentVariableA("QANTREL_CONFIRM", szValue, sizeof szValue);
    if (nLength == 0 || nLength >= sizeof szValue)
        return kConfirmAsk;
    if (EqualsIgnoringCase(szValue, "yes"))
        return kConfirmYes;
    if (EqualsIgnoringCase(szValue, "no"))
        return kConfirmNo;
    return kConfirmAsk;
}

}  // namespace

void BeginCallState(int nInteractive)
{
    g_bInteractive = nInteractive == 1 ? 1 : 0;
    g_pProgressDlg = nullptr;
    g_pOperationLog = nullptr;
    g_confirmSetting = ReadConfirmSetting();
    g_bDeclined = 0;
    g_pstrPassword = nullptr;
}

void EndCallState()
{
    g_pProgressDlg = nullptr;
    g_pOperationLog = nullptr;
    g_confirmSetting = kConfirmAsk;
    g_pstrPassword = nullptr;
}

// Runs under the loader lock: nothing here loads a library, makes a window or a thread.
extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID)
{
    switch (dwReason) {
    case DLL_PROCESS_ATTACH: DisableThreadLibraryCalls(hInstance); return theApp.InitInstance();
    case DLL_PROCESS_DETACH: theApp.ExitInstance(); break;
    }
    return TRUE;
}
