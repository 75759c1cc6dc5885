#include "operations/frame.h"

#include <windows.h>

#include "module/module.h"
#include "module/oplog.h"
#include "platform/unwind.h"
#include "operations/textrules.h"
#include "tools/callbacks.h"
#include "tools/toolslib.h"
#include "ui/messages.h"
#include "ui/progressdlg.h"

namespace {

const int kMaxEntryPoints = kMaxToolsCalls + 2;
const unsigned kRecordStorage = 128;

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

// One framed call at a time in the process: the per-call state is module-wide.
volatile LONG s_nCallInProgress = 0;

class CCallGuard
{
public:
    CCallGuard() : m_bOwner(InterlockedCompareExchange(&s_nCallInProgress, 1, 0) == 0) {}
    ~CCallGuard() { Release(); }
    bool IsOwner() const { return m_bOwner; }
    void Release()
    {
        if (m_bOwner)
            InterlockedExchange(&s_nCallInProgress, 0);
        m_bOwner = false;
    }

private:
    bool m_bOwner;
};

// The progress window from set-up to tear-down, reached by the callbacks through
// g_pProgressDlg.
class CProgressScope
{
public:
    CProgressScope() : m_pDlg(nullptr) {}
    ~CProgressScope() { Close(); }

    bool Open()
    {
        m_pDlg = new CProgressDlg(nullptr);
        if (!m_pDlg)
            return false;
        if (!m_pDlg->Create()) {
            delete m_pDlg;
            m_pDlg = nullptr;
            return false;
        }
        g_pProgressDlg = m_pDlg;
        return true;
    }

    void Close()
    {
        if (!m_pDlg)
            return;
        if (g_pProgressDlg == m_pDlg)
            g_pProgressDlg = nullptr;
        m_pDlg->DestroyWindow();
        delete m_pDlg;
        m_pDlg = nullptr;
    }

private:
    CProgressDlg* m_pDlg;
};

// The working data of one call: strings, fixed buffers and records, wiped on the way out
// because they may hold a password.
class COperationCall
{
public:
    COperationCall(const Operation& op, bool bInteractive, unsigned nOption);
    ~COperationCall();

    // Normalises and checks the arguments, logs them and builds the request; returns the
    // refusal message, or null when the request is ready.
    const char* Prepare(const char* const* apszTexts, COperationLog& log);

    // The tools calls between DBToolsInit and DBToolsFini; false when one failed.
    bool Run(const EntryPoints& entries, COperationLog& log);

    // Wipes and frees everything that may hold the password.
    void Wipe();

private:
    void LoadArguments(const char* const* apszTexts);
    void LogArguments(COperationLog& log) const;
    bool TextsOutOfMemory() const;
    const char* ApplyRules();
    const char* CheckConnectionFields() const;
    CString Compose(const BufferRule& rule) const;
    const char* FillBuffers();
    void ShowFailure(const char* pszText, COperationLog& log) const;

