#include "frame.h"

#include <windows.h>

#include "module/module.h"
#include "platform/gbk.h"
#include "textrules.h"
#include "tools/callbacks.h"
#include "tools/toolslib.h"
#include "ui/messages.h"
#include "ui/progressdlg.h"

const char kDefaultEngine[] = "";

namespace {

const char kOutOfMemory[] = "内存不够!";
const char kUserIdSemicolon[] = "用户名不能包含分号!";
const char kPasswordSemicolon[] = "密码不能包含分号!";
const char kDbPathSemicolon[] = "数据库路径不能包含分号!";

const int kMaxEntryPoints = kMaxToolsSteps + 2;
const unsigned kRecordStorage = 128;

bool Failed(long nResult) { return (nResult & 0xFFFF) != 0; }

// One framed call at a time in the process: the per-call state is module-wide.
volatile LONG s_nCallInProgress = 0;

class CCallGuard
{
public:
    CCallGuard() : m_bOwner(InterlockedCompareExchange(&s_nCallInProgress, 1, 0) == 0) {}
    ~CCallGuard()
    {
        if (m_bOwner)
            InterlockedExchange(&s_nCallInProgress, 0);
    }
    bool IsOwner() const { return m_bOwner; }

private:
    bool m_bOwner;
};

// The progress window from set-up to tear-down, reached through g_pProgressDlg.
class CProgressWindow
{
public:
    ~CProgressWindow() { Close(); }

    bool Open()
    {
        CProgressDlg* pDlg = new CProgressDlg(nullptr);
        if (!pDlg)
            return false;
        g_pProgressDlg = pDlg;
        if (pDlg->Create())
            return true;
        delete pDlg;
        g_pProgressDlg = nullptr;
        return false;
    }

    void Close()
    {
        if (!g_pProgressDlg)
            return;
        g_pProgressDlg->DestroyWindow();
        delete g_pProgressDlg;
        g_pProgressDlg = nullptr;
    }
};

// The working data of one call: strings, fixed buffers and records, wiped on the way out
// because they may hold a password.
class COperationCall
{
public:
    COperationCall(const Operation& op, bool bInteractive, unsigned nOption);
    ~COperationCall();

    // Normalises and checks the arguments and builds the request; returns the refusal
    // message, or null when the request is ready.
    const char* Prepare(const char* const* apszTexts);

