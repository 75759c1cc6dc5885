// ---- UNLOADDB: unload a database's data and write a reload script ----
// Two tools operations in one call: DBInfo reads the database's information block,
// which DBUnload then receives unchanged.
#include <new>
#include <string.h>

#include "qantrel.h"
#include "frame.h"
#include "texts.h"
#include "tools/callbacks.h"

namespace {

enum { kDbPath, kDbFile, kUserId, kPassword, kOutputDir, kReloadFile, kEngine };
enum {
    kOutputDirBuffer, kConnectionBuffer, kEngineBuffer, kReloadPathBuffer, kDbFileBuffer,
    kInfoBuffer1, kInfoBuffer2, kInfoBuffer3, kInfoBuffer4, kInfoArea,
};
enum { kInfoRecord, kUnloadRecord };

const char kEmptyText[] = "";

void FillUnloadRecords(const CallContext& call)
{
    InfoRecord& info = *new (call.apRecord[kInfoRecord]) InfoRecord();
    info.wVersion = kRecordVersion;
    info.pfnReportError = ReportError;
    info.pszDbFile = call.apBuffer[kDbFileBuffer];
    info.pszInfo1 = call.apBuffer[kInfoBuffer1];
    info.pszInfo2 = call.apBuffer[kInfoBuffer2];
    info.pszInfo3 = call.apBuffer[kInfoBuffer3];
    info.byFlags = call.bInteractive ? 0 : 1;
    info.pfnStatusMessage = ShowStatusMessage;
    info.pfnStatusMessage2 = ShowStatusMessage;
    info.pInfoArea = call.apBuffer[kInfoArea];
    info.pszInfo4 = call.apBuffer[kInfoBuffer4];

    UnloadRecord& unload = *new (call.apRecord[kUnloadRecord]) UnloadRecord();
    unload.wVersion = kRecordVersion;
    unload.pszConnection = call.apBuffer[kConnectionBuffer];
    unload.pszEngine = call.apBuffer[kEngineBuffer];
    unload.pszOutputDir = call.apBuffer[kOutputDirBuffer];
    unload.pszReloadPath = call.apBuffer[kReloadPathBuffer];
    unload.pfnReportError = ReportError;
    unload.pfnStatusMessage = ShowStatusMessage;
    unload.pfnStatusMessage2 = ShowStatusMessage;
    unload.pfnConfirm = ConfirmUnload;
    unload.byInteractiveMark = call.bInteractive ? 'Y' : 0;
    unload.byFlags = 0x80 | (call.bInteractive ? 0 : 0x02) | ((call.nOption & 1) ? 0x04 : 0);
    for (const char*& pszEmpty : unload.apszEmpty)
        pszEmpty = kEmptyText;
    unload.wValue71 = 1;
    unload.byFlags73 = 0x61;
    unload.wValue78 = 2;
    unload.wValue80 = 1;
}

void CopyInfoBlock(const CallContext& call)
{
    const InfoRecord& info = *static_cast<const InfoRecord*>(call.apRecord[kInfoRecord]);
    UnloadRecord& unload = *static_cast<UnloadRecord*>(call.apRecord[kUnloadRecord]);
    memcpy(unload.abyInfoBlock, info.abyInfoBlock, kInfoBlockSize);
}

const Operation kUnload = {
    .pszExport = "UNLOADDB",
    .nTexts = 7,
    .aTexts = { Text("lpszDbPath"), Text("lpszDbFile"), Text("lpszUserId"), SecretText("lpszPassword"),
                Text("lpszOutputDir"), TextWithDefault("lpszReloadFile", "RELOAD.SQL"), EngineText("lpszEngine") },
    .pszOptionName = "byUnloadOption",
    .nSteps = 7,
    .aSteps = { { kCheckNotEmpty, kDbPath, kNoDbPath, 0 },
                { kDefaultDirectory, kOutputDir, "UNLOAD", kDbPath },
                { kCheckNotEmpty, kDbFile, kNoDbFile, 0 },
                { kCheckNotEmpty, kEngine, kNoEngine, 0 },
                { kCheckNotEmpty, kUserId, kNoUserId, 0 },
                { kCheckNotEmpty, kPassword, kNoPassword, 0 },
                { kCheckNotEmpty, kReloadFile, kNoReloadFile, 0 } },
    .nBuffers = 10,
    .aBuffers = { { kPlain, { kOutputDir }, 0, kOutputDirTooLong },
                  { kConnection, { kUserId, kPassword, kDbPath, kDbFile }, 0, kConnectionTooLong },
                  { kPlain, { kEngine }, 0, kEngineTooLong },
                  { kJoined, { kOutputDir, kReloadFile }, 0, kReloadPathTooLong },
                  { kJoined, { kDbPath, kDbFile }, 0, kDbFileTooLong },
                  { kUnfilled, {}, 0, nullptr },
                  { kUnfilled, {}, 0, nullptr },
                  { kUnfilled, {}, 0, nullptr },
                  { kUnfilled, {}, 0, nullptr },
                  { kUnfilled, {}, kInfoAreaSize, nullptr } },
    .pfnFillRecords = FillUnloadRecords,
    .nToolsSteps = 2,
    .aToolsSteps = { { "DBInfo", kInfoRecord, "正在读取数据库信息", "读数据库信息失败!", CopyInfoBlock },
                     { "DBUnload", kUnloadRecord, "正在卸载数据库数据", nullptr, nullptr } },
    .pszCaption = "正在卸载数据库数据",
    .pszTitle = "卸载数据",
    .pszSuccess = "卸载数据库数据成功!",
    .pszFailure = "卸载数据库数据失败!",
};

}  // namespace

// byUnloadOption arrives in a 32-bit slot; only its lowest bit is used.
extern "C" int __stdcall UNLOADDB(const char* lpszDbPath, const char* lpszDbFile,
                                  const char* lpszUserId, const char* lpszPassword,
                                  const char* lpszOutputDir, const char* lpszReloadFile,
                                  const char* lpszEngine, unsigned byUnloadOption,
                                  int nInteractive)
{
    const char* const apszTexts[] = { lpszDbPath, lpszDbFile, lpszUserId, lpszPassword,
                                      lpszOutputDir, lpszReloadFile, lpszEngine };
    return RunOperation(kUnload, apszTexts, nInteractive, byUnloadOption);
}
