// A host that loads QANTREL.DLL for one call: the tools library faults inside an interactive
// BACKUPDB, the host catches the fault, frees QANTREL.DLL and sends messages to every
// top-level window of its thread. Nothing of the module may be left to receive them.
// Exit code 0: all well; 1: a check failed; 3: a crash.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "contract.h"
#include "catch.h"

namespace {

typedef int(__stdcall* BackupFn)(const char*, const char*, const char*, const char*, const char*, const char*, int);

BOOL CALLBACK poke(HWND window, LPARAM count)
{
    ++*reinterpret_cast<int*>(count);
    SendMessageA(window, WM_COMMAND, IDOK, 0);
    SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("x"));
    PostMessageA(window, WM_PAINT, 0, 0);
    return TRUE;
}

int fail(const char* what)
{
    fprintf(stderr, "unload_after_fault: %s\n", what);
    return 1;
}

}  // namespace

int main()
{
    exitOnUnhandledException();
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (char* slash = strrchr(path, '\\'))
        *slash = 0;
    SetCurrentDirectoryA(path);

    HMODULE standin = LoadLibraryA("DBTL50T.DLL");
    auto attach = reinterpret_cast<StandinAttachFn>(
        reinterpret_cast<void*>(GetProcAddress(standin, "StandinAttach")));
    if (!attach)
        return fail("no stand-in");
    static StandinScript script = {};
    EntryScript& backup = script.entries[kEntryBackup];
    backup.actionCount = 2;
    backup.actions[0] = { kActCallback, 22, "正在备份", 0, 0, 0, {} };
    backup.actions[1] = { kActFault, 0, nullptr, 0, 0, 0, {} };
    attach(&script);

    HMODULE qantrel = LoadLibraryA("QANTREL.DLL");
    auto pfnBackup = reinterpret_cast<BackupFn>(reinterpret_cast<void*>(GetProcAddress(qantrel, "BACKUPDB")));
    if (!pfnBackup)
        return fail("no BACKUPDB");
    const DWORD code = callCatching([&] { pfnBackup("C:\\DB", "demo.db", "u1", "pw", "", "", 1); });
    if (code != EXCEPTION_ACCESS_VIOLATION)
        return fail("the fault did not reach the host");

    FreeLibrary(qantrel);
    int windows = 0;
    EnumThreadWindows(GetCurrentThreadId(), poke, reinterpret_cast<LPARAM>(&windows));
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
    printf("unload_after_fault: QANTREL.DLL freed after a caught fault; %d window(s) of the thread "
           "messaged, no crash\n",
           windows);
    return windows == 0 ? 0 : fail("a window was left behind");
}
