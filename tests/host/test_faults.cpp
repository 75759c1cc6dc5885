// Faults the frame mends: texts too long, ';' in a connection string, GBK separators,
// one call at a time, callbacks without a window, the password wiped, no memory.
#include "harness.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <sstream>
#include <thread>

namespace {

// Most rows here go through BACKUPDB, interactive unless said otherwise, because a refusal then
// leaves a box that the trace can be compared with.
class Faults : public HostTest {
protected:
    static int backup(const std::vector<const char*>& args, int interactive = 1)
    {
        return callExport("BACKUPDB", args, interactive);
    }
    // The whole trace of a refused interactive call: one box with the error icon (16) and nothing
    // else. Comparing it with trace() therefore also shows that no library was loaded and no tools
    // function was called.
    static std::vector<std::string> refusal(const char* message) { return { box("错误", message, 16) }; }
};

// Run by hostWindowProc on WM_APP. The test stores a lambda here that refers to its own locals, so
// it has to be emptied again before those locals go.
std::function<void()> g_onHostMessage;

// A window of the host's own, whose procedure calls into the module.
LRESULT CALLBACK hostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Creating and destroying the window sends it other messages too; the test on WM_APP keeps
    // those from running the hook.
    if (message == WM_APP && g_onHostMessage)
        g_onHostMessage();
    return DefWindowProcA(window, message, wParam, lParam);
}

StandinCallSavedFn callSaved()
{
    return reinterpret_cast<StandinCallSavedFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("DBTL50T.DLL"), "StandinCallSaved")));
}

}  // namespace

TEST_F(Faults, A255ByteTextPassesWholeAndA256ByteTextIsRefusedBeforeLoading)
{
    // 3 bytes of "E:\" and 252 letters make 255, which with the terminator fills 256 bytes. One
    // letter more is the shortest text that must be refused.
    const std::string out255 = "E:\\" + std::string(252, 'o');
    const std::string out256 = out255 + "o";
    const std::string engine256(256, 'e');
    // Short enough by itself, but not once joined: "UID=" 4 + 240 + ";PWD=" 5 + "pw" 2 + ";DBF=" 5
    // + "C:\DB\demo.db" 13 = 269 bytes.
    const std::string longUser(240, 'u');
    ASSERT_EQ(0, backup({ "C:\\DB", "demo.db", "u1", "pw", out255.c_str(), "" }));
    // Field 2 of the backup record is the output directory. The terminator is checked separately,
    // since a text that just fits is where it would be lost.
    EXPECT_EQ(out255, textAt(kEntryBackup, 2));
    EXPECT_TRUE(terminatedAt(kEntryBackup, 2));

    const struct {
        std::vector<const char*> args;
        const char* message;
    } rows[] = {
        { { "C:\\DB", "demo.db", "u1", "pw", out256.c_str(), "" }, "输出目录路径太长!" },
        { { "C:\\DB", "demo.db", "u1", "pw", "", engine256.c_str() }, "数据库引擎路径太长!" },
        { { "C:\\DB", "demo.db", longUser.c_str(), "pw", "", "" }, "数据库连接字符串太长!" },
    };
    for (const auto& row : rows) {
        startRow(row.message);
        EXPECT_EQ(1, backup(row.args));
        EXPECT_TEXT_EQ(refusal(row.message), trace());
        // The box of the interactive call must be gone from the trace before the silent call,
        // which has to return the same 1 without showing or loading anything.
        clearEvents();
        EXPECT_EQ(1, backup(row.args, 0));
        EXPECT_TRUE(trace().empty());
    }
}

