// The working data of one framed call: the argument strings, the fixed buffers and the
// records handed to the tools library. Preparing it normalises and checks the arguments,
// logs them and builds the request; everything is wiped on the way out, because it may
// hold the password.
#pragma once

#include "module/oplog.h"
#include "operations/frame.h"

class CRequest {
public:
    CRequest(const Operation& op, bool bInteractive, unsigned nOption);
    ~CRequest();

    // Returns the refusal, or null when the request is ready.
    const Reason* Prepare(const char* const* apszTexts, COperationLog& log);

    // Only the call's line in the log, its arguments completed as Prepare completes them, for
    // a call that ends before its arguments are checked.
    void LogCall(const char* const* apszTexts, COperationLog& log);

    const CallContext& Context() const { return m_context; }
    ToolsInitRecord* ToolsInit() { return &m_toolsInit; }

    // Wipes and frees everything that may hold the password.
    void Wipe();

private:
    CRequest(const CRequest&) = delete;
    CRequest& operator=(const CRequest&) = delete;

    void LoadArguments(const char* const* apszTexts);
    const Reason* Complete(const char* const* apszTexts);
    void LogArguments(COperationLog& log) const;
    bool TextsOutOfMemory() const;
    const Reason* ApplyRules();
    const Reason* CheckCharacters() const;
    const Reason* CheckConnectionFields() const;
    CString Compose(const BufferRule& rule) const;
    const Reason* FillBuffers();

    static const unsigned kRecordStorage = 128;

    const Operation& m_op;
    CallContext m_context;
    CString m_astrText[kMaxTexts];
    ToolsInitRecord m_toolsInit;
    char m_abyBuffers[kMaxBuffers][kTextBufferSize];
    alignas(4) unsigned char m_abyRecords[kMaxRecords][kRecordStorage];
};