    const Operation& m_op;
    CallContext m_context;
    CString m_astrText[kMaxTexts];
    ToolsInitRecord m_toolsInit;
    char m_abyBuffers[kMaxBuffers][kTextBufferSize];
    alignas(4) unsigned char m_abyRecords[kMaxRecords][kRecordStorage];
};

COperationCall::COperationCall(const Operation& op, bool bInteractive, unsigned nOption)
    : m_op(op), m_toolsInit()
{
    WipeBytes(m_abyBuffers, sizeof m_abyBuffers);
    WipeBytes(m_abyRecords, sizeof m_abyRecords);
    m_context.bInteractive = bInteractive;
    m_context.nOption = nOption;
    for (int i = 0; i < kMaxBuffers; ++i)
        m_context.apBuffer[i] = m_abyBuffers[i];
    for (int i = 0; i < kMaxRecords; ++i)
        m_context.apRecord[i] = m_abyRecords[i];
}

COperationCall::~COperationCall() { Wipe(); }

void COperationCall::Wipe()
{
    for (CString& strText : m_astrText)
        strText.Empty();
    WipeBytes(m_abyBuffers, sizeof m_abyBuffers);
    WipeBytes(m_abyRecords, sizeof m_abyRecords);
}

void COperationCall::LoadArguments(const char* const* apszTexts)
{
    for (int i = 0; i < m_op.nTexts; ++i) {
        CString& strText = m_astrText[i];
        strText = apszTexts[i];
        const TextArgument& arg = m_op.aTexts[i];
        if (strText.IsEmpty() && arg.defaultKind == kEngineDefault)
            strText = g_strEnginePath;
        else if (strText.IsEmpty() && arg.defaultKind == kFixedDefault)
            strText = arg.pszDefault;
        strText.Trim();
    }
}

void COperationCall::LogArguments(COperationLog& log) const
{
    if (!log.IsOn())
        return;
    COperationLog::CArguments line(log);
    for (int i = 0; i < m_op.nTexts; ++i)
        line.Add(m_op.aTexts[i].pszName, m_astrText[i], m_op.aTexts[i].bSecret);
    if (m_op.pszOptionName)
        line.AddNumber(m_op.pszOptionName, static_cast<long>(m_context.nOption));
    line.AddNumber("nInteractive", m_context.bInteractive ? 1 : 0);
    line.Write();
}

bool COperationCall::TextsOutOfMemory() const
{
    for (int i = 0; i < m_op.nTexts; ++i)
        if (m_astrText[i].IsOutOfMemory())
            return true;
    return false;
}

const char* COperationCall::ApplyRules()
{
    for (int i = 0; i < m_op.nRules; ++i) {
        const ArgumentRule& rule = m_op.aRules[i];
        CString& strText = m_astrText[rule.nText];
        if (!strText.IsEmpty())
            continue;
        if (rule.kind == kCheckNotEmpty)
            return rule.pszMessage;
        strText = JoinPath(m_astrText[rule.nBase], rule.pszSubfolder);
    }
    return nullptr;
}

const char* COperationCall::CheckConnectionFields() const
{
    for (int i = 0; i < m_op.nBuffers; ++i) {
        const BufferRule& rule = m_op.aBuffers[i];
        if (rule.compose != kConnection)
            continue;
        if (m_astrText[rule.anText[0]].Contains(';'))
            return kUserIdSemicolon;
        if (m_astrText[rule.anText[1]].Contains(';'))
            return kPasswordSemicolon;
        if (m_astrText[rule.anText[2]].Contains(';') || m_astrText[rule.anText[3]].Contains(';'))
            return kDbPathSemicolon;
    }
    return nullptr;
}

CString COperationCall::Compose(const BufferRule& rule) const
{
    const CString* a = m_astrText;
    const int* n = rule.anText;
    switch (rule.compose) {
    case kPlain:
        return a[n[0]];
    case kJoined:
        return JoinPath(a[n[0]], a[n[1]]);
    case kJoinedOrName:
        return a[n[0]].IsEmpty() ? a[n[1]] : JoinPath(a[n[0]], a[n[1]]);
    case kConnection:
        return ConnectionString(a[n[0]], a[n[1]], a[n[2]], a[n[3]]);
    case kNoBuffer:
    case kUnfilled:
        break;
    }
    return CString();
}

// A text that does not fit is refused whole: a shortened path would name another file.
const char* COperationCall::FillBuffers()
{
    for (int i = 0; i < m_op.nBuffers; ++i) {
        const BufferRule& rule = m_op.aBuffers[i];
        if (rule.compose == kUnfilled)
            continue;
        const CString strText = Compose(rule);
        if (strText.IsOutOfMemory())
            return kOutOfMemory;
        if (!CopyToBuffer(strText, m_abyBuffers[i], rule.nSize ? rule.nSize : kTextBufferSize))
            return rule.pszTooLong;
    }
    return nullptr;
}

const char* COperationCall::Prepare(const char* const* apszTexts, COperationLog& log)
{
    LoadArguments(apszTexts);
    for (int i = 0; i < m_op.nTexts; ++i)
        if (m_op.aTexts[i].bSecret)
            log.SetSecret(&m_astrText[i]);
    // A text that could not be copied must not pass for an empty argument.
    const char* pszRefusal = TextsOutOfMemory() ? kOutOfMemory : ApplyRules();
    LogArguments(log);
    if (!pszRefusal && TextsOutOfMemory())
        pszRefusal = kOutOfMemory;
    if (!pszRefusal)
        pszRefusal = CheckConnectionFields();
    if (!pszRefusal)
        pszRefusal = FillBuffers();
    if (pszRefusal)
        return pszRefusal;
    m_op.pfnFillRecords(m_context);
    m_toolsInit.pfnReportError = ReportError;
    return nullptr;
}

void COperationCall::ShowFailure(const char* pszText, COperationLog& log) const
{
    log.Write("failed", pszText);
    if (m_context.bInteractive)
        ShowMessage(pszText, m_op.texts.pszTitle, kStyleError);
}

bool COperationCall::Run(const EntryPoints& entries, COperationLog& log)
{
    const OperationTexts& texts = m_op.texts;
    g_pProgressDlg->SetCaption(texts.pszCaption);
    g_bSucceeded = 1;
    if (Failed(CallTools(entries.pfnInit, &m_toolsInit, "DBToolsInit", log))) {
        ShowFailure(texts.pszFailure, log);
        return false;
    }
    for (int i = 0; i < m_op.nToolsCalls; ++i) {
        const ToolsCall& call = m_op.aToolsCalls[i];
        if (call.pszCaption)
            g_pProgressDlg->SetCaption(call.pszCaption);
        if (Failed(CallTools(entries.apfnCall[i], m_context.apRecord[call.nRecord], call.pszEntryPoint, log))) {
            ShowFailure(call.pszFailure ? call.pszFailure : texts.pszFailure, log);
            CallTools(entries.pfnFini, &m_toolsInit, "DBToolsFini", log);
            return false;
        }
        if (call.pfnAfterSuccess)
            call.pfnAfterSuccess(m_context);
    }
    if (Failed(CallTools(entries.pfnFini, &m_toolsInit, "DBToolsFini", log))) {
        ShowFailure(texts.pszFailure, log);
        return false;
    }
    return true;
}

// What a call holds, for its release when a host's exception handler unwinds through it.
struct CCallScope {
    COperationLog* pLog = nullptr;
    CCallGuard* pGuard = nullptr;
    CProgressScope* pWindow = nullptr;
    COperationCall* pCall = nullptr;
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
    if (scope.pCall)
        scope.pCall->Wipe();
    if (scope.pGuard) {
        EndCallState();
        scope.pGuard->Release();
    }
}

int BindAndRun(const Operation& op, COperationCall& call, CToolsLibrary& library,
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
        ShowError(bInteractive, MissingEntryMessage(pszMissing), "failed", log);
        return 1;
    }
    EntryPoints entries = {};
    for (int i = 0; i < nCalls; ++i)
        entries.apfnCall[i] = AsEntryPoint(apfn[i]);
    entries.pfnInit = AsEntryPoint(apfn[nCalls]);
    entries.pfnFini = AsEntryPoint(apfn[nCalls + 1]);

