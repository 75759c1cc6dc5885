// The operation frame: the one sequence every framed export runs. An export describes
// itself with an Operation (its texts, defaults, checks, buffers, records, entry points
// and messages) and hands its arguments to RunOperation.
#pragma once

#include "tools/records.h"

const int kMaxTexts = 7;
const int kMaxSteps = 8;
const int kMaxBuffers = 10;
const int kMaxRecords = 2;
const int kMaxToolsSteps = 2;

enum DefaultKind {
    kNoDefault,
    kFixedDefault,   // pszDefault
    kEngineDefault,  // the engine start line setting
};

// A text argument: its name in the log, and the default taken when it is empty before
// trimming. A secret argument (the password) is never written to the log.
struct TextArgument {
    const char* pszName;
    DefaultKind defaultKind;
    const char* pszDefault;
    bool bSecret;
};

constexpr TextArgument Text(const char* pszName) { return { pszName, kNoDefault, nullptr, false }; }
constexpr TextArgument SecretText(const char* pszName) { return { pszName, kNoDefault, nullptr, true }; }
constexpr TextArgument EngineText(const char* pszName) { return { pszName, kEngineDefault, nullptr, false }; }
constexpr TextArgument TextWithDefault(const char* pszName, const char* pszDefault)
{
    return { pszName, kFixedDefault, pszDefault, false };
}

enum StepKind {
    kCheckNotEmpty,      // text nText must not be empty; pszText is the message
    kDefaultDirectory,   // an empty text nText becomes text nBase joined with pszText
};

struct ValidationStep {
    StepKind kind;
    int nText;
    const char* pszText;
    int nBase;
};

enum Composition {
    kUnfilled,      // handed to the tools library to fill
    kPlain,         // text anText[0]
    kJoined,        // anText[0] joined with anText[1]
    kJoinedOrName,  // as kJoined, or anText[1] alone when anText[0] is empty
    kConnection,    // user ID, password, directory, file: anText[0..3]
};

struct BufferRule {
    Composition compose;
    int anText[4];
    unsigned nSize;          // 0 means a text buffer of 256 bytes
    const char* pszTooLong;  // refusal message when the text does not fit
};

// What the record filler sees: the mode, the buffers and the records to build.
struct CallContext {
    bool bInteractive;
    unsigned nOption;
    char* apBuffer[kMaxBuffers];
    void* apRecord[kMaxRecords];
};

struct ToolsStep {
    const char* pszEntryPoint;
    int nRecord;
    const char* pszCaption;  // set before this call; null keeps the caption
    const char* pszFailure;  // null: the operation's failure text
    void (*pfnAfterSuccess)(const CallContext&);
};

struct Operation {
    const char* pszExport;  // the export's name, for the log
    int nTexts;
    TextArgument aTexts[kMaxTexts];
    const char* pszOptionName;  // the integer argument before nInteractive; null: none
    int nSteps;
    ValidationStep aSteps[kMaxSteps];
    int nBuffers;
    BufferRule aBuffers[kMaxBuffers];
    void (*pfnFillRecords)(const CallContext&);
    int nToolsSteps;
    ToolsStep aToolsSteps[kMaxToolsSteps];
    const char* pszCaption;
    const char* pszTitle;
    const char* pszSuccess;
    const char* pszFailure;
};

// Runs one framed call; returns 0 on success, 1 on any failure.
int RunOperation(const Operation& op, const char* const* apszTexts, int nInteractive,
                 unsigned nOption = 0);
