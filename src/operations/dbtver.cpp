// ---- DBTVER: the version of the database tools library, or 0 ----
// Runs no frame: no window, no callbacks, and none of the per-call state is touched.
#include "qantrel.h"
#include "module/module.h"
#include "module/oplog.h"
#include "platform/unwind.h"
#include "tools/records.h"
#include "tools/toolslib.h"
#include "operations/report.h"
#include "ui/messages.h"

namespace {

// An exception through the call still frees the library on its way to the host.
void FreeOnUnwind(void* pLibrary, unsigned long)
{
    static_cast<CToolsLibrary*>(pLibrary)->Free();
}

}  // namespace

extern "C" int __stdcall DBTVER(int nInteractive)
{
    const bool bInteractive = nInteractive == 1;
    CToolsLibrary library;
    CUnwindRelease unwind(FreeOnUnwind, &library);
    COperationLog log("DBTVER");
    if (log.IsOn()) {
        COperationLog::CArguments line(log);
        line.AddNumber("nInteractive", bInteractive ? 1 : 0);
        line.Write();
    }
    if (!library.Load(g_strToolsDll, log)) {
        Report(log, bInteractive, "failed", LoadFailedMessage(g_strToolsDll), kTitleError, kStyleError);
        return log.WriteResult(0);
    }
    const char* const apszNames[] = { "DBToolsVersion" };
    FARPROC pfn = nullptr;
    if (const char* pszMissing = library.Resolve(apszNames, &pfn, 1)) {
        Report(log, bInteractive, "failed", MissingEntryMessage(pszMissing), kTitleError, kStyleError);
        return log.WriteResult(0);
    }
    const int nVersion = reinterpret_cast<ToolsVersionEntryPoint>(reinterpret_cast<void*>(pfn))();
    LogToolsResult(apszNames[0], nVersion, log);
    library.Free();
    return log.WriteResult(nVersion);
}
