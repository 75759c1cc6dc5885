// BACKUPDB backs up a database; RESTOREDB sends the same request, bit 6 cleared, as a restore.
#include <new>

#include "qantrel.h"
#include "operations/frame.h"
#include "tools/callbacks.h"

namespace {

// Positions in aTexts and in the apszTexts array of both exports. All three keep one order, so an
// argument added or moved here must be added or moved there too; kTextCount stays last to count
// them.
enum { kDbPath, kDbFile, kUserId, kPassword, kOutputDir, kEngine, kTextCount };
enum { kOutputDirBuffer, kConnectionBuffer, kEngineBuffer, kBufferCount };

// The callback and base flags are template arguments because pfnFillRecords is a plain function
// pointer that takes only the call; each instantiation is such a function with its two values
// built in.
template <ToolsCallback pfnConfirm, uint8_t byBaseFlags>
void FillBackupRecord(const CallContext& call)
{
    BackupRecord& rec = *new (call.apRecord[0]) BackupRecord();
    rec.wVersion = kRecordVersion;
    // The record points into the call's buffers and copies no text, so they must keep their place
    // and content while the record is in use.
    rec.pszOutputDir = call.apBuffer[kOutputDirBuffer];
    rec.pszConnection = call.apBuffer[kConnectionBuffer];
    rec.pszEngine = call.apBuffer[kEngineBuffer];
    rec.pfnConfirm = pfnConfirm;
    rec.pfnReportError = ReportError;
    rec.pfnStatusMessage = ShowStatusMessage;
    rec.pfnStatusMessage2 = ShowStatusMessage;
    // Silence is added to the base flags with OR, so it can set bits but clears none.
    rec.byFlags = byBaseFlags | (call.bInteractive ? 0 : kBackupSilentBits);
}

// The two exports share arguments, checks and buffers; they differ in their confirm
// callback, flag bit 6 and texts.
constexpr Operation BackupOperation(const char* pszExport, void (*pfnFillRecords)(const CallContext&),
                                    const OperationTexts& texts)
{
    Operation op = {
        .pszExport = pszExport,
        .aTexts = { Text("lpszDbPath"), Text("lpszDbFile"), Text("lpszUserId"),
                    SecretText("lpszPassword"), Text("lpszOutputDir"), EngineText("lpszEngine") },
        .pszOptionName = nullptr,
        .aRules = {},
        .aBuffers = { PlainBuffer(kOutputDirBuffer, kOutputDir, kOutputDirTooLong),
                      ConnectionBuffer(kConnectionBuffer, kUserId, kPassword, kDbPath, kDbFile),
                      PlainBuffer(kEngineBuffer, kEngine, kEngineTooLong) },
        .pfnFillRecords = pfnFillRecords,
        .aToolsCalls = { Call("DBBackup") },
        .texts = texts,
        .nTexts = 0,
        .nRules = 0,
        .nBuffers = 0,
        .nToolsCalls = 0,
    };
    // The indices go in as path, file, engine, user ID, password, here 0, 1, 5, 2, 3, which is not
    // the enum's order. The last argument turns an empty or blank output directory into BACKUP
    // under the database path: D:\data gives D:\data\BACKUP. This must come before Described,
    // whose result is what the function returns.
    AddConnectionChecks(op.aRules, { kDbPath, kDbFile, kEngine, kUserId, kPassword },
                        DefaultDirectory(kOutputDir, kDbPath, "BACKUP"));
    return Described(op);
}

constexpr Operation kBackup = BackupOperation("BACKUPDB",
                                              FillBackupRecord<ConfirmBackup, kBackupFlags>,
                                              kBackupTexts);
constexpr Operation kRestore = BackupOperation("RESTOREDB",
                                               FillBackupRecord<ConfirmRestore, kRestoreFlags>,
                                               kRestoreTexts);
static_assert(IsWellFormed(kBackup, kTextCount, kBufferCount), "BACKUPDB's description");
static_assert(IsWellFormed(kRestore, kTextCount, kBufferCount), "RESTOREDB's description");

}  // namespace

// ---- BACKUPDB: back up a database into an output directory ----
extern "C" int __stdcall BACKUPDB(const char* lpszDbPath, const char* lpszDbFile,
                                  const char* lpszUserId, const char* lpszPassword,
                                  const char* lpszOutputDir, const char* lpszEngine, int nInteractive)
{
    // The elements share one type, so the compiler accepts a wrong order: swapping the third and
    // fourth would pass the password as the user ID.
    const char* const apszTexts[] = { lpszDbPath,   lpszDbFile,    lpszUserId,
                                      lpszPassword, lpszOutputDir, lpszEngine };
    return RunOperation(kBackup, apszTexts, nInteractive);
}

// ---- RESTOREDB: the backup request presented to the user as a restore ----
extern "C" int __stdcall RESTOREDB(const char* lpszDbPath, const char* lpszDbFile,
                                   const char* lpszUserId, const char* lpszPassword,
                                   const char* lpszOutputDir, const char* lpszEngine,
                                   int nInteractive)
{
    const char* const apszTexts[] = { lpszDbPath,   lpszDbFile,    lpszUserId,
                                      lpszPassword, lpszOutputDir, lpszEngine };
    return RunOperation(kRestore, apszTexts, nInteractive);
}