TEST_F(Faults, ASemicolonInAConnectionFieldIsRefusedAfterTheOwnChecks)
{
    // The connection string separates its fields with ';', so "u1;DBN=x" as a user ID would bring
    // in a field of its own. Path and file share one message because they are joined into one DBF=
    // value. The last row has two faults, a ';' in the user ID and no password; the missing
    // password is reported, which pins the order of the checks.
    const struct {
        std::vector<const char*> args;
        const char* message;
    } rows[] = {
        { { "C:\\DB", "demo.db", "u1;DBN=x", "pw", "", "" }, "用户名不能包含分号!" },
        { { "C:\\DB", "demo.db", "u1", "p;w", "", "" }, "密码不能包含分号!" },
        { { "C:\\DB", "demo.db;UID=dba", "u1", "pw", "", "" }, "数据库路径不能包含分号!" },
        { { "C:\\D;B", "demo.db", "u1", "pw", "", "" }, "数据库路径不能包含分号!" },
        { { "C:\\DB", "demo.db", "u1;", "", "", "" }, "没有指定密码!" },
    };
    for (const auto& row : rows) {
        startRow(row.message);
        EXPECT_EQ(1, backup(row.args));
        EXPECT_TEXT_EQ(refusal(row.message), trace());
    }
}

TEST_F(Faults, SeparatorTestLooksAtTheLastCharacterNotTheLastByte)
{
    // 0xB1 0x5C is one GBK character whose second byte happens to be '\'.
    const struct {
        const char* dir;
        const char* output;
        const char* dbf;
    } rows[] = {
        { "D:\\\xB1\x5C", "D:\\\xB1\x5C\\BACKUP", "D:\\\xB1\x5C\\demo.db" },
        { "D:\\\xB1\x5C\\", "D:\\\xB1\x5C\\BACKUP", "D:\\\xB1\x5C\\demo.db" },
        { "D:\\数据库", "D:\\数据库\\BACKUP", "D:\\数据库\\demo.db" },
    };
    // The first directory ends in the byte 0x5C but not in a separator, so one has to be added.
    // The second ends in a real separator, so none is added, and both give the same paths. Looking
    // at the last byte alone would glue BACKUP and demo.db onto the first name.
    for (const auto& row : rows) {
        startRow(row.dir);
        ASSERT_EQ(0, backup({ row.dir, "demo.db", "u1", "pw", "", "" }, 0));
        EXPECT_EQ(row.output, textAt(kEntryBackup, 2));
        // Field 6 of the backup record is the connection string; its DBF= value is joined by the
        // same separator rule as the output directory in field 2.
        EXPECT_EQ(std::string("UID=u1;PWD=pw;DBF=") + row.dbf, textAt(kEntryBackup, 6));
    }
}

TEST_F(Faults, ACallFromInsideACallbackOrABoxIsRefusedAtOnce)
{
    std::vector<int> nested;
    // Makes three different exports call in while one is running, two of them interactive. The
    // event count taken beforehand must not move, so even the interactive ones are refused without
    // a box.
    auto callAll = [&nested](int) {
        const auto before = events().size();
        nested.push_back(callExport("VALIDATEDB", { "C:\\DB", "d.db", "u", "p", "" }, 1));
        nested.push_back(callExport("BACKUPDB", backupArgs(), 1));
        nested.push_back(callExport("ERASEDB", { "C:\\DB", "d.db" }, 0));
        EXPECT_EQ(before, events().size()) << "a refused call does nothing at all";
    };
    g_host.onHostAction = callAll;
    addAction(kEntryBackup, kActHost);
    addAction(kEntryBackup, kActCallback, 22, "still running");
    EXPECT_EQ(0, backup(backupArgs()));
    EXPECT_EQ((std::vector<int>{ 1, 1, 1 }), nested);
    EXPECT_EQ("still running", eventsOf("callback")[0].window.text) << "the running call is unharmed";

    // From a host window procedure while one of the module's boxes is open: the box has no
    // owner, so the host's windows keep receiving messages.
    startRow("from a host window procedure while a box is open");
    nested.clear();
    g_onHostMessage = [&] { callAll(0); };
    WNDCLASSA wc = {};
    wc.lpfnWndProc = hostWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "QantrelTestHostWindow";
    RegisterClassA(&wc);
    // The window belongs to this thread, so SendMessageA runs hostWindowProc directly, inside the
    // open box, and has returned before the box is answered.
    HWND hostWindow = CreateWindowA(wc.lpszClassName, "host", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                    wc.hInstance, nullptr);
    ASSERT_NE(nullptr, hostWindow);
    g_host.onBox = [&](const Event&) {
        // The interactive call opens a second box for its outcome. Without this test the nested
        // calls would be made again there, and nested would hold six results instead of three.
        if (nested.empty())
            SendMessageA(hostWindow, WM_APP, 0, 0);
    };
    addAction(kEntryBackup, kActCallback, 14, "question");
    EXPECT_EQ(0, backup(backupArgs()));
    EXPECT_EQ((std::vector<int>{ 1, 1, 1 }), nested);
    DestroyWindow(hostWindow);
    // The lambda refers to callAll and, through it, to nested, both locals of this test.
    g_onHostMessage = nullptr;

    // DBTVER stays callable at any time.
    startRow("DBTVER from inside a call");
    int version = -1;
    script(kEntryToolsVersion).result = 77;
    // DBTVER returns the library's version and not a 0 or 1 status, so 77 can come only from the
    // scripted DBToolsVersion; a refusal could not produce it.
    g_host.onHostAction = [&](int) { version = callExport("DBTVER", {}, 0); };
    addAction(kEntryBackup, kActHost);
    EXPECT_EQ(0, backup(backupArgs()));
    EXPECT_EQ(77, version);
}

