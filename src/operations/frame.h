// The operation frame: the one sequence every framed export runs. An export describes
// itself with an Operation (its texts, defaults, checks, buffers, records, entry points
// and messages), checked where it is written, and hands its arguments to RunOperation.
#pragma once

#include "tools/records.h"
#include "platform/texts.h"

const int kMaxTexts = 7;
const int kMaxRules = 8;
const int kMaxBuffers = 10;
const int kMaxRecords = 2;
const int kMaxToolsCalls = 2;

// ---- Text arguments ----

enum DefaultKind {
    kNoDefault,
    kFixedDefault,   // pszDefault
    kEngineDefault,  // the engine start line setting
};

// A text argument: its name in the log, and the default taken when it is empty before
// trimming. A secret argument (the password) is never written to the log.
struct TextArgument {
    const char* pszName;  // null: no argument in this row
    DefaultKind defaultKind;
    const char* pszDefault;
    bool bSecret;
};

constexpr TextArgument Text(const char* pszName) { return { pszName, kNoDefault, nullptr, false }; }
constexpr TextArgument SecretText(const char* pszName)
{
    return { pszName, kNoDefault, nullptr, true };
}
constexpr TextArgument EngineText(const char* pszName)
{
    return { pszName, kEngineDefault, nullptr, false };
}
constexpr TextArgument TextWithDefault(const char* pszName, const char* pszDefault)
{
    return { pszName, kFixedDefault, pszDefault, false };
}

// ---- The checks, in their order ----

enum RuleKind {
    kNoRule,
    kCheckNotEmpty,     // text nText must not be empty, else the call is refused for pRefusal
    kDefaultDirectory,  // an empty text nText becomes text nBase joined with pszSubfolder
};

struct ArgumentRule {
    RuleKind kind;
    int nText;
    const Reason* pRefusal;
    const char* pszSubfolder;
    int nBase;
};

constexpr ArgumentRule Check(int nText, const Reason& refusal)
{
    return { kCheckNotEmpty, nText, &refusal, nullptr, 0 };
}
constexpr ArgumentRule DefaultDirectory(int nText, int nBase, const char* pszSubfolder)
{
    return { kDefaultDirectory, nText, nullptr, pszSubfolder, nBase };
}

// The checks of a database connection: path, then (when given) the directory derived from
// it, then file, engine, user ID and password. Returns the number of rules written.
struct ConnectionTexts {
    int nDbPath, nDbFile, nEngine, nUserId, nPassword;
};
constexpr int AddConnectionChecks(ArgumentRule* aRules, const ConnectionTexts& t,
                                  ArgumentRule afterPath = {})
{
    int n = 0;
    aRules[n++] = Check(t.nDbPath, kNoDbPath);
    if (afterPath.kind != kNoRule)
        aRules[n++] = afterPath;
    aRules[n++] = Check(t.nDbFile, kNoDbFile);
    aRules[n++] = Check(t.nEngine, kNoEngine);
    aRules[n++] = Check(t.nUserId, kNoUserId);
    aRules[n++] = Check(t.nPassword, kNoPassword);
    return n;
}

// ---- The fixed buffers handed to the tools library ----

enum Composition {
    kNoBuffer,
    kUnfilled,      // handed to the tools library to fill
    kPlain,         // text anText[0]
    kJoined,        // anText[0] joined with anText[1]
    kJoinedOrName,  // as kJoined, or anText[1] alone when anText[0] is empty
    kConnection,    // user ID, password, directory, file: anText[0..3]
};

struct BufferRule {
    int nBuffer;  // the buffer's name in the record filler; must equal its row
    Composition compose;
    int anText[4];
    unsigned nSize;          // 0 means a text buffer of 256 bytes
    const Reason* pTooLong;  // the refusal when the text does not fit
};

constexpr BufferRule PlainBuffer(int nBuffer, int nText, const Reason& tooLong, unsigned nSize = 0)
{
    return { nBuffer, kPlain, { nText }, nSize, &tooLong };
}
constexpr BufferRule JoinedBuffer(int nBuffer, int nDir, int nName, const Reason& tooLong)
{
    return { nBuffer, kJoined, { nDir, nName }, 0, &tooLong };
}
constexpr BufferRule JoinedOrNameBuffer(int nBuffer, int nDir, int nName, const Reason& tooLong)
{
    return { nBuffer, kJoinedOrName, { nDir, nName }, 0, &tooLong };
}
constexpr BufferRule ConnectionBuffer(int nBuffer, int nUserId, int nPassword, int nDbPath,
                                      int nDbFile)
{
    return { nBuffer, kConnection, { nUserId, nPassword, nDbPath, nDbFile }, 0, &kConnectionTooLong };
}
constexpr BufferRule UnfilledBuffer(int nBuffer, unsigned nSize = 0)
{
    return { nBuffer, kUnfilled, {}, nSize, nullptr };
}

// What the record filler sees: the mode, the buffers and the records to build.
struct CallContext {
    bool bInteractive;
    unsigned nOption;
    char* apBuffer[kMaxBuffers];
    void* apRecord[kMaxRecords];
};

// ---- The tools calls between DBToolsInit and DBToolsFini ----

