// The callbacks as the tools library sees them, driven from inside DBBackup.
#include "harness.h"

namespace {

// Runs everything through BACKUPDB, so the callback offsets are those of DBBackup's record: 14
// asks a question, 18 reports an error, 22 and 26 both show a status message.
class Callbacks : public HostTest {
protected:
    int backup(int interactive) { return callExport("BACKUPDB", backupArgs(), interactive); }
    static std::vector<Event> callbacks() { return eventsOf("callback"); }
};

}  // namespace

TEST_F(Callbacks, TakeOneTextPointerRemoveItAndReturn16Bits)
{
    addAction(kEntryBackup, kActCallback, 14, "question");
    addAction(kEntryBackup, kActCallback, 18, "error");
    addAction(kEntryBackup, kActCallback, 22, "status");
    addAction(kEntryBackup, kActCallback, 26, "status");
    // Scripted last but called first, since DBToolsInit runs before DBBackup; its null error is
    // therefore the first of the five results.
    addAction(kEntryToolsInit, kActCallback, 0, nullptr);
    // The text sent through offset 18 fails the call, whatever the entries return.
    EXPECT_EQ(1, backup(1));
    const auto calls = callbacks();
    ASSERT_EQ(5u, calls.size());
    const int expected[] = { 0, 1, 0, 0, 0 };  // ReportError(null), Confirm Yes, the rest 0
    for (size_t i = 0; i < calls.size(); ++i) {
        // The callback itself takes its one 32-bit argument off the stack, as __stdcall requires.
        EXPECT_EQ(4, calls[i].popped) << "callback +" << calls[i].value;
        EXPECT_EQ(expected[i], calls[i].result) << "callback +" << calls[i].value;
    }
}

TEST_F(Callbacks, FirstMessageOfAnInteractiveCallShowsTheWindowWithItsCaption)
{
    addAction(kEntryBackup, kActCallback, 22, "正在备份 1/2");
    addAction(kEntryBackup, kActCallback, 26, "正在备份 2/2");
    ASSERT_EQ(0, backup(1));

    const auto entries = eventsOf("entry");
    ASSERT_EQ(3u, entries.size());
    // The entries are DBToolsInit, DBBackup and DBToolsFini, so index 1 is the state on entering
    // DBBackup, before any message was sent.
    EXPECT_TRUE(entries[1].window.exists);
    EXPECT_FALSE(entries[1].window.visible) << "hidden until the first message";
    EXPECT_TEXT_EQ("正在备份数据库", entries[1].window.caption) << "caption in place before it shows";
    RECT work;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    const RECT& r = entries[1].window.rect;
    // Centred in the work area, which leaves out the taskbar, and not on the whole screen. The
    // tolerance of 2 pixels absorbs integer halving.
    EXPECT_NEAR((work.left + work.right) / 2, (r.left + r.right) / 2, 2) << "centred";
    EXPECT_NEAR((work.top + work.bottom) / 2, (r.top + r.bottom) / 2, 2) << "centred";

    const auto calls = callbacks();
    ASSERT_EQ(2u, calls.size());
    EXPECT_TRUE(calls[0].window.visible);
    EXPECT_TEXT_EQ("正在备份 1/2", calls[0].window.text);
    EXPECT_TEXT_EQ("正在备份 2/2", calls[1].window.text);
    // Collects every trace line that begins with "show", so a second showing with any other
    // command fails too. 5 is SW_SHOW.
    EXPECT_EQ(std::vector<std::string>{ "show 5" }, [] {
        std::vector<std::string> shows;
        for (const auto& line : trace())
            if (line.rfind("show", 0) == 0)
                shows.push_back(line);
        return shows;
    }()) << "shown once; later messages only replace the text";
}

