// The contract between the test host and the scripted stand-in tools library: what each
// entry point returns and does first, and what the stand-in reports back, in call order.
#pragma once

#include <stdint.h>

enum StandinEntry {
    kEntryToolsInit,
    kEntryToolsFini,
    kEntryBackup,
    kEntryInfo,
    kEntryUnload,
    kEntryTranslateLog,
    kEntryTruncateLog,
    kEntryCreate,
    kEntryErase,
    kEntryValidate,
    kEntryToolsVersion,
    kEntryCount
};

static const char* const kStandinEntryNames[kEntryCount] = {
    "DBToolsInit",   "DBToolsFini", "DBBackup", "DBInfo",     "DBUnload",       "DBTranslateLog",
    "DBTruncateLog", "DBCreate",    "DBErase",  "DBValidate", "DBToolsVersion",
};

// C as well as C++: the MSVC-style test host is written in C.
typedef struct ScriptAction ScriptAction;
typedef struct EntryScript EntryScript;
typedef struct StandinEvent StandinEvent;
typedef struct StandinScript StandinScript;

enum ScriptActionKind {
    kActCallback,        // call the callback at record offset `offset` with `text`, `repeat` times
    kActSavedCallback,   // call the callback at `offset` of the record last given to `source`
    kActWriteInfoBlock,  // DBInfo: write `block` into the 14 bytes at offset 29
    kActHost,            // ask the host to do `tag` (a nested call, say) from inside the tools call
    kActFault,           // raise an access violation: write to address 0x10
};

struct ScriptAction {
    int kind;
    int offset;
    const char* text;
    int repeat;
    int source;
    int tag;
    uint8_t block[14];
};

enum { kMaxScriptActions = 8 };
// Last errors the stand-in and the test host leave behind on purpose, so that a call that
// does not set its own reason is seen: each entry point leaves kStandinLastError + entry.
enum { kStandinLastError = 0x5EED0000, kHostLastError = 0x5EED1000 };

struct EntryScript {
    long result;
    int actionCount;
    ScriptAction actions[kMaxScriptActions];
};

enum StandinEventKind { kEvEntry, kEvText, kEvCallback };

struct StandinEvent {
    int kind;
    int entry;
    const uint8_t* bytes;  // kEvEntry: the record as received
    unsigned size;
    int offset;        // kEvText, kEvCallback: the record field
    const char* text;  // kEvText: the text behind the field (up to its buffer's end)
    int terminated;    // kEvText: a zero lies within the buffer
    int result;        // kEvCallback: the 16-bit result
    int popped;        // kEvCallback: argument bytes the callee removed
};

struct StandinScript {
    EntryScript entries[kEntryCount];
    void (*report)(const StandinEvent* event);
    void (*hostAction)(int tag);
};

// Exported by the stand-in (besides the eleven tools entry points).
typedef void(__stdcall* StandinAttachFn)(StandinScript* script);
typedef int(__stdcall* StandinCallSavedFn)(int entry, int offset, const char* text);

#ifdef __cplusplus
extern "C" {
#endif
// Calls fn with n 32-bit arguments pushed right to left; *popped receives the argument
// bytes that fn removed from the stack itself (the full 4*n for a stdcall function).
uint32_t stack_checked_call(const void* fn, const uint32_t* args, int n, int* popped);
#ifdef __cplusplus
}
#endif
