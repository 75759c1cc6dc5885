// The operation log (QANTREL_LOG) and the unattended answers (QANTREL_CONFIRM): what each
// path writes, that a bad log target changes nothing, that the password never reaches the
// file, and that several writers keep every line whole.
#include "harness.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

namespace {

struct LogLine {
    std::string time, pid, tid, exportName, kind, text;
};

std::string convert(const std::string& text, UINT from, UINT to)
{
    if (text.empty())
        return text;
    std::wstring wide(text.size() * 2 + 1, L'\0');
    wide.resize(MultiByteToWideChar(from, 0, text.data(), static_cast<int>(text.size()), &wide[0],
                                    static_cast<int>(wide.size())));
    std::string out(wide.size() * 4 + 1, '\0');
    out.resize(WideCharToMultiByte(to, 0, wide.data(), static_cast<int>(wide.size()), &out[0],
                                   static_cast<int>(out.size()), nullptr, nullptr));
    return out;
}

std::string tempFolder()
{
    char path[MAX_PATH];
    GetTempPathA(MAX_PATH, path);
    return path;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

const std::string kBom = "\xEF\xBB\xBF";

// The lines of a log, their texts turned back into code page 936 for comparing with the
// test's own literals.
std::vector<LogLine> parseLog(const std::string& raw)
{
    std::vector<LogLine> lines;
    std::string body = raw.compare(0, 3, kBom) == 0 ? raw.substr(3) : raw;
    size_t start = 0;
    while (start < body.size()) {
        size_t end = body.find("\r\n", start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "a line without its CR LF at the end: " << body.substr(start);
            break;
        }
        std::vector<std::string> fields;
        std::stringstream line(body.substr(start, end - start));
        for (std::string field; std::getline(line, field, '\t');)
            fields.push_back(field);
        if (fields.size() == 5)
            fields.push_back("");
        if (fields.size() != 6)
            ADD_FAILURE() << "a line of " << fields.size() << " fields: " << body.substr(start, end - start);
        else
            lines.push_back({ fields[0], fields[1], fields[2], fields[3], fields[4],
                              convert(fields[5], CP_UTF8, 936) });
        start = end + 2;
    }
    return lines;
}

std::vector<std::string> eventsIn(const std::vector<LogLine>& lines)
{
    std::vector<std::string> out;
    for (const LogLine& l : lines)
        out.push_back(l.exportName + " " + l.kind + " " + l.text);
    return out;
}

// A fresh log file for each test, named in QANTREL_LOG while the test runs.
class OperationLog : public BenchTest {
protected:
    void SetUp() override
    {
        BenchTest::SetUp();
        path_ = tempFolder() + "qantrel-test.log";
        DeleteFileA(path_.c_str());
        SetEnvironmentVariableA("QANTREL_LOG", path_.c_str());
        SetEnvironmentVariableA("QANTREL_CONFIRM", nullptr);
    }
    void TearDown() override
    {
        SetEnvironmentVariableA("QANTREL_LOG", nullptr);
        SetEnvironmentVariableA("QANTREL_CONFIRM", nullptr);
        DeleteFileA(path_.c_str());
        BenchTest::TearDown();
    }
    std::vector<LogLine> lines() const { return parseLog(readFile(path_)); }
    std::vector<std::string> logged() const { return eventsIn(lines()); }
    void restart()
    {
        BenchTest::SetUp();
        DeleteFileA(path_.c_str());
        SetEnvironmentVariableA("QANTREL_LOG", path_.c_str());
    }

    std::string path_;
};

const std::string kBackupCall =
    "BACKUPDB call lpszDbPath=\"C:\\DB\" lpszDbFile=\"demo.db\" lpszUserId=\"u1\" lpszPassword=*** "
    "lpszOutputDir=\"C:\\DB\\BACKUP\" lpszEngine=\"C:\\Sybase\\SQL Anywhere 5.0\\win32\\dbeng50.exe\" "
    "nInteractive=0";
// The call's line when the call ends before its checks: no derived output directory yet.
const std::string kCallBeforeChecks =
    "BACKUPDB call lpszDbPath=\"C:\\DB\" lpszDbFile=\"demo.db\" lpszUserId=\"u1\" lpszPassword=*** "
    "lpszOutputDir=\"\" lpszEngine=\"C:\\Sybase\\SQL Anywhere 5.0\\win32\\dbeng50.exe\" nInteractive=0";
const std::string kLoaded = "BACKUPDB load DBTL50T.DLL loaded";
const std::string kInit = "BACKUPDB tools DBToolsInit -> 0";
const std::string kBackup = "BACKUPDB tools DBBackup -> 0";
const std::string kFini = "BACKUPDB tools DBToolsFini -> 0";
const std::string kSucceeded = "BACKUPDB succeeded 备份数据库文件成功!";
const std::string kFailed = "BACKUPDB failed 备份数据库文件失败!";
const std::string kResult0 = "BACKUPDB result 0";
std::string result1(const char* code) { return std::string("BACKUPDB result 1, reason ") + code; }

}  // namespace

TEST_F(OperationLog, EachPathOfACallWritesItsEventsInOrder)
{
    const std::string longDir = "E:\\" + std::string(300, 'o');
    const struct {
        const char* what;
        std::function<void(std::vector<const char*>&)> arrange;
        int result;
        std::vector<std::string> expected;
    } rows[] = {
        { "success", [](auto&) {}, 0, { kBackupCall, kLoaded, kInit, kBackup, kFini, kSucceeded, kResult0 } },
        { "a status message", [](auto&) { addAction(kEntryBackup, kActCallback, 22, "正在备份 1/2\t页"); },
          0, { kBackupCall, kLoaded, kInit, "BACKUPDB message 正在备份 1/2 页", kBackup, kFini, kSucceeded, kResult0 } },
        { "an empty argument", [](auto& a) { a[0] = " "; }, 1,
          { "BACKUPDB call lpszDbPath=\"\" lpszDbFile=\"demo.db\" lpszUserId=\"u1\" lpszPassword=*** "
            "lpszOutputDir=\"\" lpszEngine=\"C:\\Sybase\\SQL Anywhere 5.0\\win32\\dbeng50.exe\" nInteractive=0",
            "BACKUPDB refused 没有指定数据库路径!", result1("0x20000101") } },
        { "a ';' in the password", [](auto& a) { a[3] = "pw;DBF=x"; }, 1,
          { kBackupCall, "BACKUPDB refused 密码不能包含分号!", result1("0x20000202") } },
        { "a text too long", [&](auto& a) { a[4] = longDir.c_str(); }, 1,
          { "BACKUPDB call lpszDbPath=\"C:\\DB\" lpszDbFile=\"demo.db\" lpszUserId=\"u1\" lpszPassword=*** "
            "lpszOutputDir=\"" + longDir + "\" lpszEngine=\"C:\\Sybase\\SQL Anywhere 5.0\\win32\\dbeng50.exe\" "
            "nInteractive=0", "BACKUPDB refused 输出目录路径太长!", result1("0x20000301") } },
        { "no memory", [](auto&) { g_host.allocationsBeforeFailure = 0; }, 1,
          { kCallBeforeChecks, "BACKUPDB failed 内存不够! (no memory for the progress window)",
            result1("0x20000401") } },
        { "no window", [](auto&) { g_host.failCreateDialog = true; }, 1,
          { kCallBeforeChecks, "BACKUPDB failed 内存不够! (the progress window could not be created, error 8)", result1("0x20000402") } },
        { "no tools library", [](auto&) { g_host.libraryMissing = true; }, 1,
          { kBackupCall, "BACKUPDB load DBTL50T.DLL not loaded, error 126", "BACKUPDB failed 装入DBTL50T.DLL失败!",
            result1("0x20000501") } },
        { "a missing entry point", [](auto&) { g_host.variant = "standin-no-DBToolsFini.dll"; }, 1,
          { kBackupCall, kLoaded, "BACKUPDB failed DBToolsFini地址错误!", result1("0x20000502") } },
        { "DBToolsInit fails", [](auto&) { script(kEntryToolsInit).result = 0x10001; }, 1,
          { kBackupCall, kLoaded, "BACKUPDB tools DBToolsInit -> 65537", kFailed, result1("0x20000503") } },
        { "DBBackup fails", [](auto&) { script(kEntryBackup).result = -1; }, 1,
          { kBackupCall, kLoaded, kInit, "BACKUPDB tools DBBackup -> -1", kFailed, kFini, result1("0x20000504") } },
        { "DBToolsFini fails", [](auto&) { script(kEntryToolsFini).result = 3; }, 1,
          { kBackupCall, kLoaded, kInit, kBackup, "BACKUPDB tools DBToolsFini -> 3", kFailed, result1("0x20000507") } },
        { "a reported error", [](auto&) { addAction(kEntryBackup, kActCallback, 18, "数据库正在使用"); }, 1,
          { kBackupCall, kLoaded, kInit, "BACKUPDB error 数据库正在使用", kBackup, kFini, kFailed, result1("0x20000506") } },
        { "a question answered by the user", [](auto&) {
              addAction(kEntryBackup, kActCallback, 14, "覆盖吗?");
              g_host.questionAnswer = IDNO;
          }, 0,
          { kBackupCall, kLoaded, kInit, "BACKUPDB question 覆盖吗?", "BACKUPDB answer no, by the user", kBackup,
            kFini, kSucceeded, kResult0 } },
        { "a question answered yes by QANTREL_CONFIRM", [](auto&) {
              addAction(kEntryBackup, kActCallback, 14, "覆盖吗?");
              SetEnvironmentVariableA("QANTREL_CONFIRM", "Yes");
          }, 0,
          { kBackupCall, kLoaded, kInit, "BACKUPDB question 覆盖吗?", "BACKUPDB answer yes, by QANTREL_CONFIRM",
            kBackup, kFini, kSucceeded, kResult0 } },
        { "a question answered no by QANTREL_CONFIRM", [](auto&) {
              addAction(kEntryBackup, kActCallback, 14, "覆盖吗?");
              SetEnvironmentVariableA("QANTREL_CONFIRM", "NO");
          }, 0,
          { kBackupCall, kLoaded, kInit, "BACKUPDB question 覆盖吗?", "BACKUPDB answer no, by QANTREL_CONFIRM",
            kBackup, kFini, kSucceeded, kResult0 } },
        { "a fault caught by the host", [](auto&) { addAction(kEntryBackup, kActFault); }, -1,
          { kBackupCall, kLoaded, kInit,
            "BACKUPDB exception 0xC0000005, the call was released on its way to the host" } },
    };
    for (const auto& row : rows) {
        restart();
        SetEnvironmentVariableA("QANTREL_CONFIRM", nullptr);
        auto args = backupArgs();
        row.arrange(args);
        int result = -1;
        callCatching([&] { result = callExport("BACKUPDB", args, 0); });
        g_host.allocationsBeforeFailure = -1;
        g_host.failCreateDialog = false;
        EXPECT_EQ(row.result, result) << row.what;
        EXPECT_TEXT_EQ(row.expected, logged()) << row.what;
    }
}

TEST_F(OperationLog, EveryLineCarriesTimeProcessAndThreadAndTheFileIsUtf8WithAByteOrderMark)
{
    ASSERT_EQ(1, callExport("BACKUPDB", { "C:\\DB", "demo.db", "u1", "p;w", "", "" }, 0));
    const std::string raw = readFile(path_);
    EXPECT_EQ(kBom, raw.substr(0, 3));
    EXPECT_NE(std::string::npos, raw.find("\tBACKUPDB\trefused\t\xE5\xAF\x86\xE7\xA0\x81")) << "密码 in UTF-8";
    ASSERT_EQ(0, callExport("BACKUPDB", backupArgs(), 0));
    const std::string twice = readFile(path_);
    EXPECT_EQ(std::string::npos, twice.find(kBom, 3)) << "one byte order mark, at the start only";
    const std::regex time(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})");
    for (const LogLine& l : lines()) {
        EXPECT_TRUE(std::regex_match(l.time, time)) << l.time;
        EXPECT_EQ(std::to_string(GetCurrentProcessId()), l.pid);
        EXPECT_EQ(std::to_string(GetCurrentThreadId()), l.tid);
    }
}