TEST_F(Callbacks, SilentCallNeverShowsTheWindowOrItsText)
{
    addAction(kEntryBackup, kActCallback, 22, "message");
    addAction(kEntryBackup, kActCallback, 18, "error");
    // The error still makes the call return 1, though nobody is shown a box.
    EXPECT_EQ(1, backup(0));
    EXPECT_TRUE(eventsOf("show").empty());
    EXPECT_TRUE(boxes().empty());
    for (const Event& e : callbacks()) {
        EXPECT_FALSE(e.window.visible);
        EXPECT_EQ("", e.window.text);
    }
}

TEST_F(Callbacks, AMessageLongerThan256BytesReachesTheControlWhole)
{
    const std::string longText(300, 'x');
    const std::string hugeText = std::string(65535, 'y');
    addAction(kEntryBackup, kActCallback, 22, longText.c_str());
    addAction(kEntryBackup, kActCallback, 22, hugeText.c_str());
    ASSERT_EQ(0, backup(1));
    EXPECT_EQ(longText, callbacks()[0].window.text);
    EXPECT_EQ(hugeText.size(), callbacks()[1].window.text.size());
}

// The status message comes first because it makes the window visible. The first box is the
// question; the success box follows it.
TEST_F(Callbacks, AQuestionHidesAVisibleWindowAndShowsItAgain)
{
    addAction(kEntryBackup, kActCallback, 22, "message");
    addAction(kEntryBackup, kActCallback, 14, "question");
    ASSERT_EQ(0, backup(1));
    const auto shown = boxes();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(36, shown[0].value);
    EXPECT_TRUE(shown[0].window.exists);
    EXPECT_FALSE(shown[0].window.visible) << "hidden while the question is open";
    EXPECT_TRUE(callbacks()[1].window.visible) << "back after the answer";
}

// One scripted question serves both passes, as clearEvents leaves the script alone. A silent call
// suppresses messages and outcome boxes, but not a question.
TEST_F(Callbacks, AQuestionLeavesAHiddenWindowHiddenAndIsAskedInSilentCallsToo)
{
    addAction(kEntryBackup, kActCallback, 14, "question");
    for (int interactive : { 1, 0 }) {
        clearEvents();
        ASSERT_EQ(0, backup(interactive));
        ASSERT_FALSE(boxes().empty());
        EXPECT_EQ(36, boxes()[0].value);
        EXPECT_FALSE(callbacks()[0].window.visible);
        EXPECT_TRUE(eventsOf("show").empty());
    }
}

// A null question returns 0 without a box, where a Yes would return 1, and a null error does not
// fail the call.
TEST_F(Callbacks, NullTextsDoNothing)
{
    addAction(kEntryBackup, kActCallback, 14, nullptr);
    addAction(kEntryBackup, kActCallback, 22, nullptr);
    addAction(kEntryBackup, kActCallback, 18, nullptr);
    ASSERT_EQ(0, backup(1));
    EXPECT_EQ(1u, boxes().size()) << "only the success box";
    EXPECT_TRUE(eventsOf("show").empty());
    for (const Event& e : callbacks())
        EXPECT_EQ(0, e.result);
}

TEST_F(Callbacks, OkAndCancelCommandsLeaveTheWindowOpen)
{
    // Runs inside DBBackup, while the window exists but is still hidden, so it is looked up by the
    // system's dialog class and its caption. SendMessageA returns only when the message has been
    // handled, so the status callback scripted next sees the effect. A failed ASSERT leaves only
    // this lambda, not the test.
    g_host.onHostAction = [](int) {
        HWND window = FindWindowA("#32770", "正在备份数据库");
        ASSERT_NE(nullptr, window);
        SendMessageA(window, WM_COMMAND, IDOK, 0);
        SendMessageA(window, WM_COMMAND, IDCANCEL, 0);
        SendMessageA(window, WM_CLOSE, 0, 0);
    };
    addAction(kEntryBackup, kActHost);
    addAction(kEntryBackup, kActCallback, 22, "still here");
    ASSERT_EQ(0, backup(1));
    EXPECT_TRUE(callbacks()[0].window.exists);
    EXPECT_EQ("still here", callbacks()[0].window.text);
}
