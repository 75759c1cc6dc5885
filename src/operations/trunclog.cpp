// ---- TRUNCLOG: truncate a database's transaction log ----
#include <new>

#include "qantrel.h"
#include "frame.h"
#include "texts.h"
#include "tools/callbacks.h"

namespace {

enum { kDbPath, kDbFile, kUserId, kPassword, kEngine };
enum { kConnectionBuffer, kEngineBuffer };

void FillTruncateRecord(const CallContext& call)
{
    TruncateRecord& rec = *new (call.apRecord[0]) TruncateRecord();
    rec.wVersion = kRecordVersion;
    rec.pszConnection = call.apBuffer[kConnectionBuffer];
    rec.pszEngine = call.apBuffer[kEngineBuffer];
    rec.pfnReportError = ReportError;
    rec.pfnStatusMessage = ShowStatusMessage;
    rec.byFlags = call.bInteractive ? 0 : 1;
}

const Operation kTruncate = {
    .pszExport = "TRUNCLOG",
    .nTexts = 5,
    .aTexts = { Text("lpszDbPath"), Text("lpszDbFile"), Text("lpszUserId"), SecretText("lpszPassword"),
                EngineText("lpszEngine") },
    .pszOptionName = nullptr,
    .nSteps = 5,
    .aSteps = { { kCheckNotEmpty, kDbPath, kNoDbPath, 0 },
                { kCheckNotEmpty, kDbFile, kNoDbFile, 0 },
                { kCheckNotEmpty, kEngine, kNoEngine, 0 },
                { kCheckNotEmpty, kUserId, kNoUserId, 0 },
                { kCheckNotEmpty, kPassword, kNoPassword, 0 } },
    .nBuffers = 2,
    .aBuffers = { { kConnection, { kUserId, kPassword, kDbPath, kDbFile }, 0, kConnectionTooLong },
                  { kPlain, { kEngine }, 0, kEngineTooLong } },
    .pfnFillRecords = FillTruncateRecord,
    .nToolsSteps = 1,
    .aToolsSteps = { { "DBTruncateLog", 0, nullptr, nullptr, nullptr } },
    .pszCaption = "正在截断日志文件",
    .pszTitle = "截断日志文件",
    .pszSuccess = "截断日志文件成功!",
    .pszFailure = "截断日志文件失败!",
};

}  // namespace

extern "C" int __stdcall TRUNCLOG(const char* lpszDbPath, const char* lpszDbFile,
                                  const char* lpszUserId, const char* lpszPassword,
                                  const char* lpszEngine, int nInteractive)
{
    const char* const apszTexts[] = { lpszDbPath, lpszDbFile, lpszUserId, lpszPassword, lpszEngine };
    return RunOperation(kTruncate, apszTexts, nInteractive);
}
