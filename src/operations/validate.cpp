// ---- VALIDATEDB: have the tools library validate a database ----
#include <new>

#include "qantrel.h"
#include "operations/connectiononly.h"
#include "tools/callbacks.h"

namespace {

using namespace connectiononly;

// Fills the call's one record in place. The pointers lead into the call's buffers, so the record
// is usable no longer than they are.
void FillValidateRecord(const CallContext& call)
{
    ValidateRecord& rec = *new (call.apRecord[0]) ValidateRecord();
    rec.wVersion = kRecordVersion;
    rec.pszConnection = call.apBuffer[kConnectionBuffer];
    rec.pszEngine = call.apBuffer[kEngineBuffer];
    rec.pfnReportError = ReportError;
    rec.pfnStatusMessage = ShowStatusMessage;
    // The record has two status callbacks, and both are given the same function.
    rec.pfnStatusMessage2 = ShowStatusMessage;
    // An interactive call leaves the flags at 0; otherwise the silent bit is set.
    rec.byFlags = call.bInteractive ? 0 : kSilentBit;
}

// Differs from the other connection-only operations in the name, the fill function, the entry
// point and the messages given here.
constexpr Operation kValidate = Describe("VALIDATEDB", FillValidateRecord, "DBValidate",
                                         kValidateTexts);
static_assert(IsWellFormed(kValidate, kTextCount, kBufferCount), "VALIDATEDB's description");

}  // namespace

extern "C" int __stdcall VALIDATEDB(const char* lpszDbPath, const char* lpszDbFile,
                                    const char* lpszUserId, const char* lpszPassword,
                                    const char* lpszEngine, int nInteractive)
{
    // The positions must agree with the shared description's numbering, which picks the texts for
    // the checks and the connection string.
    const char* const apszTexts[] = { lpszDbPath, lpszDbFile, lpszUserId, lpszPassword, lpszEngine };
    return RunOperation(kValidate, apszTexts, nInteractive);
}
