// ---- DBTVER: the version of the database tools library, or 0 ----
// Runs no frame: no window, no callbacks, and none of the per-call state is touched.
#include "qantrel.h"
#include "module/module.h"
#include "tools/records.h"
#include "tools/toolslib.h"
#include "ui/messages.h"

extern "C" int __stdcall DBTVER(int nInteractive)
{
    const bool bInteractive = nInteractive == 1;
    CToolsLibrary library;
    if (!library.Load(g_strToolsDll)) {
        ShowError(bInteractive, LoadFailedMessage(g_strToolsDll));
        return 0;
    }
    const char* const apszNames[] = { "DBToolsVersion" };
    FARPROC pfn = nullptr;
    if (const char* pszMissing = library.Resolve(apszNames, &pfn, 1)) {
        ShowError(bInteractive, MissingEntryMessage(pszMissing));
        return 0;
    }
    return reinterpret_cast<ToolsVersionEntryPoint>(reinterpret_cast<void*>(pfn))();
}
