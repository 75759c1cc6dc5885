// ---- TRANSLOG: translate a transaction log into a SQL file ----
#include <new>

#include "qantrel.h"
#include "operations/frame.h"
#include "tools/callbacks.h"

namespace {

// Positions of the texts in TRANSLOG's parameter order. The rules and buffers refer to texts by
// these numbers, so a new text needs the same place here, in aTexts and in apszTexts.
enum { kLogPath, kLogFile, kOutputDir, kReloadFile, kTextCount };
enum { kLogFileBuffer, kSqlPathBuffer, kBufferCount };

void FillTranslateRecord(const CallContext& call)
{
    // Placement new starts the record's life in storage that the call already owns, so there is
    // nothing to delete.
    TranslateRecord& rec = *new (call.apRecord[0]) TranslateRecord();
    rec.wVersion = kRecordVersion;
    // The record holds pointers into the call's buffers, not copies; the buffers must stay alive
    // and unwiped until the tools call has returned.
    rec.pszLogFile = call.apBuffer[kLogFileBuffer];
    rec.pszSqlPath = call.apBuffer[kSqlPathBuffer];
    rec.pfnConfirm = ConfirmTranslate;
    rec.pfnReportError = ReportError;
    rec.pfnStatusMessage = ShowStatusMessage;
    // The translate flags are set in both modes; a call that is not interactive adds the silent
    // bit.
    rec.byFlags = kTranslateFlags | (call.bInteractive ? 0 : kTranslateSilentBit);
}

// DefaultDirectory takes kLogPath as its base, so the check of kLogPath stands before it in the
// rules.
constexpr Operation kTranslate = Described({
    .pszExport = "TRANSLOG",
    .aTexts = { Text("lpszLogPath"), Text("lpszLogFile"), Text("lpszOutputDir"),
                TextWithDefault("lpszReloadFile", "TDRELOAD.SQL") },
    .pszOptionName = nullptr,
    .aRules = { Check(kLogPath, kNoLogPath), DefaultDirectory(kOutputDir, kLogPath, "UNLOAD"),
                Check(kLogFile, kNoLogFile), Check(kReloadFile, kNoReloadFile) },
    .aBuffers = { JoinedBuffer(kLogFileBuffer, kLogPath, kLogFile, kLogPathTooLong),
                  JoinedBuffer(kSqlPathBuffer, kOutputDir, kReloadFile, kReloadPathTooLong) },
    .pfnFillRecords = FillTranslateRecord,
    // The caption is set once more, to the same text, just before the translation.
    .aToolsCalls = { Call("DBTranslateLog", 0, kTranslateTexts.pszCaption) },
    .texts = kTranslateTexts,
    .nTexts = 0,
    .nRules = 0,
    .nBuffers = 0,
    .nToolsCalls = 0,
});
// A description that does not match the two enums stops the build instead of failing in a call.
static_assert(IsWellFormed(kTranslate, kTextCount, kBufferCount), "TRANSLOG's description");

}  // namespace

extern "C" int __stdcall TRANSLOG(const char* lpszLogPath, const char* lpszLogFile,
                                  const char* lpszOutputDir, const char* lpszReloadFile,
                                  int nInteractive)
{
    const char* const apszTexts[] = { lpszLogPath, lpszLogFile, lpszOutputDir, lpszReloadFile };
    return RunOperation(kTranslate, apszTexts, nInteractive);
}
