// ---- ERASEDB: erase a database; the user's answer to the erase question decides ----
#include <new>

#include "qantrel.h"
#include "operations/frame.h"
#include "tools/callbacks.h"

namespace {

// These numbers are positions: kDbPath and kDbFile index both aTexts in kErase and apszTexts in
// ERASEDB, so the three orders must change together.
enum { kDbPath, kDbFile, kTextCount };
enum { kDbFileBuffer, kBufferCount };

void FillEraseRecord(const CallContext& call)
{
    // Placement new builds the record in storage the request owns, so nothing here frees it; the
    // fields not set below keep their value-initialised state.
    EraseRecord& rec = *new (call.apRecord[0]) EraseRecord();
    rec.wVersion = kRecordVersion;
    rec.pszDbFile = call.apBuffer[kDbFileBuffer];
    rec.pfnConfirm = ConfirmErase;
    rec.pfnReportError = ReportError;
    rec.pfnStatusMessage = ShowStatusMessage;
    // An interactive call passes no flags; a silent one passes kEraseSilentBits.
    rec.byFlags = call.bInteractive ? 0 : kEraseSilentBits;
}

// The zero counts are placeholders: Described replaces them with the number of filled rows, here 2
// texts, 2 rules, 1 buffer and 1 tools call.
constexpr Operation kErase = Described({
    .pszExport = "ERASEDB",
    .aTexts = { Text("lpszDbPath"), Text("lpszDbFile") },
    .pszOptionName = nullptr,
    .aRules = { Check(kDbPath, kNoDbPath), Check(kDbFile, kNoDbFile) },
    .aBuffers = { JoinedBuffer(kDbFileBuffer, kDbPath, kDbFile, kDbFileTooLong) },
    .pfnFillRecords = FillEraseRecord,
    .aToolsCalls = { Call("DBErase") },
    .texts = kEraseTexts,
    .nTexts = 0,
    .nRules = 0,
    .nBuffers = 0,
    .nToolsCalls = 0,
});
static_assert(IsWellFormed(kErase, kTextCount, kBufferCount), "ERASEDB's description");

}  // namespace

extern "C" int __stdcall ERASEDB(const char* lpszDbPath, const char* lpszDbFile, int nInteractive)
{
    const char* const apszTexts[] = { lpszDbPath, lpszDbFile };
    return RunOperation(kErase, apszTexts, nInteractive);
}
