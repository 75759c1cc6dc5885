// Calls where the progress window cannot be created: a service, a task run while nobody is
// logged on, a desktop whose heap is used up. A silent call never shows the window, so it
// goes on without it and logs once that there is none; an interactive call fails as when
// there is no memory for it. Either way the call's line holds its arguments as completed.
//
// The suite runs here with CreateDialogParamW failing, and again (dll_without_a_desktop)
// under Wine's X11 driver with DISPLAY unset, where no window can be created at all.
#include "harness.h"
#include "logreader.h"

#include <cstdlib>
#include <regex>

namespace {

class NoDesktop : public HostTest {
protected:
    // A fresh log, and no window to be had.
    void SetUp() override
    {
        HostTest::SetUp();
        char folder[MAX_PATH];
        GetTempPathA(MAX_PATH, folder);
        path_ = std::string(folder) + "qantrel-nodesktop.log";
        g_host.failCreateDialog = !withoutDesktop();
        DeleteFileA(path_.c_str());
        SetEnvironmentVariableA("QANTREL_LOG", path_.c_str());
    }
    void TearDown() override
    {
        HostTest::TearDown();
        SetEnvironmentVariableA("QANTREL_LOG", nullptr);
        DeleteFileA(path_.c_str());
    }

    static bool withoutDesktop() { return std::getenv("QANTREL_NO_DESKTOP") != nullptr; }

    // The log's lines, read by the log line's own reader.
    std::vector<LogLine> lines() const { return parseLog(readFile(path_)); }

    std::string path_;
};

std::string describe(const std::vector<LogLine>& lines)
{
    std::string out;
    for (const LogLine& line : lines)
        out += "\n  " + line.kind + " " + line.text;
    return out;
}

// The Windows error the log names: 8 from the hook, whatever Wine says without a display.
const std::regex kNoWindowLine(
    R"(no progress window \(it could not be created, error (\d+)\): the silent call goes on without it)");

}  // namespace

TEST_F(NoDesktop, ASilentCallOfEveryExportGoesOnWithoutTheWindowAndSaysSoOnce)
{
    for (const ValidCall& call : kValidCalls) {
        startRow(call.name);
        addAction(call.entry, kActCallback, call.statusOffset, "正在处理");
        EXPECT_EQ(0, callExport(call.name, call.args, 0))
            << call.name << std::hex << ", got 0x" << g_host.lastError;
        EXPECT_EQ(0u, g_host.lastError) << call.name;
        EXPECT_TRUE(boxes().empty()) << call.name;
        const auto all = lines();
        int toolsCalls = 0, messages = 0;
        for (const LogLine& line : all) {
            toolsCalls += line.kind == "tools";
            messages += line.kind == "message";
        }
        EXPECT_LE(3, toolsCalls) << call.name << ": DBToolsInit, the operation, DBToolsFini" << describe(all);
        EXPECT_EQ(1, messages) << call.name << describe(all);
        ASSERT_LE(3u, all.size()) << call.name << describe(all);
        EXPECT_EQ("call", all[0].kind) << call.name << describe(all);
        EXPECT_EQ("window", all[1].kind) << call.name << describe(all);
        std::smatch match;
        ASSERT_TRUE(std::regex_match(all[1].text, match, kNoWindowLine)) << call.name << describe(all);
        if (!withoutDesktop()) {
            EXPECT_EQ("8", match[1].str()) << call.name;
        } else {
            EXPECT_NE("0", match[1].str()) << call.name;
        }
        int windowLines = 0;
        for (const LogLine& line : all)
            windowLines += line.kind == "window";
        EXPECT_EQ(1, windowLines) << call.name << describe(all);
        EXPECT_EQ("result", all.back().kind) << call.name << describe(all);
        EXPECT_EQ("0", all.back().text) << call.name << describe(all);
    }
}

// The call's line of an interactive call that fails for want of a window is the one its
// silent twin writes before it goes on: defaults and derived folders filled in.
TEST_F(NoDesktop, AnInteractiveCallFailsAsOutOfMemoryWithItsArgumentsCompleted)
{
    for (const ValidCall& call : kValidCalls) {
        startRow(std::string(call.name) + ", silent");
        callExport(call.name, call.args, 0);
        const auto silent = lines();
        ASSERT_FALSE(silent.empty()) << call.name;
        std::string expected = std::regex_replace(silent[0].text, std::regex("nInteractive=0$"), "nInteractive=1");

        startRow(std::string(call.name) + ", interactive");
        EXPECT_EQ(1, callExport(call.name, call.args, 1)) << call.name;
        EXPECT_EQ(static_cast<DWORD>(QANTREL_E_NO_WINDOW), g_host.lastError)
            << call.name << std::hex << ", got 0x" << g_host.lastError;
        EXPECT_TEXT_EQ(std::vector<std::string>{ box("错误", "内存不够!", 16) }, boxLines()) << call.name;
        EXPECT_EQ(0, countOf("load DBTL50T.DLL")) << call.name;
        const auto all = lines();
        ASSERT_EQ(3u, all.size()) << call.name << describe(all);
        EXPECT_EQ("call", all[0].kind) << call.name;
        EXPECT_EQ(expected, all[0].text) << call.name;
        EXPECT_EQ("failed", all[1].kind) << call.name << describe(all);
    }
}

// Without a desktop a question's box cannot open either: the answer is No, and the log says
// it was nobody's, with the Windows error, instead of "no, by the user".
TEST_F(NoDesktop, AQuestionThatNoBoxCanShowIsANoThatTheLogExplains)
{
    for (const ValidCall& call : kValidCalls) {
        if (call.confirmOffset < 0)
            continue;
        startRow(call.name);
        addAction(call.entry, kActCallback, call.confirmOffset, "覆盖吗?");
        g_host.answers.push_back(0);
        g_host.onBox = [](const Event&) { SetLastError(ERROR_INVALID_WINDOW_HANDLE); };
        callExport(call.name, call.args, 0);
        g_host.onBox = nullptr;
        const auto all = lines();
        std::string answer;
        for (const LogLine& line : all)
            if (line.kind == "answer")
                answer = line.text;
        EXPECT_EQ("no: the question box could not be opened, error 1400", answer) << call.name << describe(all);
    }
}
