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
void FreeOnUnwind(void* pLibrary, unsigned long) { static_cast<CToolsLibrary*>(pLibrary)->Free(); }

// The version, or 0 with the reason's code in *pdwCode.
int QueryVersion(bool bInteractive, unsigned long* pdwCode)
{
    CToolsLibrary library;
    CUnwindRelease unwind(FreeOnUnwind, &library);
    COperationLog log("DBTVER");
    if (log.IsOn()) {
        COperationLog::CArguments line(log);
        line.AddNumber("nInteractive", bInteractive ? 1 : 0);
        line.Write();
    }
    *pdwCode = 0;
    if (!library.Load(g_strToolsDll, log)) {
        *pdwCode = ReportModuleError(log, bInteractive, "failed",
                                     LoadFailure(g_strToolsDll).AsReason());
        log.WriteResult(0, *pdwCode);
        return 0;
    }
    const char* const apszNames[] = { "DBToolsVersion" };
    FARPROC pfn = nullptr;
    if (const char* pszMissing = library.Resolve(apszNames, &pfn, 1)) {
        *pdwCode = ReportModuleError(log, bInteractive, "failed",
                                     MissingEntry(pszMissing).AsReason());
        log.WriteResult(0, *pdwCode);
        return 0;
    }
    const int nVersion = reinterpret_cast<ToolsVersionEntryPoint>(reinterpret_cast<void*>(pfn))();
    LogToolsResult(apszNames[0], nVersion, log);
    library.Free();
    log.WriteResult(nVersion, 0);
    return nVersion;
}

}  // namespace

extern "C" int __stdcall DBTVER(int nInteractive)
{
    unsigned long dwCode = 0;
    const int nVersion = QueryVersion(nInteractive == 1, &dwCode);
    SetLastError(dwCode);  // after the library is freed and the log written
    return nVersion;
}