TEST_F(Faults, ACallFromAnotherThreadIsRefusedWhileOneRuns)
{
    // Two manual-reset events force the overlap instead of hoping for it: the running call signals
    // inside and then stays in DBBackup until the other thread has had its answer and signals
    // done.
    HANDLE inside = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    g_host.onHostAction = [&](int) {
        SetEvent(inside);
        // The 10-second limits here and in the thread turn a missing signal into a failed test
        // instead of a hang.
        WaitForSingleObject(done, 10000);
    };
    addAction(kEntryBackup, kActHost);
    int other = -1;
    std::thread racer([&] {
        WaitForSingleObject(inside, 10000);
        other = callExport("BACKUPDB", backupArgs(), 1);
        SetEvent(done);
    });
    EXPECT_EQ(0, backup(backupArgs()));
    // Joining first means that other is written and the second thread has stopped before either is
    // looked at.
    racer.join();
    EXPECT_EQ(1, other);
    // An event with another thread's ID would mean that the refused call got as far as the host or
    // the tools library.
    for (const Event& e : events())
        EXPECT_EQ(GetCurrentThreadId(), e.thread) << "the refused call reached " << e.kind;
    CloseHandle(inside);
    CloseHandle(done);
}

TEST_F(Faults, CallbacksCalledWithoutAProgressWindowSkipIt)
{
    addAction(kEntryBackup, kActCallback, 22, "during");
    ASSERT_EQ(0, backup(backupArgs()));
    clearEvents();
    EXPECT_EQ(0, callSaved()(kEntryBackup, 22, "after the call"));
    EXPECT_EQ(1, callSaved()(kEntryBackup, 14, "question after the call"));
    EXPECT_EQ(0, callSaved()(kEntryBackup, 18, "error after the call"));
    // The question and the error still open their boxes, two in all. The status text needs the
    // window, so it is dropped, and no window is shown for it.
    EXPECT_EQ(2u, boxes().size());
    EXPECT_TRUE(eventsOf("show").empty());
}

TEST_F(Faults, ThePasswordDoesNotOutliveTheCall)
{
    ASSERT_EQ(0, backup(backupArgs(), 0));
    const auto rec = lastRecord(kEntryBackup);
    // The record keeps the address of the connection string, not its text, so the bytes are read
    // where the module had them. The address is 32 bits wide, so host and module must be a 32-bit
    // process.
    const auto* connection = reinterpret_cast<const char*>(u32(rec, 6));
    // The buffer lived in the export's stack frame, which this thread still owns.
    EXPECT_FALSE(holdsText(connection, 256, kPassword));
    // Finding no "UID=" either shows that the whole text was wiped, not just the password's part
    // of it.
    EXPECT_FALSE(holdsText(connection, 256, "UID="));
}

