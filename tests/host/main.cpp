#include "harness.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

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

// ---- The watchdog ----

struct Watch {
    std::mutex lock;
    std::string test, row, step;  // empty test: between tests
    DWORD stepTick = 0;
    DWORD limitMs = kWatchdogSeconds * 1000;
};
Watch g_watch;
std::atomic<bool> g_watchEnds{ false };
std::thread g_watcher;

class WatchdogListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& info) override
    {
        {
            std::lock_guard<std::mutex> guard(g_watch.lock);
            g_watch.test = std::string(info.test_suite_name()) + "." + info.name();
            g_watch.row.clear();
        }
        watchdogStep("its start");
    }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        std::lock_guard<std::mutex> guard(g_watch.lock);
        g_watch.test.clear();
    }
};

// Ends the process from the side: the hung thread may hold the loader's or the heap's lock,
// so nothing that could wait for it runs.
void watch()
{
    while (!g_watchEnds) {
        Sleep(250);
        std::lock_guard<std::mutex> guard(g_watch.lock);
        const DWORD waited = GetTickCount() - g_watch.stepTick;
        if (g_watch.test.empty() || waited < g_watch.limitMs)
            continue;
        const std::string where = g_watch.row.empty() ? "" : " in the row \"" + g_watch.row + "\"";
        fprintf(stderr,
                "\n[the test host's watchdog ended this process: %s took no step for %lu s after %s%s; exit %lu "
                "is the watchdog's code, not the test's]\n",
                g_watch.test.c_str(), static_cast<unsigned long>(g_watch.limitMs / 1000), g_watch.step.c_str(),
                where.c_str(), static_cast<unsigned long>(kWatchdogExit));
        fflush(stderr);
        fflush(stdout);
        TerminateProcess(GetCurrentProcess(), kWatchdogExit);
    }
}

}  // namespace

void watchdogStep(const std::string& step)
{
    std::lock_guard<std::mutex> guard(g_watch.lock);
    g_watch.step = step;
    g_watch.stepTick = GetTickCount();
}

void watchdogRow(const std::string& row)
{
    std::lock_guard<std::mutex> guard(g_watch.lock);
    g_watch.row = row;
    g_watch.step = "the row's start";
    g_watch.stepTick = GetTickCount();
}

void startWatchdog()
{
    char seconds[16];
    const DWORD length = GetEnvironmentVariableA("QANTREL_TEST_WATCHDOG", seconds, sizeof seconds);
    if (length && length < sizeof seconds)
        g_watch.limitMs = static_cast<DWORD>(strtoul(seconds, nullptr, 10)) * 1000;
    if (g_watch.limitMs == 0)
        return;
    ::testing::UnitTest::GetInstance()->listeners().Append(new WatchdogListener);
    g_watcher = std::thread(watch);
}

void stopWatchdog()
{
    g_watchEnds = true;
    if (g_watcher.joinable())
        g_watcher.join();
}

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
    startWatchdog();  // before the DLL loads: its thread is not one the DLL added
    installHost();
    ::testing::InitGoogleTest(&argc, argv);
    readSoakSizes(argc, argv);
    const int result = RUN_ALL_TESTS();
    stopWatchdog();
    RemoveDirectoryA(ownTemp.c_str());
    return result;
}
