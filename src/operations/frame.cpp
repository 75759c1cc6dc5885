#include "operations/frame.h"

#include <windows.h>

#include "module/module.h"
#include "module/oplog.h"
#include "operations/callguards.h"
#include "operations/report.h"
#include "operations/request.h"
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

// What a call ends with: its result, and the reason the caller reads as its last error.
struct CallOutcome {
    int nResult;
    unsigned long dwCode;
};

const CallOutcome kSucceeded = { 0, 0 };

CallOutcome Failure(unsigned long dwCode) { return { 1, dwCode }; }

// The call's last line in the log.
CallOutcome Logged(const CallOutcome& outcome, COperationLog& log)
{
    log.WriteResult(outcome.nResult, outcome.dwCode);
    return outcome;
}

// A silent call never shows its window: one that cannot be created (no desktop for a service
// or a task run while nobody is logged on, or its heap used up) is done without, and the log
// says so once.
void LogNoWindow(unsigned long dwError, COperationLog& log)
{
    if (!log.IsOn())
        return;
    char achText[128];
    wsprintfA(achText, kLogNoWindowSilent, dwError);
    log.Write("window", achText);
}

// No progress window for an interactive call: the user reads "out of memory" as before, the
// log says what failed.
CallOutcome NoWindow(CProgressScope::OpenFailure failure, unsigned long dwError, bool bInteractive,
                     COperationLog& log)
{
    const Reason& reason = failure == CProgressScope::kNotAllocated ? kOutOfMemory : kNoWindow;
    char achDetail[128];
    if (failure == CProgressScope::kNotAllocated)
        lstrcpyA(achDetail, kLogWindowNotAllocated);
    else
        wsprintfA(achDetail, kLogWindowNotCreated, dwError);
    return Failure(ReportModuleError(log, bInteractive, "failed", reason, achDetail));
}

// The caption of the call's window, when it has one.
void SetCaption(const char* pszCaption)
{
    if (g_pProgressDlg)
        g_pProgressDlg->SetCaption(pszCaption);
}

// A failed tools call is shown at once, before DBToolsFini and the free: the library is
// still there for the user to read about.
unsigned long ReportRunFailure(const Operation& op, const char* pszText, unsigned long dwCode,
                               bool bInteractive, COperationLog& log)
{
    Report(log, bInteractive, "failed", pszText, op.texts.pszTitle, kStyleError);
    return dwCode;
}

// The tools calls between DBToolsInit and DBToolsFini; returns 0, or the code of the call
// that failed.
unsigned long RunTools(const Operation& op, CRequest& request, const EntryPoints& entries,
                       COperationLog& log)
{
    const OperationTexts& texts = op.texts;
    const CallContext& context = request.Context();
    const bool bInteractive = context.bInteractive;
    SetCaption(texts.pszCaption);
    g_bSucceeded = 1;
    if (Failed(CallTools(entries.pfnInit, request.ToolsInit(), "DBToolsInit", log)))
        return ReportRunFailure(op, texts.pszFailure, QANTREL_E_TOOLS_INIT_FAILED, bInteractive, log);
    for (int i = 0; i < op.nToolsCalls; ++i) {
        const ToolsCall& call = op.aToolsCalls[i];
        if (call.pszCaption)
            SetCaption(call.pszCaption);
        if (Failed(CallTools(entries.apfnCall[i], context.apRecord[call.nRecord], call.pszEntryPoint,
                             log))) {
            const unsigned long dwCode = call.pFailure ? ReportRunFailure(op, call.pFailure->pszText,
                                                                          call.pFailure->dwCode,
                                                                          bInteractive, log)
                                                       : ReportRunFailure(op, texts.pszFailure,
                                                                          QANTREL_E_OPERATION_FAILED,
                                                                          bInteractive, log);
            CallTools(entries.pfnFini, request.ToolsInit(), "DBToolsFini", log);
            return dwCode;
        }
        if (call.pfnAfterSuccess)
            call.pfnAfterSuccess(context);
    }
    if (Failed(CallTools(entries.pfnFini, request.ToolsInit(), "DBToolsFini", log)))
        return ReportRunFailure(op, texts.pszFailure, QANTREL_E_TOOLS_FINI_FAILED, bInteractive, log);
    return 0;
}

