/* A host as Microsoft's tool chain builds it: compiled for i686-pc-windows-msvc, linked by a
 * Microsoft-style linker under /SAFESEH against QANTREL.lib, without a C run time. It
 * scripts the stand-in tools library, calls all nine functions and ends with exit code 0
 * when every result and every tools call is as scripted, else the number of the first
 * check that failed. */
#include "contract.h"

/* As qantrel.h declares them; that header includes windows.h, which needs an SDK. */
#define WINAPI __stdcall
__declspec(dllimport) int WINAPI
    BACKUPDB(const char*, const char*, const char*, const char*, const char*, const char*, int);
__declspec(dllimport) int WINAPI
    RESTOREDB(const char*, const char*, const char*, const char*, const char*, const char*, int);
__declspec(dllimport) int WINAPI UNLOADDB(const char*, const char*, const char*, const char*, const char*,
                                          const char*, const char*, unsigned int, int);
__declspec(dllimport) int WINAPI TRANSLOG(const char*, const char*, const char*, const char*, int);
__declspec(dllimport) int WINAPI TRUNCLOG(const char*, const char*, const char*, const char*, const char*, int);
__declspec(dllimport) int WINAPI
    CREATEDB(const char*, const char*, const char*, const char*, const char*, const char*, int);
__declspec(dllimport) int WINAPI DBTVER(int);
__declspec(dllimport) int WINAPI ERASEDB(const char*, const char*, int);
__declspec(dllimport) int WINAPI VALIDATEDB(const char*, const char*, const char*, const char*, const char*, int);

__declspec(dllimport) void __stdcall StandinAttach(StandinScript* script);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

static StandinScript g_script;
static int g_entered[kEntryCount];

static void report(const StandinEvent* event)
{
    if (event->kind == kEvEntry)
        ++g_entered[event->entry];
}

static int failedCheck(void)
{
    g_script.report = report;
    g_script.entries[kEntryToolsVersion].result = 0x00050003;
    g_script.entries[kEntryValidate].result = 1; /* VALIDATEDB fails as scripted */
    StandinAttach(&g_script);

    if (BACKUPDB("C:\\DB", "demo.db", "u1", "pw", "", "", 0) != 0)
        return 1;
    if (RESTOREDB("C:\\DB", "demo.db", "u1", "pw", "", "", 0) != 0)
        return 2;
    if (UNLOADDB("C:\\DB", "demo.db", "u1", "pw", "", "", "", 1, 0) != 0)
        return 3;
    if (TRANSLOG("C:\\LOG", "s.log", "", "", 0) != 0)
        return 4;
    if (TRUNCLOG("C:\\DB", "demo.db", "u1", "pw", "", 0) != 0)
        return 5;
    if (CREATEDB("C:\\DB", "new.db", "", "", "", "", 0) != 0)
        return 6;
    if (ERASEDB("C:\\DB", "old.db", 0) != 0)
        return 7;
    if (VALIDATEDB("C:\\DB", "demo.db", "u1", "pw", "", 0) != 1)
        return 8;
    if (DBTVER(0) != 0x00050003)
        return 9;

    if (g_entered[kEntryBackup] != 2)
        return 10;
    if (g_entered[kEntryInfo] != 1 || g_entered[kEntryUnload] != 1)
        return 11;
    if (g_entered[kEntryTranslateLog] != 1 || g_entered[kEntryTruncateLog] != 1)
        return 12;
    if (g_entered[kEntryCreate] != 1 || g_entered[kEntryErase] != 1)
        return 13;
    if (g_entered[kEntryValidate] != 1 || g_entered[kEntryToolsVersion] != 1)
        return 14;
    if (g_entered[kEntryToolsInit] != 8 || g_entered[kEntryToolsFini] != 8)
        return 15;
    return 0;
}

void __stdcall start(void) { ExitProcess((unsigned int)failedCheck()); }