TEST_F(Faults, NoMemoryForTheWindowOrItsCreationShowsOneBox)
{
    // With 0 allocations granted, the very first one fails. An interactive call needs its window,
    // so it is refused before anything is loaded.
    g_host.allocationsBeforeFailure = 0;
    EXPECT_EQ(1, backup(backupArgs()));
    EXPECT_TEXT_EQ(refusal("内存不够!"), trace());

    startRow("the window not created");
    g_host.failCreateDialog = true;
    EXPECT_EQ(1, backup(backupArgs()));
    EXPECT_TEXT_EQ(refusal("内存不够!"), trace());

    // A silent call, which never shows the window, goes on without it.
    startRow("the window not created, silent");
    g_host.failCreateDialog = true;
    EXPECT_EQ(0, backup(backupArgs(), 0));
    EXPECT_EQ(1, countOf("call DBBackup"));
    EXPECT_TRUE(boxes().empty());
}

// The n-th allocation of the call refused, for n = 0, 1, 2 ... until a call makes all its
// allocations without reaching the refused one: that call must succeed. Each refusal before
// it either refuses the call cleanly or is survived.
TEST_F(Faults, RunningOutOfMemoryAnywhereRefusesTheCallCleanly)
{
    // The limit keeps the loop finite if the call never gets through.
    const int kMostAllocations = 2000;  // far more than a call makes; reaching it is a failure
    int allocations = -1;               // those of a call that succeeds with every one granted
    for (int n = 0; n < kMostAllocations && allocations < 0; ++n) {
        std::ostringstream rowName;
        rowName << "allocation " << n << ", counted from 0, refused";
        const std::string row = rowName.str();
        startRow(row);
        // Grants n allocations and refuses the next. For a call that makes 3, the rows n = 0, 1
        // and 2 meet the refusal; n = 3 does not, which ends the loop with allocations = 3.
        g_host.allocationsBeforeFailure = n;
        const int result = backup(backupArgs(), 1);
        // The counter falls below 0 once the refusal has been met; left at 0, the call used
        // exactly what it was granted.
        const bool refused = g_host.allocationsBeforeFailure < 0;
        const auto shown = boxes();
        ASSERT_FALSE(shown.empty()) << row;
        if (!refused) {
            allocations = n;
            EXPECT_EQ(0, result) << "no allocation refused, among the " << n << " the call made";
        }
        // A refused call must say so in its first box and must not have loaded the library. One
        // that survives must end in the success box (64) with its connection string complete, so
        // lost memory cannot quietly shorten what the tools library is given.
        if (result == 1) {
            EXPECT_TEXT_EQ(box("错误", "内存不够!", 16), box(shown[0])) << row;
            EXPECT_EQ(0, countOf("load DBTL50T.DLL")) << row;
        } else {
            EXPECT_EQ(64, shown.back().value) << row;
            EXPECT_EQ(std::string("UID=u1;PWD=") + kPassword + ";DBF=C:\\DB\\demo.db", textAt(kEntryBackup, 6))
                << row;
        }
        EXPECT_FALSE(moduleWindow().exists) << row;
    }
    EXPECT_TRUE(allocations >= 0) << "every call up to " << kMostAllocations << " allocations had one refused";
    RecordProperty("allocations_of_a_call", allocations);
}