// A run that failed after a question was answered No failed because of that answer.
unsigned long RunFailureCode(unsigned long dwCode)
{
    return g_bDeclined ? QANTREL_E_DECLINED : dwCode;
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

CallOutcome BindAndRun(const Operation& op, CRequest& request, CToolsLibrary& library,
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
    if (const char* pszMissing = library.Resolve(apszNames, apfn, nCalls + 2))
        return Failure(
            ReportModuleError(log, bInteractive, "failed", MissingEntry(pszMissing).AsReason()));
    EntryPoints entries = {};
    for (int i = 0; i < nCalls; ++i)
        entries.apfnCall[i] = AsEntryPoint(apfn[i]);
    entries.pfnInit = AsEntryPoint(apfn[nCalls]);
    entries.pfnFini = AsEntryPoint(apfn[nCalls + 1]);

    // The outcome of the run, which a ReportError may have decided, is shown once
    // everything is released.
    if (const unsigned long dwCode = RunTools(op, request, entries, log))
        return Failure(RunFailureCode(dwCode));
    library.Free();
    window.Close();
    const bool bSucceeded = g_bSucceeded != 0;
    const char* pszText = bSucceeded ? op.texts.pszSuccess : op.texts.pszFailure;
    Report(log, bInteractive, bSucceeded ? "succeeded" : "failed", pszText, op.texts.pszTitle,
           bSucceeded ? kStyleSuccess : kStyleError);
    return bSucceeded ? kSucceeded : Failure(RunFailureCode(QANTREL_E_TOOLS_REPORTED_ERROR));
}

// The call from its window to its outcome: the first step that fails ends it.
CallOutcome PrepareBindAndRun(const Operation& op, const char* const* apszTexts, CRequest& request,
                              CToolsLibrary& library, CProgressScope& window, bool bInteractive,
                              COperationLog& log)
{
    const CProgressScope::OpenFailure windowFailure = window.Open();
    const bool bWithoutWindow = windowFailure == CProgressScope::kNotCreated && !bInteractive;
    if (windowFailure != CProgressScope::kOpened && !bWithoutWindow) {
        request.LogCall(apszTexts, log);
        return NoWindow(windowFailure, window.CreateError(), bInteractive, log);
    }
    const Reason* pRefusal = request.Prepare(apszTexts, log);
    if (bWithoutWindow)
        LogNoWindow(window.CreateError(), log);
    if (pRefusal)
        return Failure(ReportModuleError(log, bInteractive, "refused", *pRefusal));
    if (!library.Load(g_strToolsDll, log))
        return Failure(
            ReportModuleError(log, bInteractive, "failed", LoadFailure(g_strToolsDll).AsReason()));
    return BindAndRun(op, request, library, window, bInteractive, log);
}

CallOutcome RunFramedCall(const Operation& op, const char* const* apszTexts, int nInteractive,
                          unsigned nOption)
{
    CCallScope scope;
    CUnwindRelease unwind(ReleaseOnUnwind, &scope);
    COperationLog log(op.pszExport);
    scope.pLog = &log;

    CCallGuard guard;
    if (!guard.IsOwner()) {
        log.Write("refused", kLogBusy);
        return Logged(Failure(QANTREL_E_BUSY), log);
    }
    scope.pGuard = &guard;
    BeginCallState(nInteractive);
    if (log.IsOn())
        g_pOperationLog = &log;
    const bool bInteractive = g_bInteractive != 0;

    CProgressScope window;
    scope.pWindow = &window;
    CRequest request(op, bInteractive, nOption);
    scope.pRequest = &request;
    CToolsLibrary library;
    scope.pLibrary = &library;

    const CallOutcome outcome = PrepareBindAndRun(op, apszTexts, request, library, window,
                                                  bInteractive, log);
    EndCallState();
    return Logged(outcome, log);
}

}  // namespace

int RunOperation(const Operation& op, const char* const* apszTexts, int nInteractive,
                 unsigned nOption)
{
    // Everything of the call is gone by now, so that nothing overwrites the reason.
    const CallOutcome outcome = RunFramedCall(op, apszTexts, nInteractive, nOption);
    SetLastError(outcome.dwCode);
    return outcome.nResult;
}
