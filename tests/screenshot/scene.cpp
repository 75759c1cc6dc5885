// A scene for the README's pictures, not a test: an interactive backup against the scripted
// stand-in, whose one message (the first argument, in the system's ANSI code page, as a tools
// library writes it) stays on screen for 8 s; then the result box waits to be photographed.
// scripts/screenshot.sh runs it under Xvfb on a system whose code page is not 936.
#include <windows.h>

#include "contract.h"

namespace {

typedef int(__stdcall* BackupFn)(const char*, const char*, const char*, const char*, const char*, const char*, int);

void holdTheWindow(int) { Sleep(8000); }

}  // namespace

int main(int argc, char** argv)
{
    HMODULE qantrel = LoadLibraryA("QANTREL.DLL");
    HMODULE tools = LoadLibraryA("DBTL50T.DLL");  // the stand-in beside it, kept loaded with its script
    auto backup = reinterpret_cast<BackupFn>(reinterpret_cast<void*>(GetProcAddress(qantrel, "BACKUPDB")));
    auto attach = reinterpret_cast<StandinAttachFn>(
        reinterpret_cast<void*>(GetProcAddress(tools, "StandinAttach")));
    if (argc != 2 || !backup || !attach)
        return 2;
    static StandinScript script = {};
    EntryScript& backupScript = script.entries[kEntryBackup];
    backupScript.actions[0].kind = kActCallback;
    backupScript.actions[0].offset = 22;  // ShowStatusMessage in the backup record
    backupScript.actions[0].text = argv[1];
    backupScript.actions[1].kind = kActHost;
    backupScript.actionCount = 2;
    script.hostAction = holdTheWindow;
    attach(&script);
    return backup("C:\\DEMO", "sales.db", "dba", "demo", "", "", 1);
}
