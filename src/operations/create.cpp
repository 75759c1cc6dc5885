// ---- CREATEDB: create a database file and its transaction log ----
#include <new>

#include "qantrel.h"
#include "frame.h"
#include "texts.h"
#include "tools/callbacks.h"

namespace {

enum { kDbPath, kDbFile, kLogPath, kLogFile, kCollation, kEngine };
enum { kDbFileBuffer, kLogFileBuffer, kEngineBuffer, kCollationBuffer };

void FillCreateRecord(const CallContext& call)
{
    CreateRecord& rec = *new (call.apRecord[0]) CreateRecord();
    rec.wVersion = kRecordVersion;
    rec.pszDbFile = call.apBuffer[kDbFileBuffer];
    rec.pszLogFile = call.apBuffer[kLogFileBuffer];
    rec.pszEngine = call.apBuffer[kEngineBuffer];
    rec.wValue14 = 1024;
    rec.pszCollation = call.apBuffer[kCollationBuffer];
    rec.pfnReportError = ReportError;
    rec.pfnStatusMessage = ShowStatusMessage;
    rec.wValue28 = 9;
    rec.byInteractiveMark = call.bInteractive ? 'Y' : 0;
    rec.byFlags = 0x29;
}

const Operation kCreate = {
    .pszExport = "CREATEDB",
    .nTexts = 6,
    .aTexts = { Text("lpszDbPath"), Text("lpszDbFile"), Text("lpszLogPath"),
                TextWithDefault("lpszLogFile", "DBLOG.LOG"), TextWithDefault("lpszCollation", "850"),
                EngineText("lpszEngine") },
    .pszOptionName = nullptr,
    .nSteps = 4,
    .aSteps = { { kCheckNotEmpty, kDbPath, kNoDbPath, 0 },
                { kCheckNotEmpty, kDbFile, kNoDbFile, 0 },
                { kCheckNotEmpty, kLogFile, "没有指定数据库日志文件名!", 0 },
                { kCheckNotEmpty, kEngine, "没有指定数据库引擎文件名!", 0 } },
    .nBuffers = 4,
    .aBuffers = { { kJoined, { kDbPath, kDbFile }, 0, kDbFileTooLong },
                  { kJoinedOrName, { kLogPath, kLogFile }, 0, "数据库日志文件路径太长!" },
                  { kPlain, { kEngine }, 0, kEngineTooLong },
                  { kPlain, { kCollation }, kCollationBufferSize, "排序规则标签太长!" } },
    .pfnFillRecords = FillCreateRecord,
    .nToolsSteps = 1,
    .aToolsSteps = { { "DBCreate", 0, nullptr, nullptr, nullptr } },
    .pszCaption = "正在创建数据库",
    .pszTitle = "创建数据库",
    .pszSuccess = "创建数据库成功!",
    .pszFailure = "创建数据库失败!",
};

}  // namespace

extern "C" int __stdcall CREATEDB(const char* lpszDbPath, const char* lpszDbFile,
                                  const char* lpszLogPath, const char* lpszLogFile,
                                  const char* lpszCollation, const char* lpszEngine,
                                  int nInteractive)
{
    const char* const apszTexts[] = { lpszDbPath, lpszDbFile, lpszLogPath,
                                      lpszLogFile, lpszCollation, lpszEngine };
    return RunOperation(kCreate, apszTexts, nInteractive);
}
