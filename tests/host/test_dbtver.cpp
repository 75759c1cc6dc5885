// DBTVER: load, ask the version, free; two error boxes; no window, no per-call state.
#include "harness.h"

namespace {

// "装入DBTL50T.DLL失败!" and "错误" spelled as GBK bytes, so a wrong character set fails.
const char kLoadFailedGbk[] = "\xD7\xB0\xC8\xEB" "DBTL50T.DLL" "\xCA\xA7\xB0\xDC!";
const char kErrorTitleGbk[] = "\xB4\xED\xCE\xF3";

class Dbtver : public BenchTest {};

}  // namespace

TEST_F(Dbtver, PassesTheWhole32BitVersionThroughAndFreesTheLibrary)
{
    for (long version : { 0x12345678L, 0L, 1L, -1L, 0x10000L }) {
        clearEvents();
        script(kEntryToolsVersion).result = version;
        EXPECT_EQ(version, callExport("DBTVER", {}, 1));
        const std::vector<std::string> expected = {
            "load DBTL50T.DLL", "getproc DBToolsVersion", "call DBToolsVersion", "free",
        };
        EXPECT_EQ(expected, trace()) << "version " << version;
    }
}

TEST_F(Dbtver, MissingLibraryShowsOneBoxOnlyWhenInteractive)
{
    g_host.libraryMissing = true;
    for (int interactive : { 1, 0, 2, -1 }) {
        clearEvents();
        EXPECT_EQ(0, callExport("DBTVER", {}, interactive));
        std::vector<std::string> expected = { "load DBTL50T.DLL" };
        if (interactive == 1)
            expected.push_back(box(kErrorTitleGbk, kLoadFailedGbk, 16));
        EXPECT_EQ(expected, trace()) << "nInteractive " << interactive;
    }
    EXPECT_EQ(nullptr, boxes().empty() ? nullptr : boxes()[0].owner);
}

TEST_F(Dbtver, MissingEntryPointShowsItsBoxFreesAndReturnsZero)
{
    g_host.variant = "standin-no-DBToolsVersion.dll";
    for (int interactive : { 1, 0 }) {
        clearEvents();
        EXPECT_EQ(0, callExport("DBTVER", {}, interactive));
        std::vector<std::string> expected = { "load DBTL50T.DLL", "getproc DBToolsVersion" };
        if (interactive == 1)
            expected.push_back(box("错误", "DBToolsVersion地址错误!", 16));
        expected.push_back("free");
        EXPECT_EQ(expected, trace()) << "nInteractive " << interactive;
    }
}

TEST_F(Dbtver, CreatesNoWindowAndLeavesTheCallStateAlone)
{
    // A callback kept from an interactive call still sees that call's mode after DBTVER(0).
    addAction(kEntryBackup, kActCallback, 22, "first");
    ASSERT_EQ(0, callExport("BACKUPDB", backupArgs(), 1));
    clearEvents();
    EXPECT_EQ(0, callExport("DBTVER", {}, 0));
    EXPECT_TRUE(eventsOf("show").empty());
    EXPECT_TRUE(eventsOf("caption").empty());
    auto callSaved = reinterpret_cast<StandinCallSavedFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("DBTL50T.DLL"), "StandinCallSaved")));
    clearEvents();
    callSaved(kEntryBackup, 18, "late error");
    EXPECT_EQ(1u, boxes().size()) << "g_bInteractive is still 1";

    ASSERT_EQ(0, callExport("BACKUPDB", backupArgs(), 0));
    EXPECT_EQ(0, callExport("DBTVER", {}, 1));
    clearEvents();
    callSaved(kEntryBackup, 18, "late error");
    EXPECT_TRUE(boxes().empty()) << "g_bInteractive is still 0";
}
