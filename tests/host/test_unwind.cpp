// An exception raised inside a call and caught by the host, as a Delphi try/except or a
// C __try/__except would: it reaches the host unchanged, and the module releases the call
// on the way, so that nothing is left and the next call works.
#include "harness.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

enum Place { kInInit, kInOperation, kInFini, kInCallback };
const char* const kPlaceNames[] = { "DBToolsInit", "the operation", "DBToolsFini", "a callback" };

// The 256 bytes behind each text field of the last record an entry point received, which
// lay in the module's stack frame, must not hold the password any more.
void expectTextBuffersWiped(int entry, const std::string& what)
{
    const auto record = lastRecord(entry);
    for (const Event& e : eventsOf("text")) {
        if (e.title != kStandinEntryNames[entry] || e.nullText)
            continue;
        const auto* buffer = reinterpret_cast<const char*>(u32(record, e.value));
        EXPECT_FALSE(holdsText(buffer, 256, kPassword))
            << what << ": the buffer at +" << e.value << " still holds the password";
    }
}

// Every export, called normally after the fault, gives its normal result.
void expectEveryExportWorks(const std::string& what)
{
    std::memset(g_host.script.entries, 0, sizeof g_host.script.entries);
    script(kEntryToolsVersion).result = 5;
    for (const ValidCall& call : kValidCalls) {
        clearEvents();
        EXPECT_EQ(0, callExport(call.name, call.args, 0)) << what << ", then " << call.name;
        EXPECT_EQ(1, countOf("call DBToolsFini")) << what << ", then " << call.name;
    }
    EXPECT_EQ(5, callExport("DBTVER", {}, 0)) << what << ", then DBTVER";
}

class FaultCaught : public HostTest, public ::testing::WithParamInterface<ValidCall> {};

}  // namespace

TEST_P(FaultCaught, AtEachPlaceTheCallIsReleasedAndTheModuleStaysUsable)
{
    const ValidCall& call = GetParam();
    for (Place place : { kInInit, kInOperation, kInFini, kInCallback }) {
        for (int interactive : { 1, 0 }) {
            if (place == kInCallback && interactive == 0)
                continue;  // a silent call leaves the status text unread
            const std::string what = std::string(call.name) + ", fault in " + kPlaceNames[place] +
                                     ", nInteractive " + std::to_string(interactive);
            startRow(what);
            if (place != kInInit)
                addAction(call.entry, kActCallback, call.statusOffset, "正在处理");
            if (place == kInInit)
                addAction(kEntryToolsInit, kActFault);
            else if (place == kInOperation)
                addAction(call.entry, kActFault);
            else if (place == kInFini)
                addAction(kEntryToolsFini, kActFault);
            else  // a bad text pointer handed to the module's status callback
                addAction(call.entry, kActCallback, call.statusOffset, reinterpret_cast<const char*>(0x10));

            const DWORD code = callCatching([&] { callExport(call.name, call.args, interactive); });

            EXPECT_EQ(static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION), code) << what;
            EXPECT_FALSE(moduleWindow().exists) << what << ": a window of the module was left";
            EXPECT_EQ(1, countOf("load DBTL50T.DLL")) << what;
            EXPECT_EQ(1, countOf("free")) << what << ": the library was not freed once";
            EXPECT_EQ(place == kInFini ? 1 : 0, countOf("call DBToolsFini"))
                << what << ": DBToolsFini called after the fault";
            EXPECT_TRUE(boxes().empty()) << what << ": the module added a box of its own";
            if (call.takesPassword && place != kInInit)
                expectTextBuffersWiped(call.entry, what);
            expectEveryExportWorks(what);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryFramedExport, FaultCaught, ::testing::ValuesIn(kValidCalls));

TEST_F(HostTest, AFaultWhileTheArgumentsAreReadReleasesTheCall)
{
    // A page the host may not read, as a freed or guarded buffer would be.
    char* noAccess = static_cast<char*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT, PAGE_NOACCESS));
    ASSERT_NE(nullptr, noAccess);
    for (const char* name : { "BACKUPDB", "UNLOADDB", "VALIDATEDB", "CREATEDB", "ERASEDB", "TRANSLOG" }) {
        const auto& valid = *std::find_if(kValidCalls.begin(), kValidCalls.end(),
                                          [&](const ValidCall& c) { return c.name == std::string(name); });
        for (size_t i = 0; i < valid.args.size(); ++i) {
            for (const char* bad : { reinterpret_cast<const char*>(0x10), static_cast<const char*>(noAccess) }) {
                const std::string what = std::string(name) + " text " + std::to_string(i + 1) + " at " +
                                         std::to_string(reinterpret_cast<uintptr_t>(bad));
                startRow(what);
                auto args = valid.args;
                args[i] = bad;
                const DWORD code = callCatching([&] { callExport(name, args, 1); });
                EXPECT_EQ(static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION), code) << what;
                EXPECT_FALSE(moduleWindow().exists) << what;
                EXPECT_EQ(0, countOf("load DBTL50T.DLL")) << what;
                clearEvents();
                EXPECT_EQ(0, callExport(name, valid.args, 1)) << what << ": the next call";
                EXPECT_EQ(0, callExport("BACKUPDB", backupArgs(), 0)) << what << ": the next call";
            }
        }
    }
    VirtualFree(noAccess, 0, MEM_RELEASE);
}

