#include "harness.h"

void installHost();

namespace {

// "--log-writer N": a second host process that appends to the log named in QANTREL_LOG
// with N silent backups, against the stand-in left unscripted.
int runLogWriter(int calls)
{
    HMODULE qantrel = LoadLibraryA("QANTREL.DLL");
    typedef int(__stdcall * BackupFn)(const char*, const char*, const char*, const char*, const char*,
                                      const char*, int);
    auto backup = reinterpret_cast<BackupFn>(reinterpret_cast<void*>(GetProcAddress(qantrel, "BACKUPDB")));
    if (!backup)
        return 2;
    for (int i = 0; i < calls; ++i)
        backup("C:\\DB", "demo.db", "u1", "pw", "", "", 0);
    FreeLibrary(qantrel);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // Run from the folder that holds QANTREL.DLL and the stand-ins.
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (char* slash = strrchr(path, '\\'))
        *slash = 0;
    SetCurrentDirectoryA(path);
    exitOnUnhandledException();
    if (argc == 3 && strcmp(argv[1], "--log-writer") == 0)
        return runLogWriter(atoi(argv[2]));
    installHost();
    ::testing::InitGoogleTest(&argc, argv);
    readSoakSizes(argc, argv);
    return RUN_ALL_TESTS();
}
