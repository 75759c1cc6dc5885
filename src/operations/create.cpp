// ---- CREATEDB: create a database file and its transaction log ----
#include <new>

#include "qantrel.h"
#include "operations/frame.h"
#include "tools/callbacks.h"

namespace {

// The first two positions match BACKUPDB's, but 2 and 3 are the log's path and file here, not user
// ID and password, so code moved between the two needs its indices checked.
enum { kDbPath, kDbFile, kLogPath, kLogFile, kCollation, kEngine, kTextCount };
enum { kDbFileBuffer, kLogFileBuffer, kEngineBuffer, kCollationBuffer, kBufferCount };

void FillCreateRecord(const CallContext& call)
{
    CreateRecord& rec = *new (call.apRecord[0]) CreateRecord();
    rec.wVersion = kRecordVersion;
    rec.pszDbFile = call.apBuffer[kDbFileBuffer];
    // With both log arguments empty this is DBLOG.LOG alone: the name gets its default, and an
    // empty log path adds no directory in front.
    rec.pszLogFile = call.apBuffer[kLogFileBuffer];
    rec.pszEngine = call.apBuffer[kEngineBuffer];
    rec.wValue14 = kCreateValue14;
    // An empty argument arrives as 850, but one of blanks only arrives as an empty label, because
    // the default replaces empty texts alone and aRules has no check on kCollation to refuse it.
    rec.pszCollation = call.apBuffer[kCollationBuffer];
    rec.pfnReportError = ReportError;
    rec.pfnStatusMessage = ShowStatusMessage;
    rec.wValue28 = kCreateValue28;
    // The reverse of the backup record, where silence adds bits: here the interactive call carries
    // the mark and a silent one leaves 0.
    rec.byInteractiveMark = call.bInteractive ? kInteractiveMark : 0;
    rec.byFlags = kCreateFlags;
}

// No connection: the tools library creates the file itself, so no user or password.
constexpr Operation kCreate = Described({
    .pszExport = "CREATEDB",
    .aTexts = { Text("lpszDbPath"), Text("lpszDbFile"), Text("lpszLogPath"),
                TextWithDefault("lpszLogFile", "DBLOG.LOG"), TextWithDefault("lpszCollation", "850"),
                EngineText("lpszEngine") },
    .pszOptionName = nullptr,
    .aRules = { Check(kDbPath, kNoDbPath), Check(kDbFile, kNoDbFile), Check(kLogFile, kNoDbLogFile),
                Check(kEngine, kNoEngineFile) },
    .aBuffers = { JoinedBuffer(kDbFileBuffer, kDbPath, kDbFile, kDbFileTooLong),
                  JoinedOrNameBuffer(kLogFileBuffer, kLogPath, kLogFile, kDbLogPathTooLong),
                  PlainBuffer(kEngineBuffer, kEngine, kEngineTooLong),
                  PlainBuffer(kCollationBuffer, kCollation, kCollationTooLong,
                              kCollationBufferSize) },
    .pfnFillRecords = FillCreateRecord,
    .aToolsCalls = { Call("DBCreate") },
    .texts = kCreateTexts,
    .nTexts = 0,
    .nRules = 0,
    .nBuffers = 0,
    .nToolsCalls = 0,
});
// A description that does not fit the two enums stops the build here, before a call can run with
// it.
static_assert(IsWellFormed(kCreate, kTextCount, kBufferCount), "CREATEDB's description");

}  // namespace

extern "C" int __stdcall CREATEDB(const char* lpszDbPath, const char* lpszDbFile,
                                  const char* lpszLogPath, const char* lpszLogFile,
                                  const char* lpszCollation, const char* lpszEngine, int nInteractive)
{
    const char* const apszTexts[] = { lpszDbPath,  lpszDbFile,    lpszLogPath,
                                      lpszLogFile, lpszCollation, lpszEngine };
    return RunOperation(kCreate, apszTexts, nInteractive);
}