// Callbacks that the tools library kept and calls after a fault the host caught find no
// call in progress: the call's log (on its stack) and its answer by QANTREL_CONFIRM went
// with it, so they write no line and a question is put to the user.
TEST_F(HostTest, CallbacksKeptPastACaughtFaultFindNoCall)
{
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string path = std::string(temp) + "qantrel-late-callbacks.log";
    DeleteFileA(path.c_str());
    SetEnvironmentVariableA("QANTREL_LOG", path.c_str());
    SetEnvironmentVariableA("QANTREL_CONFIRM", "yes");
    addAction(kEntryBackup, kActCallback, 22, "正在备份");
    addAction(kEntryBackup, kActFault);
    ASSERT_EQ(static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION),
              callCatching([] { callExport("BACKUPDB", backupArgs(), 1); }));
    const auto logSize = [&] {
        WIN32_FILE_ATTRIBUTE_DATA data = {};
        GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data);
        return data.nFileSizeLow;
    };
    const DWORD sizeAfterCall = logSize();
    ASSERT_GT(sizeAfterCall, 0u) << "the call itself was logged";
    clearEvents();

    auto callSaved = reinterpret_cast<StandinCallSavedFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("DBTL50T.DLL"), "StandinCallSaved")));
    EXPECT_EQ(0, callSaved(kEntryBackup, 22, "late message"));
    EXPECT_EQ(1, callSaved(kEntryBackup, 14, "late question"));
    EXPECT_EQ(0, callSaved(kEntryBackup, 18, "late error"));

    EXPECT_EQ(sizeAfterCall, logSize()) << "a callback after the call wrote to the call's log";
    EXPECT_TEXT_EQ((std::vector<std::string>{ box("备份数据库", "late question", 36),
                                              box("错误", "late error", 16) }),
                   boxLines());
    SetEnvironmentVariableA("QANTREL_LOG", nullptr);
    SetEnvironmentVariableA("QANTREL_CONFIRM", nullptr);
    DeleteFileA(path.c_str());
}

// A window procedure of the host's runs while a box is open, and may raise an exception that
// the host catches outside the call: the box's texts go with the call, wiped, and nothing of
// the module stays on the heap (the checks after the test).
TEST_F(HostTest, AFaultRaisedWhileABoxIsOpenLeavesNoCopyOfItsText)
{
    const std::string shortEcho = std::string("cannot connect with ") + kPassword;
    const std::string longEcho = shortEcho + " " + std::string(300, 'x');
    const struct {
        const char* what;
        const char* name;
        std::function<void()> arrange;
    } rows[] = {
        { "a short error text", "BACKUPDB", [&] { addAction(kEntryBackup, kActCallback, 18, shortEcho.c_str()); } },
        { "a long error text", "BACKUPDB", [&] { addAction(kEntryBackup, kActCallback, 18, longEcho.c_str()); } },
        { "a question", "BACKUPDB", [&] { addAction(kEntryBackup, kActCallback, 14, longEcho.c_str()); } },
        { "an entry point missing", "BACKUPDB", [] { g_host.variant = "standin-no-DBBackup.dll"; } },
        { "the library missing", "VALIDATEDB", [] { g_host.libraryMissing = true; } },
        { "DBTVER without its library", "DBTVER", [] { g_host.libraryMissing = true; } },
    };
    for (const auto& row : rows) {
        startRow(row.what);
        row.arrange();
        g_host.shownCopies.clear();
        g_host.shownCopies.reserve(16);
        g_host.onBox = [](const Event&) { RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 0, nullptr); };
        const std::string name = row.name;
        const DWORD code = callCatching([&] {
            if (name == "DBTVER")
                callExport(name, {}, 1);
            else
                callExport(name, name == "BACKUPDB" ? backupArgs() : kValidCalls[2].args, 1);
        });
        g_host.onBox = nullptr;
        EXPECT_EQ(static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION), code) << row.what;
        for (const auto& [copy, chars] : g_host.shownCopies)
            EXPECT_FALSE(holdsPassword(copy, chars * sizeof(wchar_t)))
                << row.what << ": a copy shown still holds the password";
        EXPECT_FALSE(moduleWindow().exists) << row.what;
        std::lock_guard<std::mutex> guard(g_host.heapLock);
        EXPECT_TRUE(g_host.liveBlocks.empty())
            << row.what << ": " << g_host.liveBlocks.size() << " heap blocks left";
        g_host.liveBlocks.clear();
    }
}

TEST_F(HostTest, AFaultInsideDBTVERFreesTheLibrary)
{
    addAction(kEntryToolsVersion, kActFault);
    EXPECT_EQ(static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION), callCatching([] { callExport("DBTVER", {}, 1); }));
    EXPECT_EQ(1, countOf("free"));
}

TEST_F(HostTest, TheExceptionChainAndRegistersAreAsBeforeTheCall)
{
    const void* before = exceptionChainHead();
    for (const ValidCall& call : kValidCalls)
        callExport(call.name, call.args, 0);
    EXPECT_EQ(before, exceptionChainHead());
    // And after a caught fault, the host's own chain is intact.
    addAction(kEntryBackup, kActFault);
    callCatching([] { callExport("BACKUPDB", backupArgs(), 0); });
    EXPECT_EQ(before, exceptionChainHead());
}
