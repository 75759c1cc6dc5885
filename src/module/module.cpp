// QANTREL.DLL: the application object, the compiled-in settings and the per-call state.
#include <windows.h>

#include "module.h"
#include "platform/afxlite.h"

class CModuleApp : public CWinApp
{
public:
    CModuleApp() : CWinApp(nullptr) {}
};

// Built at load in this order, destroyed at unload in reverse.
CModuleApp theApp;
const CString g_strEnginePath("C:\\Sybase\\SQL Anywhere 5.0\\win32\\dbeng50.exe");
const CString g_strToolsDll("DBTL50T.DLL");

int g_bInteractive = 0;
int g_bSucceeded = 0;
CProgressDlg* g_pProgressDlg = nullptr;

// Runs under the loader lock: nothing here loads a library, makes a window or a thread.
extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID)
{
    switch (dwReason) {
    case DLL_PROCESS_ATTACH:
        DisableThreadLibraryCalls(hInstance);
        return theApp.InitInstance();
    case DLL_PROCESS_DETACH:
        theApp.ExitInstance();
        break;
    }
    return TRUE;
}
