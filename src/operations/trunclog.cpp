// ---- TRUNCLOG: truncate a database's transaction log ----
#include <new>

#include "qantrel.h"
#include "operations/connectiononly.h"
#include "tools/callbacks.h"

namespace {

using namespace connectiononly;

// Fills the single record of the call. It runs through the description's function pointer, so its
// signature must stay that of the frame's callback.
void FillTruncateRecord(const CallContext& call)
{
    TruncateRecord& rec = *new (call.apRecord[0]) TruncateRecord();
    rec.wVersion = kRecordVersion;
    // Points at the composed connection string, which contains the password; no second copy is
    // made here.
    rec.pszConnection = call.apBuffer[kConnectionBuffer];
    rec.pszEngine = call.apBuffer[kEngineBuffer];
    rec.pfnReportError = ReportError;
    rec.pfnStatusMessage = ShowStatusMessage;
    rec.byFlags = call.bInteractive ? 0 : kSilentBit;
}

// Texts, rules and buffers come from the shared connection-only description; the four arguments
// here are what is particular to this operation.
constexpr Operation kTruncate = Describe("TRUNCLOG", FillTruncateRecord, "DBTruncateLog",
                                         kTruncateTexts);
static_assert(IsWellFormed(kTruncate, kTextCount, kBufferCount), "TRUNCLOG's description");

}  // namespace

extern "C" int __stdcall TRUNCLOG(const char* lpszDbPath, const char* lpszDbFile,
                                  const char* lpszUserId, const char* lpszPassword,
                                  const char* lpszEngine, int nInteractive)
{
    // Must keep the order in which the shared description numbers its texts.
    const char* const apszTexts[] = { lpszDbPath, lpszDbFile, lpszUserId, lpszPassword, lpszEngine };
    return RunOperation(kTruncate, apszTexts, nInteractive);
}