TEST_F(OperationLog, EveryExportLogsItsCallAndResultAndDBTVERToo)
{
    for (const ValidCall& call : kValidCalls) {
        restart();
        ASSERT_EQ(0, callExport(call.name, call.args, 1)) << call.name;
        const auto events = lines();
        ASSERT_FALSE(events.empty()) << call.name;
        EXPECT_EQ("call", events.front().kind) << call.name;
        EXPECT_EQ(std::string(call.name) + " result 0", eventsIn(events).back()) << call.name;
        for (const LogLine& l : events)
            EXPECT_EQ(call.name, l.exportName);
    }
    restart();
    ASSERT_EQ(0, callExport("UNLOADDB", kValidCalls[4].args, 0, 1));
    EXPECT_EQ("UNLOADDB call lpszDbPath=\"D:\\DATA\" lpszDbFile=\"S.DB\" lpszUserId=\"u1\" lpszPassword=*** "
              "lpszOutputDir=\"D:\\DATA\\UNLOAD\" lpszReloadFile=\"RELOAD.SQL\" "
              "lpszEngine=\"C:\\Sybase\\SQL Anywhere 5.0\\win32\\dbeng50.exe\" byUnloadOption=1 nInteractive=0",
              logged().front());

    restart();
    script(kEntryToolsVersion).result = 5;
    EXPECT_EQ(5, callExport("DBTVER", {}, 1));
    EXPECT_TEXT_EQ((std::vector<std::string>{ "DBTVER call nInteractive=1", "DBTVER load DBTL50T.DLL loaded",
                                         "DBTVER tools DBToolsVersion -> 5", "DBTVER result 5" }),
              logged());
    restart();
    g_host.variant = "standin-no-DBToolsVersion.dll";
    EXPECT_EQ(0, callExport("DBTVER", {}, 0));
    EXPECT_TEXT_EQ((std::vector<std::string>{ "DBTVER call nInteractive=0", "DBTVER load DBTL50T.DLL loaded",
                                         "DBTVER failed DBToolsVersion地址错误!", "DBTVER result 0, reason 0x20000502" }),
              logged());
}