    // The tools calls between DBToolsInit and DBToolsFini; false when one failed.
    bool Run(FARPROC* apfnEntry);

private:
    void LoadArguments(const char* const* apszTexts);
    bool TextsOutOfMemory() const;
    const char* RunValidationSteps();
    const char* CheckConnectionFields() const;
    CString Compose(const BufferRule& rule) const;
    const char* FillBuffers();
    void ShowFailure(const char* pszText) const;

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
    gbk::SecureZero(m_abyBuffers, sizeof m_abyBuffers);
    gbk::SecureZero(m_abyRecords, sizeof m_abyRecords);
    m_context.bInteractive = bInteractive;
    m_context.nOption = nOption;
    for (int i = 0; i < kMaxBuffers; ++i)
        m_context.apBuffer[i] = m_abyBuffers[i];
    for (int i = 0; i < kMaxRecords; ++i)
        m_context.apRecord[i] = m_abyRecords[i];
}

COperationCall::~COperationCall()
{
    gbk::SecureZero(m_abyBuffers, sizeof m_abyBuffers);
    gbk::SecureZero(m_abyRecords, sizeof m_abyRecords);
}

void COperationCall::LoadArguments(const char* const* apszTexts)
{
    for (int i = 0; i < m_op.nTexts; ++i) {
        CString& strText = m_astrText[i];
        strText = apszTexts[i];
        const char* pszDefault = m_op.aTexts[i].pszDefault;
        if (strText.IsEmpty() && pszDefault)
            strText = pszDefault == kDefaultEngine ? g_strEnginePath : CString(pszDefault);
        strText.Trim();
    }
}

bool COperationCall::TextsOutOfMemory() const
{
    for (int i = 0; i < m_op.nTexts; ++i)
        if (m_astrText[i].IsOutOfMemory())
            return true;
    return false;
}

const char* COperationCall::RunValidationSteps()
{
    for (int i = 0; i < m_op.nSteps; ++i) {
        const ValidationStep& step = m_op.aSteps[i];
        CString& strText = m_astrText[step.nText];
        if (!strText.IsEmpty())
            continue;
        if (step.kind == kCheckNotEmpty)
            return step.pszText;
        strText = JoinPath(m_astrText[step.nBase], step.pszText);
    }
    return nullptr;
}

// A ';' would end a connection parameter early and let the rest add or override one.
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

const char* COperationCall::Prepare(const char* const* apszTexts)
{
    LoadArguments(apszTexts);
    // A text that could not be copied must not pass for an empty argument.
    const char* pszRefusal = TextsOutOfMemory() ? kOutOfMemory : RunValidationSteps();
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

void COperationCall::ShowFailure(const char* pszText) const
{
    if (m_context.bInteractive)
        ShowMessage(pszText, m_op.pszTitle, kStyleError);
}

bool COperationCall::Run(FARPROC* apfnEntry)
{
    const int nSteps = m_op.nToolsSteps;
    const auto entry = [apfnEntry](int i) {
        return reinterpret_cast<ToolsEntryPoint>(reinterpret_cast<void*>(apfnEntry[i]));
    };
    const ToolsEntryPoint pfnInit = entry(nSteps);
    const ToolsEntryPoint pfnFini = entry(nSteps + 1);

    g_pProgressDlg->SetCaption(m_op.pszCaption);
    g_bSucceeded = 1;
    if (Failed(pfnInit(&m_toolsInit))) {
        ShowFailure(m_op.pszFailure);
        return false;
    }
    for (int i = 0; i < nSteps; ++i) {
        const ToolsStep& step = m_op.aToolsSteps[i];
        if (step.pszCaption)
            g_pProgressDlg->SetCaption(step.pszCaption);
        if (Failed(entry(i)(m_context.apRecord[step.nRecord]))) {
            ShowFailure(step.pszFailure ? step.pszFailure : m_op.pszFailure);
            pfnFini(&m_toolsInit);
            return false;
        }
        if (step.pfnAfterSuccess)
            step.pfnAfterSuccess(m_context);
    }
    if (Failed(pfnFini(&m_toolsInit))) {
        ShowFailure(m_op.pszFailure);
        return false;
    }
    return true;
}

}  // namespace

int RunOperation(const Operation& op, const char* const* apszTexts, int nInteractive,
                 unsigned nOption)
{
    CCallGuard guard;
    if (!guard.IsOwner())
        return 1;

    g_bInteractive = nInteractive == 1 ? 1 : 0;
    g_pProgressDlg = nullptr;
    const bool bInteractive = g_bInteractive != 0;

    CProgressWindow window;
    if (!window.Open()) {
        ShowError(bInteractive, kOutOfMemory);
        return 1;
    }

    COperationCall call(op, bInteractive, nOption);
    if (const char* pszRefusal = call.Prepare(apszTexts)) {
        ShowError(bInteractive, pszRefusal);
        return 1;
    }

    CToolsLibrary library;
    if (!library.Load(g_strToolsDll)) {
        ShowError(bInteractive, LoadFailedMessage(g_strToolsDll));
        return 1;
    }

    const char* apszNames[kMaxEntryPoints];
    FARPROC apfn[kMaxEntryPoints];
    for (int i = 0; i < op.nToolsSteps; ++i)
        apszNames[i] = op.aToolsSteps[i].pszEntryPoint;
    apszNames[op.nToolsSteps] = "DBToolsInit";
    apszNames[op.nToolsSteps + 1] = "DBToolsFini";
    if (const char* pszMissing = library.Resolve(apszNames, apfn, op.nToolsSteps + 2)) {
        ShowError(bInteractive, MissingEntryMessage(pszMissing));
        return 1;
    }

    if (!call.Run(apfn))
        return 1;

    library.Free();
    window.Close();
    if (g_bSucceeded) {
        if (bInteractive)
            ShowMessage(op.pszSuccess, op.pszTitle, kStyleSuccess);
        return 0;
    }
    if (bInteractive)
        ShowMessage(op.pszFailure, op.pszTitle, kStyleError);
    return 1;
}