struct ToolsCall {
    const char* pszEntryPoint;  // null: no call in this row
    int nRecord;
    const char* pszCaption;  // set before this call; null keeps the caption
    const Reason* pFailure;  // null: the operation's failure text, QANTREL_E_OPERATION_FAILED
    void (*pfnAfterSuccess)(const CallContext&);
};

// One entry point called on record nRecord, under its caption (null: the caption stays).
constexpr ToolsCall Call(const char* pszEntryPoint, int nRecord = 0, const char* pszCaption = nullptr)
{
    return { pszEntryPoint, nRecord, pszCaption, nullptr, nullptr };
}

struct Operation {
    const char* pszExport;  // the export's name, for the log
    TextArgument aTexts[kMaxTexts];
    const char* pszOptionName;  // the integer argument before nInteractive; null: none
    ArgumentRule aRules[kMaxRules];
    BufferRule aBuffers[kMaxBuffers];
    void (*pfnFillRecords)(const CallContext&);
    ToolsCall aToolsCalls[kMaxToolsCalls];
    OperationTexts texts;
    // Counted from the rows by Described, never written by hand.
    int nTexts, nRules, nBuffers, nToolsCalls;
};

// ---- Checking a description where it is written ----

namespace description {

constexpr bool IsFilled(const TextArgument& row) { return row.pszName != nullptr; }
constexpr bool IsFilled(const ArgumentRule& row) { return row.kind != kNoRule; }
constexpr bool IsFilled(const BufferRule& row) { return row.compose != kNoBuffer; }
constexpr bool IsFilled(const ToolsCall& row) { return row.pszEntryPoint != nullptr; }

// The filled rows come first; returns their number, or -1 when a filled row follows an empty one.
template <typename Row, int N>
constexpr int FilledRows(const Row (&aRows)[N])
{
    int n = 0;
    while (n < N && IsFilled(aRows[n]))
        ++n;
    for (int i = n; i < N; ++i)
        if (IsFilled(aRows[i]))
            return -1;
    return n;
}

constexpr int TextsUsed(Composition compose)
{
    return compose == kPlain                                  ? 1
           : compose == kConnection                           ? 4
           : (compose == kJoined || compose == kJoinedOrName) ? 2
                                                              : 0;
}

constexpr bool RulesFit(const Operation& op)
{
    for (int i = 0; i < op.nRules; ++i) {
        const ArgumentRule& rule = op.aRules[i];
        if (rule.nText < 0 || rule.nText >= op.nTexts)
            return false;
        if (rule.kind == kCheckNotEmpty && !rule.pRefusal)
            return false;
        if (rule.kind == kDefaultDirectory) {
            bool bBaseChecked = false;
            for (int j = 0; j < i; ++j)
                bBaseChecked = bBaseChecked || (op.aRules[j].kind == kCheckNotEmpty &&
                                                op.aRules[j].nText == rule.nBase);
            if (!rule.pszSubfolder || !bBaseChecked)
                return false;
        }
    }
    return true;
}

constexpr bool BuffersFit(const Operation& op)
{
    for (int i = 0; i < op.nBuffers; ++i) {
        const BufferRule& rule = op.aBuffers[i];
        if (rule.nBuffer != i)
            return false;
        if (rule.compose != kUnfilled && !rule.pTooLong)
            return false;
        for (int k = 0; k < TextsUsed(rule.compose); ++k)
            if (rule.anText[k] < 0 || rule.anText[k] >= op.nTexts)
                return false;
    }
    return true;
}

constexpr bool ToolsCallsFit(const Operation& op)
{
    if (op.nToolsCalls < 1)
        return false;
    for (int i = 0; i < op.nToolsCalls; ++i)
        if (op.aToolsCalls[i].nRecord < 0 || op.aToolsCalls[i].nRecord >= kMaxRecords)
            return false;
    return true;
}

}  // namespace description

// The description with its counts taken from its rows.
constexpr Operation Described(Operation op)
{
    op.nTexts = description::FilledRows(op.aTexts);
    op.nRules = description::FilledRows(op.aRules);
    op.nBuffers = description::FilledRows(op.aBuffers);
    op.nToolsCalls = description::FilledRows(op.aToolsCalls);
    return op;
}

// Every part fits the others: as many texts and buffers as the export's enums name, rows
// filled without gaps, indices in range, a derived directory after the check of its base,
// and every text there.
constexpr bool IsWellFormed(const Operation& op, int nTexts, int nBuffers)
{
    const OperationTexts& t = op.texts;
    return op.pszExport && op.nTexts == nTexts && op.nBuffers == nBuffers && op.nRules >= 0 &&
           op.nToolsCalls >= 0 && description::RulesFit(op) && description::BuffersFit(op) &&
           description::ToolsCallsFit(op) && op.pfnFillRecords && t.pszCaption && t.pszTitle &&
           t.pszSuccess && t.pszFailure;
}

// Runs one framed call; returns 0 on success, 1 on any failure, and leaves the call's
// reason (0 on success) as the thread's last error, set after everything is released.
int RunOperation(const Operation& op, const char* const* apszTexts, int nInteractive,
                 unsigned nOption = 0);
