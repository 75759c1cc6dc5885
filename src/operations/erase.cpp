// ---- ERASEDB: erase a database; the user's answer to the erase question decides ----
#include <new>

#include "qantrel.h"
#include "frame.h"
#include "texts.h"
#include "tools/callbacks.h"

namespace {

enum { kDbPath, kDbFile };
enum { kDbFileBuffer };

void FillEraseRecord(const CallContext& call)
{
    EraseRecord& rec = *new (call.apRecord[0]) EraseRecord();
    rec.wVersion = kRecordVersion;
    rec.pszDbFile = call.apBuffer[kDbFileBuffer];
    rec.pfnConfirm = ConfirmErase;
    rec.pfnReportError = ReportError;
    rec.pfnStatusMessage = ShowStatusMessage;
    rec.byFlags = call.bInteractive ? 0 : 3;
}

const Operation kErase = {
    .pszExport = "ERASEDB",
    .nTexts = 2,
    .aTexts = { Text("lpszDbPath"), Text("lpszDbFile") },
    .pszOptionName = nullptr,
    .nSteps = 2,
    .aSteps = { { kCheckNotEmpty, kDbPath, kNoDbPath, 0 },
                { kCheckNotEmpty, kDbFile, kNoDbFile, 0 } },
    .nBuffers = 1,
    .aBuffers = { { kJoined, { kDbPath, kDbFile }, 0, kDbFileTooLong } },
    .pfnFillRecords = FillEraseRecord,
    .nToolsSteps = 1,
    .aToolsSteps = { { "DBErase", 0, nullptr, nullptr, nullptr } },
    .pszCaption = "正在删除数据库",
    .pszTitle = "删除数据库",
    .pszSuccess = "删除数据库成功!",
    .pszFailure = "删除数据库失败!",
};

}  // namespace

extern "C" int __stdcall ERASEDB(const char* lpszDbPath, const char* lpszDbFile, int nInteractive)
{
    const char* const apszTexts[] = { lpszDbPath, lpszDbFile };
    return RunOperation(kErase, apszTexts, nInteractive);
}
