#include "operations/frame.h"

#include <windows.h>

#include "module/module.h"
#include "module/oplog.h"
#include "operations/report.h"
#include "operations/request.h"
#include "operations/scopes.h"
#include "platform/unwind.h"
#include "tools/toolslib.h"
#include "ui/messages.h"
#include "ui/progressdlg.h"

namespace {

const int kMaxEntryPoints = kMaxToolsCalls + 2;

bool Failed(long nResult) { return (nResult & 0xFFFF) != 0; }

ToolsEntryPoint AsEntryPoint(FARPROC pfn)
{
    return reinterpret_cast<ToolsEntryPoint>(reinterpret_cast<void*>(pfn));
}

// The resolved tools library of one call, by role.
struct EntryPoints {
    ToolsEntryPoint apfnCall[kMaxToolsCalls];
    ToolsEntryPoint pfnInit;
    ToolsEntryPoint pfnFini;
};

// A failed tools call is shown at once, before DBToolsFini and the free: the library is
// still there for the user to read about.
void ReportRunFailure(const Operation& op, const char* pszText, bool bInteractive, COperationLog& log)
{
    Report(log, bInteractive, "failed", pszText, op.texts.pszTitle, kStyleError);
}

// The tools calls between DBToolsInit and DBToolsFini; false when one failed.
bool RunTools(const Operation& op, CRequest& request, const EntryPoints& entries, COperationLog& log)
{
    const OperationTexts& texts = op.texts;
    const CallContext& context = request.Context();
    const bool bInteractive = context.bInteractive;
    g_pProgressDlg->SetCaption(texts.pszCaption);
    g_bSucceeded = 1;
    if (Failed(CallTools(entries.pfnInit, request.ToolsInit(), "DBToolsInit", log))) {
        ReportRunFailure(op, texts.pszFailure, bInteractive, log);
        return false;
    }
    for (int i = 0; i < op.nToolsCalls; ++i) {
        const ToolsCall& call = op.aToolsCalls[i];
        if (call.pszCaption)
            g_pProgressDlg->SetCaption(call.pszCaption);
        if (Failed(CallTools(entries.apfnCall[i], context.apRecord[call.nRecord], call.pszEntryPoint, log))) {
            ReportRunFailure(op, call.pszFailure ? call.pszFailure : texts.pszFailure, bInteractive, log);
            CallTools(entries.pfnFini, request.ToolsInit(), "DBToolsFini", log);
            return false;
        }
        if (call.pfnAfterSuccess)
            call.pfnAfterSuccess(context);
    }
    if (Failed(CallTools(entries.pfnFini, request.ToolsInit(), "DBToolsFini", log))) {
        ReportRunFailure(op, texts.pszFailure, bInteractive, log);
        return false;
    }
    return true;
}

// What a call holds, for its release when a host's exception handler unwinds through it.
struct CCallScope {
    COperationLog* pLog = nullptr;
    CCallGuard* pGuard = nullptr;
    CProgressScope* pWindow = nullptr;
    CRequest* pRequest = nullptr;
    CToolsLibrary* pLibrary = nullptr;
};

// No more tools calls: free the library, then the window, the texts and the state, and
// let the next call in. The exception itself goes on to the host's handler.
void ReleaseOnUnwind(void* pContext, unsigned long dwExceptionCode)
{
    CCallScope& scope = *static_cast<CCallScope*>(pContext);
    if (scope.pLog && scope.pLog->IsOn()) {
        char achText[96];
        wsprintfA(achText, kLogException, dwExceptionCode);
        scope.pLog->Write("exception", achText);
    }
    if (scope.pLibrary)
        scope.pLibrary->Free();
    if (scope.pWindow)
        scope.pWindow->Close();
    if (scope.pRequest)
        scope.pRequest->Wipe();
    if (scope.pGuard) {
        EndCallState();
        scope.pGuard->Release();
    }
}

int BindAndRun(const Operation& op, CRequest& request, CToolsLibrary& library,
               CProgressScope& window, bool bInteractive, COperationLog& log)
{
    // The operation's own entry points are looked up first, then DBToolsInit and DBToolsFini.
    const char* apszNames[kMaxEntryPoints];
    FARPROC apfn[kMaxEntryPoints];
    const int nCalls = op.nToolsCalls;
    for (int i = 0; i < nCalls; ++i)
        apszNames[i] = op.aToolsCalls[i].pszEntryPoint;
    apszNames[nCalls] = "DBToolsInit";
    apszNames[nCalls + 1] = "DBToolsFini";
    if (const char* pszMissing = library.Resolve(apszNames, apfn, nCalls + 2)) {
        Report(log, bInteractive, "failed", MissingEntryMessage(pszMissing), kTitleError, kStyleError);
        return 1;
    }
    EntryPoints entries = {};
    for (int i = 0; i < nCalls; ++i)
        entries.apfnCall[i] = AsEntryPoint(apfn[i]);
    entries.pfnInit = AsEntryPoint(apfn[nCalls]);
    entries.pfnFini = AsEntryPoint(apfn[nCalls + 1]);

    // The outcome of the run, which a ReportError may have decided, is shown once
    // everything is released.
    if (!RunTools(op, request, entries, log))
        return 1;
    library.Free();
    window.Close();
    const bool bSucceeded = g_bSucceeded != 0;
    const char* pszText = bSucceeded ? op.texts.pszSuccess : op.texts.pszFailure;
    Report(log, bInteractive, bSucceeded ? "succeeded" : "failed", pszText, op.texts.pszTitle,
           bSucceeded ? kStyleSuccess : kStyleError);
    return bSucceeded ? 0 : 1;
}

}  // namespace

int RunOperation(const Operation& op, const char* const* apszTexts, int nInteractive,
                 unsigned nOption)
{
    CCallScope scope;
    CUnwindRelease unwind(ReleaseOnUnwind, &scope);
    COperationLog log(op.pszExport);
    scope.pLog = &log;

    CCallGuard guard;
    if (!guard.IsOwner()) {
        log.Write("refused", kLogBusy);
        return log.WriteResult(1);
    }
    scope.pGuard = &guard;
    BeginCallState(nInteractive);
    if (log.IsOn())
        g_pOperationLog = &log;
    const bool bInteractive = g_bInteractive != 0;
    int nResult = 1;

    CProgressScope window;
    scope.pWindow = &window;
    CRequest request(op, bInteractive, nOption);
    scope.pRequest = &request;
    CToolsLibrary library;
    scope.pLibrary = &library;

    if (window.Open() != CProgressScope::kOpened) {
        Report(log, bInteractive, "refused", kOutOfMemory, kTitleError, kStyleError);
    } else if (const char* pszRefusal = request.Prepare(apszTexts, log)) {
        Report(log, bInteractive, "refused", pszRefusal, kTitleError, kStyleError);
    } else if (!library.Load(g_strToolsDll, log)) {
        Report(log, bInteractive, "failed", LoadFailedMessage(g_strToolsDll), kTitleError, kStyleError);
    } else {
        nResult = BindAndRun(op, request, library, window, bInteractive, log);
    }
    EndCallState();
    return log.WriteResult(nResult);
}
