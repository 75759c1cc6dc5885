// The test host's watchdog: a test that hangs inside a call is named, with its row and the
// call, and the host ends with the watchdog's code, instead of running until ctest's limit
// and leaving only "Subprocess terminated" behind.
#include "harness.h"

#include <string>

namespace {

// This test program again, with the environment's GoogleTest settings left out (a shard's
// would skip the test) and these additions; its output and exit code.
DWORD runSelf(const std::string& arguments, const std::string& additions, std::string& output)
{
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string environment;
    char* strings = GetEnvironmentStringsA();
    for (char* p = strings; *p; p += strlen(p) + 1)
        if (_strnicmp(p, "GTEST_", 6) != 0)
            environment.append(p).push_back('\0');
    FreeEnvironmentStringsA(strings);
    environment.append(additions).push_back('\0');
    environment.push_back('\0');

    char temp[MAX_PATH], file[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    GetTempFileNameA(temp, "wdg", 0, file);
    SECURITY_ATTRIBUTES inherit = { sizeof inherit, nullptr, TRUE };
    HANDLE out = CreateFileA(file, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS, 0,
                             nullptr);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = startup.hStdError = out;
    std::string command = std::string("\"") + self + "\" " + arguments;
    PROCESS_INFORMATION child = {};
    DWORD code = 999;
    if (CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, &environment[0], nullptr, &startup,
                       &child)) {
        if (WaitForSingleObject(child.hProcess, 30000) != WAIT_OBJECT_0)
            TerminateProcess(child.hProcess, 997);
        WaitForSingleObject(child.hProcess, INFINITE);
        GetExitCodeProcess(child.hProcess, &code);
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
    }
    CloseHandle(out);
    HANDLE in = CreateFileA(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                            nullptr);
    output.assign(1 << 16, '\0');
    DWORD read = 0;
    ReadFile(in, &output[0], static_cast<DWORD>(output.size()), &read, nullptr);
    output.resize(read);
    CloseHandle(in);
    DeleteFileA(file);
    return code;
}

class HangingHost : public HostTest {};

}  // namespace

// Run by the test below only: it hangs in the tools library's call, inside BACKUPDB.
TEST_F(HangingHost, DISABLED_HangsInsideACall)
{
    startRow("the row that hangs");
    g_host.onHostAction = [](int) { Sleep(INFINITE); };
    addAction(kEntryBackup, kActHost);
    callExport("BACKUPDB", kValidCalls[0].args, 0);
}

TEST(Watchdog, AHangIsNamedWithItsRowAndCallAndTheHostEnds)
{
    std::string output;
    const DWORD started = GetTickCount();
    const DWORD code =
        runSelf("--gtest_also_run_disabled_tests --gtest_filter=HangingHost.DISABLED_HangsInsideACall",
                "QANTREL_TEST_WATCHDOG=2", output);
    const DWORD took = GetTickCount() - started;
    EXPECT_EQ(kWatchdogExit, code) << output;
    const std::string note = "[the test host's watchdog ended this process: HangingHost.DISABLED_HangsInsideACall "
                             "took no step for 2 s after the call of BACKUPDB in the row \"the row that hangs\"; "
                             "exit 998 is the watchdog's code";
    EXPECT_NE(std::string::npos, output.find(note)) << output;
    EXPECT_LT(took, 20000u) << "the watchdog took " << took << " ms";
}
