// Long runs in one host process: a soak of mixed calls that must leave nothing behind,
// and threads racing for the one call that may be in progress.
#include "harness.h"

#include <psapi.h>

#include <cstring>
#include <thread>

namespace {

struct Usage {
    size_t heapBlocks = 0;  // the module's blocks not yet freed
    DWORD handles = 0;
    DWORD userObjects = 0;
    DWORD gdiObjects = 0;
    SIZE_T privateBytes = 0;
};

// Wine answers GetProcessHandleCount, GetGuiResources and PrivateUsage with 0, so the
// counts are probed: every open handle answers GetHandleInformation, every live GDI object
// answers GetObjectType by its table index, and USER objects are counted as the process's
// windows. Private memory is the committed private (pagefile-backed) bytes.
DWORD openHandles()
{
    DWORD count = 0, flags = 0;
    for (ULONG_PTR value = 4; value < 0x40000; value += 4)
        count += GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) ? 1 : 0;
    return count;
}

DWORD gdiObjects()
{
    DWORD count = 0;
    for (ULONG_PTR index = 1; index < 0x10000; ++index)
        count += GetObjectType(reinterpret_cast<HGDIOBJ>(index)) ? 1 : 0;
    return count;
}

BOOL CALLBACK countProcessWindow(HWND window, LPARAM param)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId()) {
        ++*reinterpret_cast<DWORD*>(param);
        EnumChildWindows(window, countProcessWindow, param);
    }
    return TRUE;
}

DWORD processWindows()
{
    DWORD count = 0;
    EnumWindows(countProcessWindow, reinterpret_cast<LPARAM>(&count));
    return count;
}

Usage usage()
{
    Usage u;
    {
        std::lock_guard<std::mutex> guard(g_host.heapLock);
        u.heapBlocks = g_host.liveBlocks.size();
    }
    u.handles = openHandles();
    u.userObjects = processWindows();
    u.gdiObjects = gdiObjects();
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    u.privateBytes = counters.PagefileUsage;
    return u;
}

enum Path {
    kSucceeds,
    kChecked,
    kNoLibrary,
    kNoEntryPoint,
    kInitFails,
    kOperationFails,
    kFiniFails,
    kReportsError,
    kNoMemory,
    kFaults,
    kPathCount
};

// Arranges one path for one export; returns whether the call loads the library.
bool arrange(const ValidCall& call, Path path, std::vector<const char*>& args)
{
    std::memset(g_host.script.entries, 0, sizeof g_host.script.entries);
    g_host.libraryMissing = false;
    g_host.variant.clear();
    g_host.allocationsBeforeFailure = -1;
    args = call.args;
    addAction(call.entry, kActCallback, call.statusOffset, "进度");
    if (call.confirmOffset >= 0)
        addAction(call.entry, kActCallback, call.confirmOffset, "继续吗?");
    switch (path) {
    case kSucceeds: return true;
    case kChecked: args[0] = "  "; return false;
    case kNoLibrary: g_host.libraryMissing = true; return false;
    case kNoEntryPoint: g_host.variant = "standin-no-DBToolsFini.dll"; return true;
    case kInitFails: script(kEntryToolsInit).result = 1; return true;
    case kOperationFails: script(call.entry).result = 1; return true;
    case kFiniFails: script(kEntryToolsFini).result = 1; return true;
    case kReportsError: addAction(call.entry, kActCallback, call.reportOffset, "错误"); return true;
    case kNoMemory: g_host.allocationsBeforeFailure = 0; return false;
    case kFaults: addAction(call.entry, kActFault); return true;  // caught by the host
    case kPathCount: break;
    }
    return false;
}

