// BACKUPDB backs up a database; RESTOREDB sends the same request, bit 6 cleared, as a restore.
#include <new>

#include "qantrel.h"
#include "frame.h"
#include "texts.h"
#include "tools/callbacks.h"

namespace {

enum { kDbPath, kDbFile, kUserId, kPassword, kOutputDir, kEngine };
enum { kOutputDirBuffer, kConnectionBuffer, kEngineBuffer };

template <ToolsCallback pfnConfirm, uint8_t byBaseFlags>
void FillBackupRecord(const CallContext& call)
{
    BackupRecord& rec = *new (call.apRecord[0]) BackupRecord();
    rec.wVersion = kRecordVersion;
    rec.pszOutputDir = call.apBuffer[kOutputDirBuffer];
    rec.pszConnection = call.apBuffer[kConnectionBuffer];
    rec.pszEngine = call.apBuffer[kEngineBuffer];
    rec.pfnConfirm = pfnConfirm;
    rec.pfnReportError = ReportError;
    rec.pfnStatusMessage = ShowStatusMessage;
    rec.pfnStatusMessage2 = ShowStatusMessage;
    rec.byFlags = byBaseFlags | (call.bInteractive ? 0 : 0x18);
}

// The two exports share arguments, checks and buffers; they differ in their confirm
// callback, flag bit 6 and texts.
constexpr Operation BackupOperation(const char* pszExport, void (*pfnFillRecords)(const CallContext&),
                                    const char* pszCaption,
                                    const char* pszTitle, const char* pszSuccess, const char* pszFailure)
{
    return {
        .pszExport = pszExport,
        .nTexts = 6,
        .aTexts = { Text("lpszDbPath"), Text("lpszDbFile"), Text("lpszUserId"), SecretText("lpszPassword"),
                    Text("lpszOutputDir"), EngineText("lpszEngine") },
        .pszOptionName = nullptr,
        .nSteps = 6,
        .aSteps = { { kCheckNotEmpty, kDbPath, kNoDbPath, 0 },
                    { kDefaultDirectory, kOutputDir, "BACKUP", kDbPath },
                    { kCheckNotEmpty, kDbFile, kNoDbFile, 0 },
                    { kCheckNotEmpty, kEngine, kNoEngine, 0 },
                    { kCheckNotEmpty, kUserId, kNoUserId, 0 },
                    { kCheckNotEmpty, kPassword, kNoPassword, 0 } },
        .nBuffers = 3,
        .aBuffers = { { kPlain, { kOutputDir }, 0, kOutputDirTooLong },
                      { kConnection, { kUserId, kPassword, kDbPath, kDbFile }, 0, kConnectionTooLong },
                      { kPlain, { kEngine }, 0, kEngineTooLong } },
        .pfnFillRecords = pfnFillRecords,
        .nToolsSteps = 1,
        .aToolsSteps = { { "DBBackup", 0, nullptr, nullptr, nullptr } },
        .pszCaption = pszCaption,
        .pszTitle = pszTitle,
        .pszSuccess = pszSuccess,
        .pszFailure = pszFailure,
    };
}

constexpr Operation kBackup = BackupOperation("BACKUPDB", FillBackupRecord<ConfirmBackup, 0x47>, "正在备份数据库",
                                              "备份数据库", "备份数据库文件成功!", "备份数据库文件失败!");

constexpr Operation kRestore = BackupOperation("RESTOREDB", FillBackupRecord<ConfirmRestore, 0x07>, "正在恢复数据库",
                                               "恢复数据库", "恢复数据库文件成功!", "恢复数据库文件失败!");

}  // namespace

// ---- BACKUPDB: back up a database into an output directory ----
extern "C" int __stdcall BACKUPDB(const char* lpszDbPath, const char* lpszDbFile,
                                  const char* lpszUserId, const char* lpszPassword,
                                  const char* lpszOutputDir, const char* lpszEngine,
                                  int nInteractive)
{
    const char* const apszTexts[] = { lpszDbPath, lpszDbFile, lpszUserId,
                                      lpszPassword, lpszOutputDir, lpszEngine };
    return RunOperation(kBackup, apszTexts, nInteractive);
}

// ---- RESTOREDB: the backup request presented to the user as a restore ----
extern "C" int __stdcall RESTOREDB(const char* lpszDbPath, const char* lpszDbFile,
                                   const char* lpszUserId, const char* lpszPassword,
                                   const char* lpszOutputDir, const char* lpszEngine,
                                   int nInteractive)
{
    const char* const apszTexts[] = { lpszDbPath, lpszDbFile, lpszUserId,
                                      lpszPassword, lpszOutputDir, lpszEngine };
    return RunOperation(kRestore, apszTexts, nInteractive);
}