TEST_F(OperationLog, ACallRefusedBecauseAnotherIsInProgressSaysSo)
{
    int nested = -1;
    g_host.onHostAction = [&](int) { nested = callExport("VALIDATEDB", kValidCalls[2].args, 0); };
    addAction(kEntryBackup, kActHost);
    ASSERT_EQ(0, callExport("BACKUPDB", backupArgs(), 0));
    EXPECT_EQ(1, nested);
    EXPECT_TEXT_EQ((std::vector<std::string>{ kBackupCall, kLoaded, kInit, "VALIDATEDB refused another call is in progress",
                                         "VALIDATEDB result 1, reason 0x20000403", kBackup, kFini, kSucceeded, kResult0 }),
              logged());
}

TEST_F(OperationLog, AVeryLongTextIsCutInTheLogOnlyWithAMark)
{
    const std::string huge(65536, 'm');
    addAction(kEntryBackup, kActCallback, 22, huge.c_str());
    ASSERT_EQ(0, callExport("BACKUPDB", backupArgs(), 1));
    const auto events = lines();
    const auto message = std::find_if(events.begin(), events.end(), [](const LogLine& l) { return l.kind == "message"; });
    ASSERT_NE(events.end(), message);
    EXPECT_EQ(std::string(2048, 'm') + " [...cut]", message->text);
}

