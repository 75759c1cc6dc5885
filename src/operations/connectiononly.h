// TRUNCLOG and VALIDATEDB: a connection to one database, one tools call, no output. They
// differ in the record, the entry point and the texts.
#pragma once

#include "operations/frame.h"

namespace connectiononly {

enum { kDbPath, kDbFile, kUserId, kPassword, kEngine, kTextCount };
enum { kConnectionBuffer, kEngineBuffer, kBufferCount };

// pfnFillRecords and pszEntryPoint must belong together: the function builds the record that the
// named entry receives, and as the entry is only a text, the compiler cannot tell a wrong pair.
constexpr Operation Describe(const char* pszExport, void (*pfnFillRecords)(const CallContext&),
                             const char* pszEntryPoint, const OperationTexts& texts)
{
    Operation op = {
        .pszExport = pszExport,
        .aTexts = { Text("lpszDbPath"), Text("lpszDbFile"), Text("lpszUserId"),
                    SecretText("lpszPassword"), EngineText("lpszEngine") },
        .pszOptionName = nullptr,
        .aRules = {},
        .aBuffers = { { kConnectionBuffer,
                        kConnection,
                        { kUserId, kPassword, kDbPath, kDbFile },
                        0,
                        &kConnectionTooLong },
                      { kEngineBuffer, kPlain, { kEngine }, 0, &kEngineTooLong } },
        .pfnFillRecords = pfnFillRecords,
        .aToolsCalls = { { pszEntryPoint, 0, nullptr, nullptr, nullptr } },
        .texts = texts,
        .nTexts = 0,
        .nRules = 0,
        .nBuffers = 0,
        .nToolsCalls = 0,
    };
    // The order is path, file, engine, user ID, password, so the indices run 0, 1, 4, 2, 3 and not
    // as in the enum. With no output directory there is no default directory to pass. The rules go
    // in before Described, because a rule added to op afterwards would miss the returned copy.
    AddConnectionChecks(op.aRules, { kDbPath, kDbFile, kEngine, kUserId, kPassword });
    return Described(op);
}

}  // namespace connectiononly
