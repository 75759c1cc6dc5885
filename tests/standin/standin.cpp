// A scripted stand-in for DBTL50T.DLL. Each entry point reports the record it was given
// (and every text behind its text fields), performs the actions the host scripted for it,
// then returns the scripted value. Built once whole and once per entry point left out.
#include <windows.h>
#include <string.h>

#include "contract.h"
#include "tools/records.h"

namespace {

StandinScript* g_script = nullptr;

struct TextField {
    int offset;
    unsigned size;
};

struct RecordLayout {
    unsigned size;
    TextField texts[9];
};

// Where each record keeps its text pointers, and the size of the buffer behind each.
const RecordLayout kLayouts[kEntryCount] = {
    /* DBToolsInit */ { sizeof(ToolsInitRecord), {} },
    /* DBToolsFini */ { sizeof(ToolsInitRecord), {} },
    /* DBBackup */ { sizeof(BackupRecord), { { 2, 256 }, { 6, 256 }, { 10, 256 } } },
    /* DBInfo */ { sizeof(InfoRecord), { { 6, 256 }, { 12, 256 }, { 18, 256 }, { 24, 256 }, { 83, 256 } } },
    /* DBUnload */
    { sizeof(UnloadRecord),
      { { 2, 256 }, { 6, 256 }, { 10, 256 }, { 14, 256 }, { 55, 1 }, { 59, 1 }, { 63, 1 }, { 67, 1 } } },
    /* DBTranslateLog */ { sizeof(TranslateRecord), { { 2, 256 }, { 6, 256 } } },
    /* DBTruncateLog */ { sizeof(TruncateRecord), { { 2, 256 }, { 6, 256 } } },
    /* DBCreate */ { sizeof(CreateRecord), { { 2, 256 }, { 6, 256 }, { 10, 256 }, { 16, 10 } } },
    /* DBErase */ { sizeof(EraseRecord), { { 2, 256 } } },
    /* DBValidate */ { sizeof(ValidateRecord), { { 2, 256 }, { 6, 256 } } },
    /* DBToolsVersion */ { 0, {} },
};

uint8_t g_lastRecord[kEntryCount][128];

void Report(StandinEvent& event)
{
    if (g_script && g_script->report)
        g_script->report(&event);
}

void ReportTexts(int entry, const uint8_t* record)
{
    for (const TextField& field : kLayouts[entry].texts) {
        if (field.size == 0)
            break;
        const char* text;
        memcpy(&text, record + field.offset, sizeof text);
        StandinEvent event = {};
        event.kind = kEvText;
        event.entry = entry;
        event.offset = field.offset;
        event.text = text;
        event.terminated = text && memchr(text, 0, field.size) != nullptr;
        Report(event);
    }
}

int CallCallback(int entry, const uint8_t* record, int offset, const char* text)
{
    const void* fn;
    memcpy(&fn, record + offset, sizeof fn);
    StandinEvent event = {};
    event.kind = kEvCallback;
    event.entry = entry;
    event.offset = offset;
    event.text = text;
    if (fn) {
        const uint32_t arg = reinterpret_cast<uint32_t>(text);
        event.result = static_cast<int16_t>(stack_checked_call(fn, &arg, 1, &event.popped) & 0xFFFF);
    } else {
        event.result = -1;
    }
    Report(event);
    return event.result;
}

// A write to an address no process maps, as a faulty tools library would make.
void RaiseFault()
{
    volatile uintptr_t address = 0x10;
    *reinterpret_cast<volatile int*>(address) = 1;
}

void Perform(int entry, uint8_t* record, const ScriptAction& action)
{
    switch (action.kind) {
    case kActCallback:
        for (int i = 0; i < (action.repeat ? action.repeat : 1); ++i)
            CallCallback(entry, record, action.offset, action.text);
        break;
    case kActSavedCallback: CallCallback(entry, g_lastRecord[action.source], action.offset, action.text); break;
    case kActWriteInfoBlock: memcpy(record + 29, action.block, sizeof action.block); break;
    case kActHost:
        if (g_script->hostAction)
            g_script->hostAction(action.tag);
        break;
    case kActFault: RaiseFault(); break;
    }
}

long Enter(int entry, void* pRecord)
{
    uint8_t* record = static_cast<uint8_t*>(pRecord);
    const unsigned size = kLayouts[entry].size;
    if (record)
        memcpy(g_lastRecord[entry], record, size);
    StandinEvent event = {};
    event.kind = kEvEntry;
    event.entry = entry;
    event.bytes = record;
    event.size = record ? size : 0;
    Report(event);
    if (!g_script)
        return 0;
    if (record)
        ReportTexts(entry, record);
    const EntryScript& script = g_script->entries[entry];
    for (int i = 0; i < script.actionCount && i < kMaxScriptActions; ++i)
        Perform(entry, record, script.actions[i]);
    SetLastError(kStandinLastError + entry);
    return script.result;
}

}  // namespace

extern "C" {

__declspec(dllexport) void __stdcall StandinAttach(StandinScript* script) { g_script = script; }

// Calls a callback the stand-in was handed earlier, after its tools call has returned.
__declspec(dllexport) int __stdcall StandinCallSaved(int entry, int offset, const char* text)
{
    return CallCallback(entry, g_lastRecord[entry], offset, text);
}

#define STANDIN_ENTRY(name, index) \
    __declspec(dllexport) long __stdcall name(void* record) { return Enter(index, record); }

#ifndef OMIT_DBToolsInit
STANDIN_ENTRY(DBToolsInit, kEntryToolsInit)
#endif
#ifndef OMIT_DBToolsFini
STANDIN_ENTRY(DBToolsFini, kEntryToolsFini)
#endif
#ifndef OMIT_DBBackup
STANDIN_ENTRY(DBBackup, kEntryBackup)
#endif
#ifndef OMIT_DBInfo
STANDIN_ENTRY(DBInfo, kEntryInfo)
#endif
#ifndef OMIT_DBUnload
STANDIN_ENTRY(DBUnload, kEntryUnload)
#endif
#ifndef OMIT_DBTranslateLog
STANDIN_ENTRY(DBTranslateLog, kEntryTranslateLog)
#endif
#ifndef OMIT_DBTruncateLog
STANDIN_ENTRY(DBTruncateLog, kEntryTruncateLog)
#endif
#ifndef OMIT_DBCreate
STANDIN_ENTRY(DBCreate, kEntryCreate)
#endif
#ifndef OMIT_DBErase
STANDIN_ENTRY(DBErase, kEntryErase)
#endif
#ifndef OMIT_DBValidate
STANDIN_ENTRY(DBValidate, kEntryValidate)
#endif
#ifndef OMIT_DBToolsVersion
__declspec(dllexport) long __stdcall DBToolsVersion() { return Enter(kEntryToolsVersion, nullptr); }
#endif

}  // extern "C"