// With QANTREL_CONFIRM set, no box opens and the window is left alone; the callback
// returns what that answer returns from a box, so "no" still fails an erase.
TEST_F(BenchTest, QuestionsAnsweredByTheSettingOpenNoBox)
{
    const struct {
        const char* setting;
        int eraseResult;
        int confirmResult;
    } rows[] = { { "yes", 0, 1 }, { "YES", 0, 1 }, { "no", 1, 0 }, { "No", 1, 0 }, { "no ", 1, 0 },
                 { " \tYes  ", 0, 1 } };
    for (const auto& row : rows) {
        SetUp();
        SetEnvironmentVariableA("QANTREL_CONFIRM", row.setting);
        addAction(kEntryErase, kActCallback, 14, "正在删除");
        addAction(kEntryErase, kActCallback, 6, "删除吗?");
        EXPECT_EQ(row.eraseResult, callExport("ERASEDB", { "C:\\DB", "demo.db" }, 1)) << row.setting;
        EXPECT_TRUE(boxes().size() == 1 && boxes()[0].value != 36) << row.setting << ": only the result box";
        EXPECT_EQ(1, countOf("show 5")) << row.setting << ": shown once by the message, never hidden";
        const auto calls = eventsOf("callback");
        ASSERT_EQ(2u, calls.size());
        EXPECT_EQ(row.confirmResult, calls[1].result) << row.setting;
    }
    // Any other value asks, as when unset.
    for (const char* other : { "y", "true", "", "n o", "yes!" }) {
        SetUp();
        SetEnvironmentVariableA("QANTREL_CONFIRM", other);
        addAction(kEntryErase, kActCallback, 6, "删除吗?");
        EXPECT_EQ(0, callExport("ERASEDB", { "C:\\DB", "demo.db" }, 0)) << other;
        EXPECT_TEXT_EQ(std::vector<std::string>{ box("删除数据库文件", "删除吗?", 36) }, boxLines()) << other;
    }
    SetEnvironmentVariableA("QANTREL_CONFIRM", nullptr);
}

