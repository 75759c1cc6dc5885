// ---- TRANSLOG: translate a transaction log into a SQL file ----
#include <new>

#include "qantrel.h"
#include "frame.h"
#include "texts.h"
#include "tools/callbacks.h"

namespace {

enum { kLogPath, kLogFile, kOutputDir, kReloadFile };
enum { kLogFileBuffer, kSqlPathBuffer };

void FillTranslateRecord(const CallContext& call)
{
    TranslateRecord& rec = *new (call.apRecord[0]) TranslateRecord();
    rec.wVersion = kRecordVersion;
    rec.pszLogFile = call.apBuffer[kLogFileBuffer];
    rec.pszSqlPath = call.apBuffer[kSqlPathBuffer];
    rec.pfnConfirm = ConfirmTranslate;
    rec.pfnReportError = ReportError;
    rec.pfnStatusMessage = ShowStatusMessage;
    rec.byFlags = 0xCB | (call.bInteractive ? 0 : 0x10);
}

const Operation kTranslate = {
    .pszExport = "TRANSLOG",
    .nTexts = 4,
    .aTexts = { Text("lpszLogPath"), Text("lpszLogFile"), Text("lpszOutputDir"),
                TextWithDefault("lpszReloadFile", "TDRELOAD.SQL") },
    .pszOptionName = nullptr,
    .nSteps = 4,
    .aSteps = { { kCheckNotEmpty, kLogPath, "没有指定日志文件路径!", 0 },
                { kDefaultDirectory, kOutputDir, "UNLOAD", kLogPath },
                { kCheckNotEmpty, kLogFile, "没有指定日志文件名!", 0 },
                { kCheckNotEmpty, kReloadFile, kNoReloadFile, 0 } },
    .nBuffers = 2,
    .aBuffers = { { kJoined, { kLogPath, kLogFile }, 0, "日志文件路径太长!" },
                  { kJoined, { kOutputDir, kReloadFile }, 0, kReloadPathTooLong } },
    .pfnFillRecords = FillTranslateRecord,
    .nToolsSteps = 1,
    // The caption is set once more, to the same text, just before the translation.
    .aToolsSteps = { { "DBTranslateLog", 0, "正在转换日志文件", nullptr, nullptr } },
    .pszCaption = "正在转换日志文件",
    .pszTitle = "转换日志文件",
    .pszSuccess = "转换日志文件成功!",
    .pszFailure = "转换日志文件失败!",
};

}  // namespace

extern "C" int __stdcall TRANSLOG(const char* lpszLogPath, const char* lpszLogFile,
                                  const char* lpszOutputDir, const char* lpszReloadFile,
                                  int nInteractive)
{
    const char* const apszTexts[] = { lpszLogPath, lpszLogFile, lpszOutputDir, lpszReloadFile };
    return RunOperation(kTranslate, apszTexts, nInteractive);
}
