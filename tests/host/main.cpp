#include "harness.h"

#include <string>

void installHost();

namespace {

// "--log-writer N": a second host process that appends to the log named in QANTREL_LOG
// with N silent backups, against the stand-in left unscripted.
int runLogWriter(int calls)
{
    HMODULE qantrel = LoadLibraryA("QANTREL.DLL");
    typedef int(__stdcall * BackupFn)(const char*, const char*, const char*, const char*, const char*, const char*,
                                      int);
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
    // A temporary folder of this process's own: the test programs run at the same time in
    // one Wine prefix, and their log files must not meet.
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string ownTemp = std::string(temp) + "qantrel-tests-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(ownTemp.c_str(), nullptr);
    SetEnvironmentVariableA("TMP", ownTemp.c_str());
    SetEnvironmentVariableA("TEMP", ownTemp.c_str());
    installHost();
    ::testing::InitGoogleTest(&argc, argv);
    readSoakSizes(argc, argv);
    const int result = RUN_ALL_TESTS();
    RemoveDirectoryA(ownTemp.c_str());
    return result;
}