// Every export on every path, silent and interactive, calls / 160 times; measured from the
// end of the second round on (the first calls warm Wine up), so that a leak of one handle,
// window, GDI object or heap block per call shows in any soak of three rounds or more.
void soak(int calls)
{
    g_host.recording = false;
    g_host.questionAnswer = IDNO;
    Usage atWarmUp;
    int expectedLoads = 0;
    int loadsAtWarmUp = 0;
    const int loadsBefore = g_host.loads;
    const int freesBefore = g_host.frees;
    int failures = 0;
    const int warmUp = 8 * kPathCount * 2;
    // Fewer calls would measure nothing after the warm-up and compare against zeros.
    ASSERT_GE(calls, 3 * 8 * kPathCount) << "a soak needs three rounds of " << 8 * kPathCount << " calls";
    for (int i = 0; i < calls; ++i) {
        if (i == warmUp) {
            atWarmUp = usage();
            loadsAtWarmUp = g_host.loads;
        }
        const ValidCall& call = kValidCalls[i % 8];
        const Path path = static_cast<Path>((i / 8) % kPathCount);
        const int interactive = (i / (8 * kPathCount)) % 2;
        std::vector<const char*> args;
        const bool loads = arrange(call, path, args);
        int result = -1;
        const DWORD code = callCatching([&] { result = callExport(call.name, args, interactive); });
        if (path == kFaults)
            result = code == EXCEPTION_ACCESS_VIOLATION ? 1 : -1;
        const bool erasedAndRefused = std::string(call.name) == "ERASEDB";
        const int expected = path == kSucceeds && !erasedAndRefused ? 0 : 1;
        if (result != expected && ++failures < 5) {
            ADD_FAILURE() << call.name << " path " << path << " interactive " << interactive << " gave " << result;
        }
        if (i >= warmUp)
            expectedLoads += loads;
        if (i % 1000 == 0) {
            ASSERT_FALSE(moduleWindow().exists) << "call " << i;
        }
    }
    const Usage atEnd = usage();
    g_host.recording = true;
    g_host.allocationsBeforeFailure = -1;
    g_host.libraryMissing = false;
    g_host.variant.clear();

    EXPECT_EQ(0, failures);
    EXPECT_EQ(g_host.loads - loadsBefore, g_host.frees - freesBefore) << "every load freed";
    EXPECT_FALSE(moduleWindow().exists);
    EXPECT_EQ(atWarmUp.heapBlocks, atEnd.heapBlocks) << "heap blocks of the module left by the calls";
    EXPECT_LE(atEnd.handles, atWarmUp.handles + 4);
    EXPECT_LE(atEnd.userObjects, atWarmUp.userObjects + 4);
    EXPECT_LE(atEnd.gdiObjects, atWarmUp.gdiObjects + 4);
    EXPECT_LE(atEnd.privateBytes, atWarmUp.privateBytes + 256 * 1024);
    std::cout << "[ figures  ] " << calls << " calls; after warm-up -> end: heap blocks " << atWarmUp.heapBlocks
              << " -> " << atEnd.heapBlocks << ", handles " << atWarmUp.handles << " -> " << atEnd.handles
              << ", USER objects " << atWarmUp.userObjects << " -> " << atEnd.userObjects << ", GDI objects "
              << atWarmUp.gdiObjects << " -> " << atEnd.gdiObjects << ", private bytes " << atWarmUp.privateBytes
              << " -> " << atEnd.privateBytes << "; tools library loads " << g_host.loads - loadsBefore
              << ", frees " << g_host.frees - freesBefore << "\n";
    EXPECT_EQ(expectedLoads, g_host.loads - loadsAtWarmUp) << "each call loaded the library once";
    g_host.questionAnswer = IDYES;
}

}  // namespace

TEST(Stress, SoakOfMixedCallsLeavesNoHandleWindowOrMemoryBehind) { soak(g_soakSizes.calls); }

TEST(Stress, SoakWithTheOperationLogOn)
{
    char path[MAX_PATH];
    GetTempPathA(MAX_PATH, path);
    lstrcatA(path, "qantrel-soak.log");
    DeleteFileA(path);
    SetEnvironmentVariableA("QANTREL_LOG", path);
    soak(g_soakSizes.loggedCalls);
    SetEnvironmentVariableA("QANTREL_LOG", nullptr);
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    EXPECT_TRUE(GetFileAttributesExA(path, GetFileExInfoStandard, &data));
    EXPECT_GT(data.nFileSizeLow, static_cast<DWORD>(g_soakSizes.loggedCalls) * 100) << "every call was logged";
    std::cout << "[ figures  ] log of the soak: " << data.nFileSizeLow << " bytes\n";
    DeleteFileA(path);
}

TEST(Stress, RacingThreadsOneCallAtATime)
{
    const struct {
        const char* name;
        std::vector<const char*> args;
    } racers[] = {
        { "BACKUPDB", backupArgs() },
        { "VALIDATEDB", { "C:\\DB", "demo.db", "u1", "pw", "" } },
        { "ERASEDB", { "C:\\DB", "demo.db" } },
    };
    const int rounds = g_soakSizes.raceRounds;
    g_host.recording = false;
    g_host.mostLoaded = 0;
    const int initsBefore = g_host.entryCalls[kEntryToolsInit];

    // Three threads that stay for all rounds; each round starts them together.
    std::atomic<int> round{ -1 }, finished{ 0 };
    std::atomic<int> successes{ 0 }, refusals{ 0 }, odd{ 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < rounds; ++r) {
                while (round.load() < r)
                    std::this_thread::yield();
                const int result = callExport(racers[t].name, racers[t].args, 0);
                (result == 0 ? successes : result == 1 ? refusals : odd)++;
                ++finished;
            }
        });
    }
    for (int r = 0; r < rounds; ++r) {
        round = r;
        while (finished.load() < 3 * (r + 1))
            std::this_thread::yield();
    }
    for (auto& thread : threads)
        thread.join();
    g_host.recording = true;

    EXPECT_EQ(0, odd.load());
    EXPECT_EQ(1, g_host.mostLoaded.load()) << "two calls were in progress at once";
    EXPECT_EQ(successes.load(), g_host.entryCalls[kEntryToolsInit] - initsBefore)
        << "every call that got in ran; no refused call reached the library";
    EXPECT_GE(successes.load(), rounds) << "at least one call a round gets in";
    // How often the threads overlapped is the scheduler's business; a certain overlap is
    // tested with a call held inside the tools library (Faults.ACallFromAnotherThread...).
    std::cout << "[ figures  ] " << rounds * 3 << " racing calls: " << successes << " ran, " << refusals
              << " refused at once\n";
}
