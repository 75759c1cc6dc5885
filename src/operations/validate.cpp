// ---- VALIDATEDB: have the tools library validate a database ----
#include <new>

#include "qantrel.h"
#include "frame.h"
#include "texts.h"
#include "tools/callbacks.h"

namespace {

enum { kDbPath, kDbFile, kUserId, kPassword, kEngine };
enum { kConnectionBuffer, kEngineBuffer };

void FillValidateRecord(const CallContext& call)
{
    ValidateRecord& rec = *new (call.apRecord[0]) ValidateRecord();
    rec.wVersion = kRecordVersion;
    rec.pszConnection = call.apBuffer[kConnectionBuffer];
    rec.pszEngine = call.apBuffer[kEngineBuffer];
    rec.pfnReportError = ReportError;
    rec.pfnStatusMessage = ShowStatusMessage;
    rec.pfnStatusMessage2 = ShowStatusMessage;
    rec.byFlags = call.bInteractive ? 0 : 1;
}

const Operation kValidate = {
    .pszExport = "VALIDATEDB",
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
    .pfnFillRecords = FillValidateRecord,
    .nToolsSteps = 1,
    .aToolsSteps = { { "DBValidate", 0, nullptr, nullptr, nullptr } },
    .pszCaption = "正在Validate数据库",
    .pszTitle = "Validate数据库",
    .pszSuccess = "Validate数据库成功!",
    .pszFailure = "Validate数据库失败!",
};

}  // namespace

extern "C" int __stdcall VALIDATEDB(const char* lpszDbPath, const char* lpszDbFile,
                                    const char* lpszUserId, const char* lpszPassword,
                                    const char* lpszEngine, int nInteractive)
{
    const char* const apszTexts[] = { lpszDbPath, lpszDbFile, lpszUserId, lpszPassword, lpszEngine };
    return RunOperation(kValidate, apszTexts, nInteractive);
}
