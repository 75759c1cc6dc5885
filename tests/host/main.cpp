#include "harness.h"

void installHost();

int main(int argc, char** argv)
{
    // Run from the folder that holds QANTREL.DLL and the stand-ins.
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (char* slash = strrchr(path, '\\'))
        *slash = 0;
    SetCurrentDirectoryA(path);
    exitOnUnhandledException();
    installHost();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
