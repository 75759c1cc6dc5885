// ---- UNLOADDB: unload a database's data and write a reload script ----
// Two tools operations in one call: DBInfo reads the database's information block,
// which DBUnload then receives unchanged.
#include <new>
#include <string.h>

#include "qantrel.h"
#include "operations/frame.h"
#include "tools/callbacks.h"

namespace {

// Numbers the texts in the order of UNLOADDB's string parameters. The two numeric parameters are
// not texts and travel separately to RunOperation.
enum { kDbPath, kDbFile, kUserId, kPassword, kOutputDir, kReloadFile, kEngine, kTextCount };
// Numbers the fixed buffers. The first five are filled from the arguments, the info buffers and
// the info area are left unfilled for DBInfo's record to point at.
enum {
    kOutputDirBuffer,
    kConnectionBuffer,
    kEngineBuffer,
    kReloadPathBuffer,
    kDbFileBuffer,
    kInfoBuffer1,
    kInfoBuffer2,
    kInfoBuffer3,
    kInfoBuffer4,
    kInfoArea,
    kBufferCount,
};
// Numbers the records. The same numbers select the record for each entry in aToolsCalls.
enum { kInfoRecord, kUnloadRecord };

// Has static storage, so pointers to it stay valid for as long as the module is loaded.
const char kEmptyText[] = "";

// Builds both records before the first tools call. The unload record is complete except for its
// information block, which CopyInfoBlock brings over once DBInfo has succeeded.
void FillUnloadRecords(const CallContext& call)
{
    InfoRecord& info = *new (call.apRecord[kInfoRecord]) InfoRecord();
    info.wVersion = kRecordVersion;
    info.pfnReportError = ReportError;
    // DBInfo gets the joined path of the database file, while DBUnload below gets the connection
    // string.
    info.pszDbFile = call.apBuffer[kDbFileBuffer];
    info.pszInfo1 = call.apBuffer[kInfoBuffer1];
    info.pszInfo2 = call.apBuffer[kInfoBuffer2];
    info.pszInfo3 = call.apBuffer[kInfoBuffer3];
    // This record uses kSilentBit, the unload record uses its own kUnloadSilentBit; the two are
    // not interchangeable.
    info.byFlags = call.bInteractive ? 0 : kSilentBit;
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
    // Interactive mode is told to this record twice, by a mark that is set when interactive and by
    // a silent bit that is set when not. Both must follow the same flag.
    unload.byInteractiveMark = call.bInteractive ? kInteractiveMark : 0;
    // An option of 3 sets the option bit, because 3 & 1 is 1; an option of 2 does not.
    unload.byFlags = kUnloadFlags | (call.bInteractive ? 0 : kUnloadSilentBit) |
                     ((call.nOption & 1) ? kUnloadOptionBit : 0);
    // The loop variable is a reference to the pointer, so the record's own slots are changed and
    // none of them is left null.
    for (const char*& pszEmpty : unload.apszEmpty)
        pszEmpty = kEmptyText;
    unload.wValue71 = kUnloadValue71;
    unload.byFlags73 = kUnloadFlags73;
    unload.wValue78 = kUnloadValue78;
    unload.wValue80 = kUnloadValue80;
}

// Runs between the two tools calls, as DBInfo's pfnAfterSuccess. Both records must already have
// been built by FillUnloadRecords, because the casts rely on live objects in the record storage.
void CopyInfoBlock(const CallContext& call)
{
    const InfoRecord& info = *static_cast<const InfoRecord*>(call.apRecord[kInfoRecord]);
    UnloadRecord& unload = *static_cast<UnloadRecord*>(call.apRecord[kUnloadRecord]);
    // Copies the block alone; the pointers, callbacks and flags set earlier in the unload record
    // stay as they are.
    memcpy(unload.abyInfoBlock, info.abyInfoBlock, kInfoBlockSize);
}

// A function rather than one initialiser, because the shared connection checks are added to the
// rules by code. Being constexpr, it still gives a description that is finished at compile time.
constexpr Operation DescribeUnload()
{
    Operation op = {
        .pszExport = "UNLOADDB",
        .aTexts = { Text("lpszDbPath"), Text("lpszDbFile"), Text("lpszUserId"),
                    SecretText("lpszPassword"), Text("lpszOutputDir"),
                    TextWithDefault("lpszReloadFile", "RELOAD.SQL"), EngineText("lpszEngine") },
        .pszOptionName = "byUnloadOption",
        .aRules = {},
        .aBuffers = { PlainBuffer(kOutputDirBuffer, kOutputDir, kOutputDirTooLong),
                      ConnectionBuffer(kConnectionBuffer, kUserId, kPassword, kDbPath, kDbFile),
                      PlainBuffer(kEngineBuffer, kEngine, kEngineTooLong),
                      JoinedBuffer(kReloadPathBuffer, kOutputDir, kReloadFile, kReloadPathTooLong),
                      JoinedBuffer(kDbFileBuffer, kDbPath, kDbFile, kDbFileTooLong),
                      UnfilledBuffer(kInfoBuffer1), UnfilledBuffer(kInfoBuffer2),
                      UnfilledBuffer(kInfoBuffer3), UnfilledBuffer(kInfoBuffer4),
                      UnfilledBuffer(kInfoArea, kInfoAreaSize) },
        .pfnFillRecords = FillUnloadRecords,
        .aToolsCalls = { { .pszEntryPoint = "DBInfo",
                           .nRecord = kInfoRecord,
                           .pszCaption = kInfoCaption,
                           .pFailure = &kInfoFailed,
                           .pfnAfterSuccess = CopyInfoBlock },
                         Call("DBUnload", kUnloadRecord, kUnloadTexts.pszCaption) },
        .texts = kUnloadTexts,
        .nTexts = 0,
        .nRules = 0,
        .nBuffers = 0,
        .nToolsCalls = 0,
    };
    // The position in this list gives a text its role, not its number: the engine stands before
    // the user name here, unlike in the parameters. The output directory's default is based on
    // kDbPath.
    const int nConnection = AddConnectionChecks(op.aRules,
                                                { kDbPath, kDbFile, kEngine, kUserId, kPassword },
                                                DefaultDirectory(kOutputDir, kDbPath, "UNLOAD"));
    // The returned number is the first rule slot after the connection checks, so this check
    // follows them and overwrites none.
    op.aRules[nConnection] = Check(kReloadFile, kNoReloadFile);
    return Described(op);
}

constexpr Operation kUnload = DescribeUnload();
// Catches at compile time a text or buffer added to an enum but not to the description, or the
// reverse.
static_assert(IsWellFormed(kUnload, kTextCount, kBufferCount), "UNLOADDB's description");

}  // namespace

// byUnloadOption arrives in a 32-bit slot; only its lowest bit is used.
extern "C" int __stdcall UNLOADDB(const char* lpszDbPath, const char* lpszDbFile,
                                  const char* lpszUserId, const char* lpszPassword,
                                  const char* lpszOutputDir, const char* lpszReloadFile,
                                  const char* lpszEngine, unsigned byUnloadOption, int nInteractive)
{
    // Same order as the enum of texts; a swap here would send one argument through another's
    // checks and buffers without a compiler error.
    const char* const apszTexts[] = { lpszDbPath,    lpszDbFile,     lpszUserId, lpszPassword,
                                      lpszOutputDir, lpszReloadFile, lpszEngine };
    return RunOperation(kUnload, apszTexts, nInteractive, byUnloadOption);
}