    // A failed tools call has shown its box already, before DBToolsFini and the free: the
    // library is still there for the user to read about. The outcome of the run, which a
    // ReportError may have decided, is shown once everything is released.
    if (!call.Run(entries, log))
        return 1;
    library.Free();
    window.Close();
    const bool bSucceeded = g_bSucceeded != 0;
    const char* pszText = bSucceeded ? op.texts.pszSuccess : op.texts.pszFailure;
    log.Write(bSucceeded ? "succeeded" : "failed", pszText);
    if (bInteractive)
        ShowMessage(pszText, op.texts.pszTitle, bSucceeded ? kStyleSuccess : kStyleError);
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
    COperationCall call(op, bInteractive, nOption);
    scope.pCall = &call;
    CToolsLibrary library;
    scope.pLibrary = &library;

    const char* pszRefusal = window.Open() ? call.Prepare(apszTexts, log) : kOutOfMemory;
    if (pszRefusal) {
        ShowError(bInteractive, pszRefusal, "refused", log);
    } else if (!library.Load(g_strToolsDll, log)) {
        ShowError(bInteractive, LoadFailedMessage(g_strToolsDll), "failed", log);
    } else {
        nResult = BindAndRun(op, call, library, window, bInteractive, log);
    }
    EndCallState();
    return log.WriteResult(nResult);
}
