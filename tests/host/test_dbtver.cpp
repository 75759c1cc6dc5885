// DBTVER: load, ask the version, free; two error boxes; no window, no per-call state.
#include "harness.h"

namespace {

// "装入DBTL50T.DLL失败!" and "错误" spelled as GBK bytes, so a wrong character set fails.
const char kLoadFailedGbk[] = "\xD7\xB0\xC8\xEB"
                              "DBTL50T.DLL"
                              "\xCA\xA7\xB0\xDC!";
const char kErrorTitleGbk[] = "\xB4\xED\xCE\xF3";

class Dbtver : public HostTest {};

}  // namespace

TEST_F(Dbtver, PassesTheWhole32BitVersionThroughAndFreesTheLibrary)
{
    for (long version : { 0x12345678L, 0L, 1L, -1L, 0x10000L }) {
        clearEvents();
        script(kEntryToolsVersion).result = version;
        EXPECT_EQ(version, callExport("DBTVER", {}, 1));
        const std::vector<std::string> expected = {
            "load DBTL50T.DLL",
            "getproc DBToolsVersion",
            "call DBToolsVersion",
            "free",
        };
        EXPECT_TEXT_EQ(expected, trace()) << "version " << version;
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
        EXPECT_TEXT_EQ(expected, trace()) << "nInteractive " << interactive;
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
        EXPECT_TEXT_EQ(expected, trace()) << "nInteractive " << interactive;
    }
}

// DBTVER may run while a framed call is in progress (from inside the tools library, say):
// it makes no window and leaves that call's mode, window and outcome as they were.
TEST_F(Dbtver, CreatesNoWindowAndLeavesARunningCallAlone)
{
    int version = -1;
    g_host.onHostAction = [&](int) { version = callExport("DBTVER", {}, 0); };
    script(kEntryToolsVersion).result = 5;
    addAction(kEntryBackup, kActCallback, 22, "first");
    addAction(kEntryBackup, kActHost);
    addAction(kEntryBackup, kActCallback, 22, "second");
    ASSERT_EQ(0, callExport("BACKUPDB", backupArgs(), 1));
    EXPECT_EQ(5, version);
    const auto calls = eventsOf("callback");
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ("second", calls[1].window.text) << "still interactive, still its window";
    EXPECT_EQ(1, countOf("show 5")) << "DBTVER neither hid nor showed it";
    EXPECT_TEXT_EQ(box("备份数据库", "备份数据库文件成功!", 64), boxLines().back());

    // A failure reported before DBTVER still fails the call after it.
    startRow("a failure reported before DBTVER");
    g_host.onHostAction = [&](int) { version = callExport("DBTVER", {}, 1); };
    addAction(kEntryBackup, kActCallback, 18, "磁盘已满");
    addAction(kEntryBackup, kActHost);
    EXPECT_EQ(1, callExport("BACKUPDB", backupArgs(), 0));
    EXPECT_TRUE(boxes().empty()) << "still silent";
}