TEST_F(BenchTest, ALogThatCannotBeWrittenChangesNothingAboutTheCall)
{
    const std::string temp = tempFolder();
    const std::string readOnly = temp + "qantrel-readonly.log";
    const std::string held = temp + "qantrel-held.log";
    SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(readOnly.c_str());
    CloseHandle(CreateFileA(readOnly.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY);
    HANDLE holder = CreateFileA(held.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, holder);

    const struct {
        const char* what;
        std::string path;
    } targets[] = {
        { "a folder that does not exist", temp + "no-such-folder\\q.log" },
        { "a folder", temp },
        { "a read-only file", readOnly },
        { "a file another handle holds without sharing", held },
        { "a 300-byte path", temp + std::string(300 - temp.size(), 'p') },
        { "invalid characters", temp + "q<>|?*.log" },
    };
    const auto run = [](bool interactive) {
        clearEvents();
        addAction(kEntryBackup, kActCallback, 22, "正在备份");
        addAction(kEntryBackup, kActCallback, 14, "覆盖吗?");
        addAction(kEntryBackup, kActCallback, 18, "磁盘满");
        const int result = callExport("BACKUPDB", backupArgs(), interactive);
        std::memset(g_host.bench.scripts, 0, sizeof g_host.bench.scripts);
        return std::make_pair(result, trace());
    };
    for (bool interactive : { true, false }) {
        SetEnvironmentVariableA("QANTREL_LOG", nullptr);
        const auto without = run(interactive);
        for (const auto& target : targets) {
            SetEnvironmentVariableA("QANTREL_LOG", target.path.c_str());
            EXPECT_EQ(without, run(interactive)) << target.what << ", interactive " << interactive;
        }
    }
    SetEnvironmentVariableA("QANTREL_LOG", nullptr);
    CloseHandle(holder);
    EXPECT_EQ(0u, readFile(held).size()) << "nothing was written past the holder";
    DeleteFileA(held.c_str());
    SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(0u, readFile(readOnly).size());
    DeleteFileA(readOnly.c_str());
}

TEST_F(OperationLog, ThePasswordNeverReachesTheLog)
{
    const std::string echo = std::string("连接 UID=u1;PWD=") + kPassword + ";DBF=demo.db";
    const std::string twice = std::string(kPassword) + kPassword;
    for (const ValidCall& call : kValidCalls) {
        if (!call.takesPassword)
            continue;
        for (int path = 0; path < 6; ++path) {
            std::memset(g_host.bench.scripts, 0, sizeof g_host.bench.scripts);
            g_host.libraryMissing = path == 2;
            auto args = call.args;
            if (path == 1)
                args[0] = "";  // refused before loading
            if (path == 3)
                script(call.entry).result = 1;
            if (path == 4)
                args[2] = twice.c_str();  // the password inside another argument
            addAction(call.entry, kActCallback, call.statusOffset, echo.c_str());
            addAction(call.entry, kActCallback, call.reportOffset, echo.c_str());
            if (call.confirmOffset >= 0)
                addAction(call.entry, kActCallback, call.confirmOffset, twice.c_str());
            if (path == 5)
                addAction(call.entry, kActFault);
            callCatching([&] { callExport(call.name, args, path % 2); });
            g_host.libraryMissing = false;
        }
    }
    const std::string raw = readFile(path_);
    EXPECT_EQ(std::string::npos, raw.find(kPassword)) << raw;
    EXPECT_NE(std::string::npos, raw.find("PWD=***;DBF=demo.db")) << "the echo was logged, masked";
    EXPECT_NE(std::string::npos, raw.find("lpszUserId=\"******\"")) << "masked inside other arguments too";
}

TEST_F(OperationLog, LinesStayWholeWithSeveralThreadsAndProcessesAppending)
{
    // Two other processes: this program started again as a plain log writer.
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string command = std::string("\"") + self + "\" --log-writer 40";
    std::vector<PROCESS_INFORMATION> children;
    for (int i = 0; i < 2; ++i) {
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION child = {};
        ASSERT_TRUE(CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                   &startup, &child));
        children.push_back(child);
    }
    g_host.recording = false;
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 40; ++i)
                callExport(t ? "DBTVER" : "BACKUPDB", t ? std::vector<const char*>{} : backupArgs(), 0);
        });
    for (auto& thread : threads)
        thread.join();
    for (auto& child : children) {
        WaitForSingleObject(child.hProcess, 60000);
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
    }
    g_host.recording = true;

    // Per process and thread, the lines form whole calls: "call" (or a refusal at once)
    // first, "result" last, nothing of another call in between.
    std::map<std::string, std::vector<LogLine>> writers;
    const auto all = lines();
    for (const LogLine& l : all)
        writers[l.pid + "/" + l.tid].push_back(l);
    EXPECT_EQ(4u, writers.size());
    size_t calls = 0;
    for (const auto& writer : writers) {
        bool inCall = false;
        std::string exportName;
        for (const LogLine& l : writer.second) {
            if (!inCall) {
                EXPECT_TRUE(l.kind == "call" || l.kind == "refused") << writer.first << ": " << l.kind;
                inCall = true;
                exportName = l.exportName;
            }
            EXPECT_EQ(exportName, l.exportName) << writer.first;
            if (l.kind == "result") {
                inCall = false;
                ++calls;
            }
        }
        EXPECT_FALSE(inCall) << writer.first << ": a call without its result";
    }
    EXPECT_EQ(160u, calls);
}