// Each too-long text pinned to the message of its own argument, export by export. UNLOADDB's
// fifth, 数据库文件路径太长!, cannot be reached: the connection string holds the same joined
// path and more, and is refused first (the row below shows that).
TEST_F(Faults, EveryTooLongTextIsRefusedWithTheMessageOfItsOwnArgument)
{
    const std::string t256(256, 't');                           // too long alone
    const std::string dir250 = "D:\\" + std::string(250, 'd');  // 253 bytes: too long once anything is joined
    const char* const lng = t256.c_str();
    const char* const dir = dir250.c_str();
    // Where two texts would be too long, the row pins which is checked first. UNLOADDB with dir
    // and no output directory is refused for the derived one, 253 bytes + "\UNLOAD" = 260,
    // although the connection string would not fit either. RESTOREDB is given "E:\O" so that the
    // long path fails in the connection string and not in a derived directory.
    const struct {
        const char* name;
        const char* argument;
        std::vector<const char*> args;
        const char* message;
    } rows[] = {
        { "BACKUPDB", "output directory", { "C:\\DB", "d.db", "u1", "pw", lng, "" }, "输出目录路径太长!" },
        { "BACKUPDB", "user ID", { "C:\\DB", "d.db", lng, "pw", "", "" }, "数据库连接字符串太长!" },
        { "BACKUPDB", "password", { "C:\\DB", "d.db", "u1", lng, "", "" }, "数据库连接字符串太长!" },
        { "BACKUPDB", "engine", { "C:\\DB", "d.db", "u1", "pw", "", lng }, "数据库引擎路径太长!" },
        { "RESTOREDB", "output directory", { "C:\\DB", "d.db", "u1", "pw", lng, "" }, "输出目录路径太长!" },
        { "RESTOREDB", "database path", { dir, "d.db", "u1", "pw", "E:\\O", "" }, "数据库连接字符串太长!" },
        { "RESTOREDB", "engine", { "C:\\DB", "d.db", "u1", "pw", "", lng }, "数据库引擎路径太长!" },
        { "VALIDATEDB", "database file", { "C:\\DB", lng, "u1", "pw", "" }, "数据库连接字符串太长!" },
        { "VALIDATEDB", "engine", { "C:\\DB", "d.db", "u1", "pw", lng }, "数据库引擎路径太长!" },
        { "TRUNCLOG", "password", { "C:\\DB", "d.db", "u1", lng, "" }, "数据库连接字符串太长!" },
        { "TRUNCLOG", "engine", { "C:\\DB", "d.db", "u1", "pw", lng }, "数据库引擎路径太长!" },
        { "UNLOADDB", "output directory", { "C:\\DB", "d.db", "u1", "pw", lng, "", "" }, "输出目录路径太长!" },
        { "UNLOADDB", "derived output directory", { dir, "d.db", "u1", "pw", "", "", "" }, "输出目录路径太长!" },
        { "UNLOADDB", "user ID", { "C:\\DB", "d.db", lng, "pw", "", "", "" }, "数据库连接字符串太长!" },
        { "UNLOADDB", "engine", { "C:\\DB", "d.db", "u1", "pw", "", "", lng }, "数据库引擎路径太长!" },
        { "UNLOADDB", "reload file", { "C:\\DB", "d.db", "u1", "pw", "E:\\O", lng, "" }, "重装SQL文件路径太长!" },
        { "UNLOADDB", "database file", { "C:\\DB", lng, "u1", "pw", "E:\\O", "", "" }, "数据库连接字符串太长!" },
        { "CREATEDB", "database file", { "C:\\DB", lng, "", "", "", "" }, "数据库文件路径太长!" },
        { "CREATEDB", "log path", { "C:\\DB", "d.db", dir, "", "", "" }, "数据库日志文件路径太长!" },
        { "CREATEDB", "log file alone", { "C:\\DB", "d.db", "", lng, "", "" }, "数据库日志文件路径太长!" },
        { "CREATEDB", "engine", { "C:\\DB", "d.db", "", "", "", lng }, "数据库引擎路径太长!" },
        { "CREATEDB",
          "collation of 10 bytes",
          { "C:\\DB", "d.db", "", "", "1234567890", "" },
          "排序规则标签太长!" },
        { "TRANSLOG", "log file", { "D:\\LOG", lng, "", "" }, "日志文件路径太长!" },
        { "TRANSLOG", "SQL file", { "D:\\LOG", "s.log", "E:\\O", lng }, "重装SQL文件路径太长!" },
        { "TRANSLOG", "derived output directory", { dir, "s.log", "", "TDRELOAD.SQL" }, "日志文件路径太长!" },
        { "ERASEDB", "database file", { "C:\\DB", lng }, "数据库文件路径太长!" },
        { "ERASEDB", "database path", { dir, "d.db" }, "数据库文件路径太长!" },
    };
    for (const auto& row : rows) {
        // Several rows share one message, so the trace names the argument that was too long.
        SCOPED_TRACE(std::string(row.name) + ", too long: " + row.argument);
        expectRefusals(row.name, { { row.args, row.message } });
    }
}
