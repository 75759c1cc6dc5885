/*
 * Turns a call's raw text arguments into the buffers and records the tools library receives, or
 * into the first reason for refusing the call. Prepare is the main path: it loads and completes
 * the texts, logs them, checks them, composes the buffers and lets the operation fill its records.
 * The rows of the Operation decide what happens to each text, and m_context carries the buffer and
 * record pointers onwards. LogCall is the short path for a call that ends before Prepare: it
 * completes, logs and wipes.
 */
#include "operations/request.h"

#include "module/module.h"
#include "operations/textrules.h"
#include "platform/codepage.h"
#include "tools/callbacks.h"

CRequest::CRequest(const Operation& op, bool bInteractive, unsigned nOption) : m_op(op), m_toolsInit()
{
    WipeBytes(m_abyBuffers, sizeof m_abyBuffers);
    WipeBytes(m_abyRecords, sizeof m_abyRecords);
    m_context.bInteractive = bInteractive;
    m_context.nOption = nOption;
    // The context points into this object's own arrays, so the pointers last only as long as the
    // request does.
    for (int i = 0; i < kMaxBuffers; ++i)
        m_context.apBuffer[i] = m_abyBuffers[i];
    for (int i = 0; i < kMaxRecords; ++i)
        m_context.apRecord[i] = m_abyRecords[i];
}

CRequest::~CRequest() { Wipe(); }

// May run more than once, from LogCall, an unwind or the destructor; it clears contents only, so
// the context's pointers stay valid.
void CRequest::Wipe()
{
    for (CString& strText : m_astrText)
        strText.Empty();
    WipeBytes(m_abyBuffers, sizeof m_abyBuffers);
    WipeBytes(m_abyRecords, sizeof m_abyRecords);
}

void CRequest::LoadArguments(const char* const* apszTexts)
{
    for (int i = 0; i < m_op.nTexts; ++i) {
        CString& strText = m_astrText[i];
        strText = apszTexts[i];
        const TextArgument& arg = m_op.aTexts[i];
        // Defaults are chosen before Trim: an argument of only spaces gets no default, is trimmed
        // to empty and then fails a kCheckNotEmpty rule.
        if (strText.IsEmpty() && arg.defaultKind == kEngineDefault)
            strText = g_strEnginePath;
        else if (strText.IsEmpty() && arg.defaultKind == kFixedDefault)
            strText = arg.pszDefault;
        strText.Trim();
    }
}

void CRequest::LogArguments(COperationLog& log) const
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

bool CRequest::TextsOutOfMemory() const
{
    for (int i = 0; i < m_op.nTexts; ++i)
        if (m_astrText[i].IsOutOfMemory())
            return true;
    return false;
}

const Reason* CRequest::ApplyRules()
{
    for (int i = 0; i < m_op.nRules; ++i) {
        const ArgumentRule& rule = m_op.aRules[i];
        CString& strText = m_astrText[rule.nText];
        // One test serves both kinds of rule: a filled text passes its check, and a directory the
        // caller gave is kept.
        if (!strText.IsEmpty())
            continue;
        if (rule.kind == kCheckNotEmpty)
            return rule.pRefusal;
        // Only kDefaultDirectory gets here, and RulesFit requires an earlier check of its base, so
        // the base is not empty.
        strText = JoinPath(m_astrText[rule.nBase], rule.pszSubfolder);
    }
    return nullptr;
}

const Reason* CRequest::CheckCharacters() const
{
    for (int i = 0; i < m_op.nTexts; ++i)
        if (!HostCodePage().IsWellFormed(m_astrText[i], m_astrText[i].GetLength()))
            return &kBrokenCharacter;
    return nullptr;
}

const Reason* CRequest::CheckConnectionFields() const
{
    for (int i = 0; i < m_op.nBuffers; ++i) {
        const BufferRule& rule = m_op.aBuffers[i];
        if (rule.compose != kConnection)
            continue;
        // A semicolon separates the fields of a connection string, so a value such as "a;b" would
        // be read as two fields.
        if (m_astrText[rule.anText[0]].Contains(';'))
            return &kUserIdSemicolon;
        if (m_astrText[rule.anText[1]].Contains(';'))
            return &kPasswordSemicolon;
        if (m_astrText[rule.anText[2]].Contains(';') || m_astrText[rule.anText[3]].Contains(';'))
            return &kDbPathSemicolon;
    }
    return nullptr;
}

CString CRequest::Compose(const BufferRule& rule) const
{
    const CString* a = m_astrText;
    const int* n = rule.anText;
    switch (rule.compose) {
    case kPlain: return a[n[0]];
    case kJoined: return JoinPath(a[n[0]], a[n[1]]);
    case kJoinedOrName: return a[n[0]].IsEmpty() ? a[n[1]] : JoinPath(a[n[0]], a[n[1]]);
    case kConnection: return ConnectionString(a[n[0]], a[n[1]], a[n[2]], a[n[3]]);
    case kNoBuffer:
    case kUnfilled: break;
    }
    return CString();
}

// A text that does not fit is refused whole: a shortened path would name another file.
const Reason* CRequest::FillBuffers()
{
    for (int i = 0; i < m_op.nBuffers; ++i) {
        const BufferRule& rule = m_op.aBuffers[i];
        // An unfilled buffer stays zeroed from the constructor for the tools library to write
        // into.
        if (rule.compose == kUnfilled)
            continue;
        const CString strText = Compose(rule);
        if (strText.IsOutOfMemory())
            return &kOutOfMemory;
        if (!CopyToBuffer(strText, m_abyBuffers[i], rule.nSize ? rule.nSize : kTextBufferSize))
            return rule.pTooLong;
    }
    return nullptr;
}

// The arguments with their defaults and derived texts, as every path logs them; returns the
// first refusal of the rules that complete them.
const Reason* CRequest::Complete(const char* const* apszTexts)
{
    LoadArguments(apszTexts);
    // A text that could not be copied must not pass for an empty argument.
    return TextsOutOfMemory() ? &kOutOfMemory : ApplyRules();
}

void CRequest::LogCall(const char* const* apszTexts, COperationLog& log)
{
    if (!log.IsOn())
        return;
    // The refusal is ignored because the call has already failed; only the completed texts are
    // wanted for the log.
    Complete(apszTexts);
    LogArguments(log);
    Wipe();
}

const Reason* CRequest::Prepare(const char* const* apszTexts, COperationLog& log)
{
    const Reason* pRefusal = Complete(apszTexts);
    // Set before the arguments are logged and even when the rules refused the call, since the
    // refusal is still to be reported.
    for (int i = 0; i < m_op.nTexts; ++i)
        if (m_op.aTexts[i].bSecret)
            g_pstrPassword = &m_astrText[i];  // masked in the log and on screen
    LogArguments(log);
    // Complete tested memory before the rules ran; this second test catches a directory that
    // ApplyRules derived but could not store.
    if (!pRefusal && TextsOutOfMemory())
        pRefusal = &kOutOfMemory;
    if (!pRefusal)
        pRefusal = CheckCharacters();
    if (!pRefusal)
        pRefusal = CheckConnectionFields();
    if (!pRefusal)
        pRefusal = FillBuffers();
    if (pRefusal)
        return pRefusal;
    // Records come last because they take pointers to the buffers, which hold their final text
    // only once every check has passed.
    m_op.pfnFillRecords(m_context);
    m_toolsInit.pfnReportError = ReportError;
    return nullptr;
}
