// The operation log (QANTREL_LOG) and the unattended answers (QANTREL_CONFIRM): what each
// path writes, that a bad or held log target changes nothing but a bounded delay, that the
// password never reaches the file, and that several writers keep every line whole. The
// line's own form is tested in test_logline.cpp.
#include "logreader.h"
#include "logfile_hooks.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <thread>

namespace {

// What the log holds for backupArgs() on a silent call. The output folder follows from the
// database path: the row below that blanks the path expects lpszOutputDir to be empty as well.
const std::string kBackupCall =
    "BACKUPDB call lpszDbPath=\"C:\\DB\" lpszDbFile=\"demo.db\" lpszUserId=\"u1\" lpszPassword=*** "
    "lpszOutputDir=\"C:\\DB\\BACKUP\" lpszEngine=\"C:\\Sybase\\SQL Anywhere 5.0\\win32\\dbeng50.exe\" "
    "nInteractive=0";
// The missing window costs a silent call this one line and nothing else: the row that uses it
// still expects result 0 and every later step.
const std::string kNoWindowSilent =
    "BACKUPDB window no progress window (it could not be created, error 8): the silent call goes on without it";
const std::string kLoaded = "BACKUPDB load DBTL50T.DLL loaded";
// A tools line is written once its function has returned, since it carries the return value.
// Whatever happens inside the function is therefore logged above it.
const std::string kInit = "BACKUPDB tools DBToolsInit -> 0";
const std::string kBackup = "BACKUPDB tools DBBackup -> 0";
const std::string kFini = "BACKUPDB tools DBToolsFini -> 0";
// The outcome line repeats the sentence that an interactive call shows in its last box, so a
// silent call still leaves it somewhere to read.
const std::string kSucceeded = "BACKUPDB succeeded 备份数据库文件成功!";
const std::string kFailed = "BACKUPDB failed 备份数据库文件失败!";
const std::string kResult0 = "BACKUPDB result 0";
// The reason code is taken as text, so its form in the log, 0x and eight digits, is compared too
// and not just its value.
std::string result1(const char* code) { return std::string("BACKUPDB result 1, reason ") + code; }

// The arguments line of a silent BACKUPDB, with its three first texts as given.
std::string backupCall(const std::string& dbPath, const std::string& dbFile, const std::string& userId)
{
    // Holds only for a call whose output folder and engine are passed empty, as both then take
    // their defaults: "C:\DB" gives "C:\DB\BACKUP". The path and the user's name are written as
    // given, even where they contain the password.
    return "lpszDbPath=\"" + dbPath + "\" lpszDbFile=\"" + dbFile + "\" lpszUserId=\"" + userId +
           "\" lpszPassword=*** lpszOutputDir=\"" + dbPath + "\\BACKUP\" lpszEngine=\"" + kEngineDefault +
           "\" nInteractive=0";
}

}  // namespace

// The lists fix the order as well as the wording. When DBBackup itself fails, the failed line
// comes before DBToolsFini's; when it returns 0 but an error was reported through the callback,
// the failed line comes after it.
TEST_F(OperationLog, EachPathOfACallWritesItsEventsInOrder)
{
    // Declared outside the rows because one row puts its c_str() into the arguments, and the
    // pointer must stay valid through the call. At 303 characters the folder is refused as too
    // long, yet the log shows it whole.
    const std::string longDir = "E:\\" + std::string(300, 'o');
    // Each row changes one thing against a plain successful call, either in the arguments or in
    // the host's script. The status row also shows that a tab inside a text reaches the log as a
    // space.
    const struct {
        const char* what;
        // A std::function and not a plain function pointer, because the row with the long folder
        // captures a local variable.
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
          { kBackupCall, "BACKUPDB failed 内存不够! (no memory for the progress window)",
            result1("0x20000401") } },
        { "no window", [](auto&) { g_host.failCreateDialog = true; }, 0,
          { kBackupCall, kNoWindowSilent, kLoaded, kInit, kBackup, kFini, kSucceeded, kResult0 } },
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
              // Answering no does not fail a backup: the scripted DBBackup still returns 0, so the
              // row expects result 0.
              g_host.questionAnswer = IDNO;
          }, 0,
          { kBackupCall, kLoaded, kInit, "BACKUPDB question 覆盖吗?", "BACKUPDB answer no, by the user", kBackup,
            kFini, kSucceeded, kResult0 } },
        { "a question answered yes by QANTREL_CONFIRM", [](auto&) {
              addAction(kEntryBackup, kActCallback, 14, "覆盖吗?");
              // The mixed case here and the capitals in the next row check that the setting is
              // matched without regard to case.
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
    // Each expected list is compared with the whole log, so a line left over from the row before
    // would fail the next one.
    for (const auto& row : rows) {
        startRow(row.what);
        // An answer set by an earlier row, or inherited from the shell that started the tests,
        // would otherwise answer the questions of this row.
        SetEnvironmentVariableA("QANTREL_CONFIRM", nullptr);
        auto args = backupArgs();
        row.arrange(args);
        // Stays -1 when a fault unwinds callExport before it can assign a result, which is the
        // value the fault row expects.
        int result = -1;
        callCatching([&] { result = callExport("BACKUPDB", args, 0); });
        // 0 makes the very next allocation fail and -1 turns the failure off. Both switches are
        // put back here, before another row makes its call.
        g_host.allocationsBeforeFailure = -1;
        g_host.failCreateDialog = false;
        EXPECT_EQ(row.result, result) << row.what;
        EXPECT_TEXT_EQ(row.expected, logged()) << row.what;
    }
}

// Goes through the whole table of valid calls, so an export added there is checked for a first
// line of kind call, a last line with result 0, and its own name on every line between.
TEST_F(OperationLog, EveryExportLogsItsCallAndResultAndDBTVERToo)
{
    for (const ValidCall& call : kValidCalls) {
        startRow(call.name);
        ASSERT_EQ(0, callExport(call.name, call.args, 1)) << call.name;
        const auto events = lines();
        // front() and back() below need at least one line, so an empty log ends the test here.
        ASSERT_FALSE(events.empty()) << call.name;
        EXPECT_EQ("call", events.front().kind) << call.name;
        EXPECT_EQ(std::string(call.name) + " result 0", eventsIn(events).back()) << call.name;
        for (const LogLine& l : events)
            EXPECT_EQ(call.name, l.exportName);
    }
    startRow("UNLOADDB with its option");
    // Relies on the table's order: entry 4 must stay UNLOADDB. The last argument is the unload
    // option, which the expected line shows as byUnloadOption=1.
    ASSERT_EQ(0, callExport("UNLOADDB", kValidCalls[4].args, 0, 1));
    EXPECT_EQ("UNLOADDB call lpszDbPath=\"D:\\DATA\" lpszDbFile=\"S.DB\" lpszUserId=\"u1\" lpszPassword=*** "
              "lpszOutputDir=\"D:\\DATA\\UNLOAD\" lpszReloadFile=\"RELOAD.SQL\" "
              "lpszEngine=\"C:\\Sybase\\SQL Anywhere 5.0\\win32\\dbeng50.exe\" byUnloadOption=1 nInteractive=0",
              logged().front());

    startRow("DBTVER");
    // DBTVER returns the version itself, so its result line reads 5 with no reason and there is no
    // succeeded line.
    script(kEntryToolsVersion).result = 5;
    EXPECT_EQ(5, callExport("DBTVER", {}, 1));
    EXPECT_TEXT_EQ((std::vector<std::string>{ "DBTVER call nInteractive=1", "DBTVER load DBTL50T.DLL loaded",
                                              "DBTVER tools DBToolsVersion -> 5", "DBTVER result 5" }),
                   logged());
    startRow("DBTVER without its entry point");
    // Here 0 means failure, and only the reason tells it from a version 0. It is the same code,
    // 0x20000502, that BACKUPDB gives for a missing entry point.
    g_host.variant = "standin-no-DBToolsVersion.dll";
    EXPECT_EQ(0, callExport("DBTVER", {}, 0));
    const std::vector<std::string> entryMissing = { "DBTVER call nInteractive=0", "DBTVER load DBTL50T.DLL loaded",
                                                    "DBTVER failed DBToolsVersion地址错误!",
                                                    "DBTVER result 0, reason 0x20000502" };
    EXPECT_TEXT_EQ(entryMissing, logged());
}

// The inner call runs while DBBackup is still executing, so its two lines stand between
// DBToolsInit's and DBBackup's. It has no call line: it is refused before its arguments are
// logged.
TEST_F(OperationLog, ACallRefusedBecauseAnotherIsInProgressSaysSo)
{
    int nested = -1;
    // Entry 2 of the table must stay VALIDATEDB, to match the name passed beside it.
    g_host.onHostAction = [&](int) { nested = callExport("VALIDATEDB", kValidCalls[2].args, 0); };
    addAction(kEntryBackup, kActHost);
    ASSERT_EQ(0, callExport("BACKUPDB", backupArgs(), 0));
    EXPECT_EQ(1, nested);
    EXPECT_TEXT_EQ((std::vector<std::string>{
                       kBackupCall, kLoaded, kInit, "VALIDATEDB refused another call is in progress",
                       "VALIDATEDB result 1, reason 0x20000403", kBackup, kFini, kSucceeded, kResult0 }),
                   logged());
}

// With QANTREL_CONFIRM set, no box opens and the window is left alone; the callback
// returns what that answer returns from a box, so "no" still fails an erase.
TEST_F(HostTest, QuestionsAnsweredByTheSettingOpenNoBox)
{
    // eraseResult is what the export returns and confirmResult what the callback hands back to the
    // tools library: yes gives 1 and lets the erase succeed, no gives 0 and fails it. The last two
    // rows show that blanks and tabs around the word are ignored.
    const struct {
        const char* setting;
        int eraseResult;
        int confirmResult;
    } rows[] = { { "yes", 0, 1 }, { "YES", 0, 1 }, { "no", 1, 0 },
                 { "No", 1, 0 },  { "no ", 1, 0 }, { " \tYes  ", 0, 1 } };
    for (const auto& row : rows) {
        startRow(row.setting);
        SetEnvironmentVariableA("QANTREL_CONFIRM", row.setting);
        // Offsets belong to each operation's own structure. For an erase 14 is the message and 6
        // the question, while for a backup 14 is the question.
        addAction(kEntryErase, kActCallback, 14, "正在删除");
        addAction(kEntryErase, kActCallback, 6, "删除吗?");
        EXPECT_EQ(row.eraseResult, callExport("ERASEDB", { "C:\\DB", "demo.db" }, 1)) << row.setting;
        // A question box has style 36, which is MB_YESNO (4) plus MB_ICONQUESTION (32). One box of
        // another style is therefore the outcome, and no question was opened.
        EXPECT_TRUE(boxes().size() == 1 && boxes()[0].value != 36) << row.setting << ": only the result box";
        EXPECT_EQ(1, countOf("show 5")) << row.setting << ": shown once by the message, never hidden";
        const auto calls = eventsOf("callback");
        // The message comes first and the question second, so calls[1] is the answer; the count is
        // asserted before it is indexed.
        ASSERT_EQ(2u, calls.size());
        EXPECT_EQ(row.confirmResult, calls[1].result) << row.setting;
    }
    // Any other value asks, as when unset.
    const std::vector<std::string> asked = { box("删除数据库文件", "删除吗?", 36) };
    // The whole trimmed word must match: "y" is too short, "yes!" too long, and the blank inside
    // "n o" is not removed.
    for (const char* other : { "y", "true", "", "n o", "yes!" }) {
        startRow(other);
        SetEnvironmentVariableA("QANTREL_CONFIRM", other);
        addAction(kEntryErase, kActCallback, 6, "删除吗?");
        // A silent call still opens the question box when no valid setting answers it, and the
        // host's default answer lets the erase go through.
        EXPECT_EQ(0, callExport("ERASEDB", { "C:\\DB", "demo.db" }, 0)) << other;
        EXPECT_TEXT_EQ(asked, boxLines()) << other;
    }
    // The environment belongs to the process and outlives the test, so a value left here would
    // answer questions in the tests that follow.
    SetEnvironmentVariableA("QANTREL_CONFIRM", nullptr);
}

// Built on HostTest, not on the log fixture, because the test points QANTREL_LOG at its own
// targets and needs runs with no log at all for comparison.
TEST_F(HostTest, ALogThatCannotBeWrittenChangesNothingAboutTheCall)
{
    const std::string temp = tempFolder();
    const std::string readOnly = temp + "qantrel-readonly.log";
    const std::string held = temp + "qantrel-held.log";
    // A run that ended early may have left the file behind, and DeleteFileA refuses a read-only
    // file, so the attribute is cleared first.
    SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(readOnly.c_str());
    CloseHandle(CreateFileA(readOnly.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY);
    // Share mode 0 makes every other open of the file fail for as long as this handle lives, so it
    // stays open through all the runs.
    HANDLE holder = CreateFileA(held.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, holder);

    // The long path is filled up to exactly 300 bytes, past MAX_PATH (260); the subtraction is
    // unsigned, so the temporary folder's name must be shorter than that.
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
    // Returns everything the host could notice, the result and the full trace. The three callbacks
    // are a message, a question and an error, so each kind of report meets the bad target.
    const auto run = [](bool interactive) {
        clearEvents();
        addAction(kEntryBackup, kActCallback, 22, "正在备份");
        addAction(kEntryBackup, kActCallback, 14, "覆盖吗?");
        addAction(kEntryBackup, kActCallback, 18, "磁盘满");
        const int result = callExport("BACKUPDB", backupArgs(), interactive);
        // Actions add up in the script, so without this the next run would replay these three
        // before its own.
        std::memset(g_host.script.entries, 0, sizeof g_host.script.entries);
        return std::make_pair(result, trace());
    };
    for (bool interactive : { true, false }) {
        SetEnvironmentVariableA("QANTREL_LOG", nullptr);
        // The reference is taken again for each mode, because an interactive call shows boxes and
        // a window that a silent one does not.
        const auto without = run(interactive);
        for (const auto& target : targets) {
            SetEnvironmentVariableA("QANTREL_LOG", target.path.c_str());
            EXPECT_EQ(without, run(interactive)) << target.what << ", interactive " << interactive;
        }
    }
    SetEnvironmentVariableA("QANTREL_LOG", nullptr);
    // Must come before the file is read: while the holder shares nothing, the test could not open
    // it either.
    CloseHandle(holder);
    EXPECT_EQ(0u, readFile(held).size()) << "nothing was written past the holder";
    DeleteFileA(held.c_str());
    SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(0u, readFile(readOnly).size());
    DeleteFileA(readOnly.c_str());
}

// The password argument is *** by its field, the other arguments are as given; in the tools
// library's texts every run of bytes that belong to the password, or to a PWD= or PASSWORD=
// value up to the next ';', is ***, whatever stands before them.
TEST_F(OperationLog, ThePasswordIsMaskedByItsFieldAndWhereverItsBytesAppearInToolsTexts)
{
    // The row with password "a" and the text "Password=x" combines both rules: the letter inside
    // the key is masked, the key is recognised all the same, and its value goes too, giving
    // "P***ssword=***". Two passwords side by side become a single ***.
    const struct {
        const char* what;
        std::string password, dbPath, userId;
        std::string toolsText;
        std::string logged;  // the tools text in the log
    } rows[] = {
        { "a", "a", "C:\\DB", "u1", "a: cannot open sales.db", "***: c***nnot open s***les.db" },
        { "dba, the user's name too", "dba", "C:\\DB", "dba", "UID=dba;PWD=dba", "UID=***;PWD=***" },
        { "DATA, in the path too", "DATA", "C:\\DATA", "u1", "C:\\DATA\\sales.db is locked",
          "C:\\***\\sales.db is locked" },
        { "Chinese", "口令甲乙", "C:\\DB", "u1", "密码口令甲乙无效", "密码***无效" },
        { "after a stray lead byte", kPassword, "C:\\DB", "u1", std::string("\x81") + kPassword + " rejected",
          "?*** rejected" },
        { "in a password's key", "a", "C:\\DB", "u1", "Password=x", "P***ssword=***" },
        { "twice in a row", kPassword, "C:\\DB", "u1", std::string(kPassword) + kPassword + ".", "***." },
        { "PWD= and PASSWORD= of another password, in any case", kPassword, "C:\\DB", "u1",
          "uid=u1;pwd=other1;PassWord=other2;DBF=x.db", "uid=u1;pwd=***;PassWord=***;DBF=x.db" },
    };
    for (const auto& row : rows) {
        startRow(row.what);
        // The same text goes through all three callbacks, since message, error and question lines
        // must each mask it.
        addAction(kEntryBackup, kActCallback, 22, row.toolsText.c_str());
        addAction(kEntryBackup, kActCallback, 18, row.toolsText.c_str());
        addAction(kEntryBackup, kActCallback, 14, row.toolsText.c_str());
        // Output folder and engine are passed empty because backupCall() writes their defaults
        // into the expected line.
        callExport("BACKUPDB", { row.dbPath.c_str(), "sales.db", row.userId.c_str(), row.password.c_str(), "", "" },
                   0);
        const auto all = lines();
        // Comparing lists and not single strings also proves that there is exactly one such line.
        const std::vector<std::string> callLine = { backupCall(row.dbPath, "sales.db", row.userId) };
        EXPECT_TEXT_EQ(callLine, textsOf(all, "call")) << row.what;
        const std::vector<std::string> toolsLine = { row.logged };
        for (const char* kind : { "message", "error", "question" })
            EXPECT_TEXT_EQ(toolsLine, textsOf(all, kind)) << row.what << ", " << kind;
    }
}

// An engine line may hold the password (a start line's -gk, a key): the call line shows it ***
// there, while the user's name and the folders stay as given.
TEST_F(OperationLog, ThePasswordInTheEngineLineIsMasked)
{
    startRow("-gk");
    // The password stands in the middle of the line, so the check below also shows that the text
    // on both sides of it survives.
    const std::string engine = std::string("dbeng50.exe -gk ") + kPassword + " -c 8M";
    callExport("BACKUPDB", { "C:\\DB", "sales.db", "u1", kPassword, "", engine.c_str() }, 0);
    const std::vector<std::string> calls = textsOf(lines(), "call");
    ASSERT_EQ(1u, calls.size());
    EXPECT_NE(std::string::npos, calls[0].find("lpszEngine=\"dbeng50.exe -gk *** -c 8M\"")) << calls[0];
    EXPECT_EQ(std::string::npos, calls[0].find(kPassword)) << calls[0];
    EXPECT_NE(std::string::npos, calls[0].find("lpszUserId=\"u1\"")) << calls[0];
}

// Every export that takes a password, on every path: no line but the arguments as given
// holds the password, and the password argument is ***.
TEST_F(OperationLog, ThePasswordReachesNoLineOfAnyExportOnAnyPath)
{
    // The password as a tools library might echo it, inside a connection string and after Chinese
    // text.
    const std::string echo = std::string("连接 UID=u1;PWD=") + kPassword + ";DBF=demo.db";
    const struct {
        const char* what;
        // The call is passed along because the entry to fail or to fault differs from export to
        // export.
        std::function<void(const ValidCall&, std::vector<const char*>&)> arrange;
    } paths[] = {
        { "success", [](const ValidCall&, auto&) {} },
        { "refused", [](const ValidCall&, auto& a) { a[0] = ""; } },
        { "no tools library", [](const ValidCall&, auto&) { g_host.libraryMissing = true; } },
        { "the operation fails", [](const ValidCall& c, auto&) { script(c.entry).result = 1; } },
        { "a fault", [](const ValidCall& c, auto&) { addAction(c.entry, kActFault); } },
    };
    for (const ValidCall& call : kValidCalls) {
        if (!call.takesPassword)
            continue;
        for (const auto& path : paths) {
            startRow(std::string(call.name) + ", " + path.what);
            auto args = call.args;
            addAction(call.entry, kActCallback, call.statusOffset, echo.c_str());
            addAction(call.entry, kActCallback, call.reportOffset, echo.c_str());
            // A negative offset marks an export without a question. Where there is one, its text
            // is the bare password, with no key in front to give it away.
            if (call.confirmOffset >= 0)
                addAction(call.entry, kActCallback, call.confirmOffset, kPassword);
            // Comes after the callbacks are added, because actions run in order: in the fault path
            // the echoes must be logged before the fault ends the call.
            path.arrange(call, args);
            callCatching([&] { callExport(call.name, args, 0); });
            g_host.libraryMissing = false;
            const auto all = lines();
            ASSERT_FALSE(all.empty()) << call.name << ", " << path.what;
            // The blanks on both sides make sure the mask is the field's entire value, not part of
            // a longer one.
            EXPECT_NE(std::string::npos, all[0].text.find(" lpszPassword=*** ")) << call.name << ", " << path.what;
            // Starts at 0, so the call line is searched as well. That works only as long as no
            // argument in the table other than the password contains kPassword.
            for (size_t i = 0; i < all.size(); ++i)
                EXPECT_EQ(std::string::npos, all[i].text.find(kPassword))
                    << call.name << ", " << path.what << ": line " << i + 1
                    << " holds the password: " << utf8(eventsIn(all)[i]);
        }
    }
}

// Whoever reads the log while a box waits for a person sees why: the box's text is the
// log's last line as long as the box is open.
TEST_F(OperationLog, EveryBoxIsInTheLogBeforeItOpens)
{
    // Each row lists one entry per box, so a box too many or too few fails it as well as a wrong
    // last line. The calls are interactive, as a silent one would not open the outcome box.
    const struct {
        const char* what;
        std::function<void()> arrange;
        std::vector<std::string> boxes;  // the log's last line while each box was open
    } rows[] = {
        { "a question, an error and the outcome", [] {
              addAction(kEntryBackup, kActCallback, 14, "覆盖吗?");
              addAction(kEntryBackup, kActCallback, 18, "磁盘满");
          },
          { "BACKUPDB question 覆盖吗?", "BACKUPDB error 磁盘满", kFailed } },
        { "no tools library", [] { g_host.libraryMissing = true; }, { "BACKUPDB failed 装入DBTL50T.DLL失败!" } },
        { "success", [] {}, { kSucceeded } },
    };
    for (const auto& row : rows) {
        startRow(row.what);
        row.arrange();
        std::vector<std::string> seen;
        // Runs while the box is open and reads the file afresh from disk, so a line written only
        // after the box closed would be missed here.
        g_host.onBox = [&](const Event&) { seen.push_back(logged().back()); };
        callExport("BACKUPDB", backupArgs(), 1);
        // The hook refers to seen, which is gone at the end of this pass, so it must not stay
        // installed.
        g_host.onBox = nullptr;
        EXPECT_TEXT_EQ(row.boxes, seen) << row.what;
    }
}

// Another program that holds the log (locked, or open without sharing) delays a line by
// about a second at most; that line is skipped, the call goes on, and the call's later
// lines do not wait again. Let go sooner, it costs only the wait.
TEST_F(OperationLog, AFileAnotherProgramHoldsDelaysTheCallByAboutASecondAtMost)
{
    const std::vector<std::string> all = { "DBTVER call nInteractive=0", "DBTVER load DBTL50T.DLL loaded",
                                           "DBTVER tools DBToolsVersion -> 7", "DBTVER result 7" };
    const int kPastTheCall = 5000;  // let go once the call is back, or after this, not to hang a blocked call
    // DBTVER writes four lines. If each waited its own second the call would take about four, so
    // the limit of 2000 ms proves that only the first one waits. The lower limits sit a little
    // under 1000 and 300 because GetTickCount moves in coarse steps and the holder's time starts
    // before the call's.
    const struct {
        const char* what;
        bool locked;  // else open without sharing
        int letGoAfterMs;
        std::vector<std::string> expected;
        DWORD leastMs, mostMs;
    } rows[] = {
        { "locked past the call", true, kPastTheCall, {}, 950, 2000 },
        { "locked for 300 ms", true, 300, all, 250, 900 },
        { "open without sharing past the call", false, kPastTheCall, {}, 950, 2000 },
        { "open without sharing for 300 ms", false, 300, all, 250, 900 },
    };
    for (const auto& row : rows) {
        startRow(row.what);
        // Creates the log empty, because the holder below opens only a file that exists.
        CloseHandle(CreateFileA(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        // The two ways of holding stop the DLL at different steps: with sharing its open succeeds
        // and the lock has to wait, without sharing the open itself fails.
        HANDLE holder = CreateFileA(path_.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    row.locked ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0, nullptr, OPEN_EXISTING, 0,
                                    nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, holder) << row.what;
        OVERLAPPED everything = {};
        if (row.locked) {
            // The range covers the largest possible file and not just the bytes present. Locks may
            // lie past the end, which is where an empty log gets its first line.
            ASSERT_TRUE(LockFileEx(holder, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &everything))
                << row.what;
        }
        HANDLE callDone = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        std::thread letGo([&] {
            // Ends at whichever comes first. With 300 ms the time runs out while the call is still
            // waiting; with 5000 ms the event set after the call ends it, so the file was held
            // throughout.
            WaitForSingleObject(callDone, row.letGoAfterMs);
            if (row.locked)
                UnlockFileEx(holder, 0, MAXDWORD, MAXDWORD, &everything);
            CloseHandle(holder);
        });
        script(kEntryToolsVersion).result = 7;
        const DWORD start = GetTickCount();
        EXPECT_EQ(7, callExport("DBTVER", {}, 0)) << row.what;
        const DWORD tookMs = GetTickCount() - start;
        // Set before the join, or the rows that hold the file past the call would sit out the rest
        // of the five seconds.
        SetEvent(callDone);
        // The log can be read only once the holder is closed, and the thread uses locals of this
        // pass by reference, so it has to finish first.
        letGo.join();
        CloseHandle(callDone);
        EXPECT_GE(tookMs, row.leastMs) << row.what << ": milliseconds the call took";
        EXPECT_LE(tookMs, row.mostMs) << row.what << ": milliseconds the call took";
        EXPECT_TEXT_EQ(row.expected, logged()) << row.what;
    }
}

// Every write under the lock of its own handle, with threads of this process writing at
// once, faults unwinding framed calls and DBTVER, and DBTVER beside a framed call.
TEST_F(OperationLog, EveryWriteIsMadeBetweenTheLockAndTheUnlockOfItsHandle)
{
    g_host.recording = false;
    // DBTVER is not refused while a framed call runs, so its lines compete with the backups' for
    // the same file.
    std::thread versions([] {
        for (int i = 0; i < 40; ++i)
            callExport("DBTVER", {}, 0);
    });
    for (int i = 0; i < 20; ++i) {
        std::memset(g_host.script.entries, 0, sizeof g_host.script.entries);
        addAction(kEntryBackup, kActCallback, 22, "正在备份");
        // Faults the calls with i = 4, 9, 14 and 19, so backups that end normally and backups that
        // are unwound both meet the other thread's writes.
        if (i % 5 == 4)
            addAction(kEntryBackup, kActFault);
        callCatching([] { callExport("BACKUPDB", backupArgs(), 0); });
    }
    // The fault scripted next would hit any DBTVER call. Only the one below is wrapped in
    // callCatching, so the other thread must be done by then.
    versions.join();
    addAction(kEntryToolsVersion, kActFault);
    callCatching([] { callExport("DBTVER", {}, 0); });
    g_host.recording = true;
    const auto calls = takeLogFileCalls();
    const auto writes = std::count_if(calls.begin(), calls.end(),
                                      [](const LogFileCall& c) { return c.kind == LogFileCall::kWrite; });
    // A line written in two pieces would make more writes than lines, and a write that failed or
    // was lost would leave fewer lines than writes.
    EXPECT_EQ(static_cast<long>(lines().size()), writes) << "one write a line";
    EXPECT_TRUE(writesUnderTheirLocks(calls));
}

// Six processes appending 100 calls each: every line whole, and per process every call's
// seven lines in their order.
TEST_F(OperationLog, SixProcessesAppendingLoseNoLineAndTearNone)
{
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    // The program's own path is quoted because it may contain blanks, which would break the three
    // arguments main() expects for its writer mode.
    std::string command = std::string("\"") + self + "\" --log-writer 100";
    std::vector<PROCESS_INFORMATION> children;
    for (int i = 0; i < 6; ++i) {
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION child = {};
        // A null environment block hands each child this process's variables, QANTREL_LOG among
        // them, so all six append to this test's log. The command is passed as a writable buffer,
        // as the parameter is not const.
        ASSERT_TRUE(
            CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child));
        children.push_back(child);
    }
    for (auto& child : children) {
        // The log is read only after every child has ended; a child that hangs fails here after 60
        // seconds.
        EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(child.hProcess, 60000));
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
    }
    // The three tools lines are DBToolsInit, DBBackup and DBToolsFini of one successful silent
    // backup.
    const std::vector<std::string> aCall = { "call", "load", "tools", "tools", "tools", "succeeded", "result" };
    // Lines of different processes may alternate in the file, so order is judged for each writer
    // separately.
    std::map<std::string, std::vector<std::string>> kindsByWriter;
    for (const LogLine& l : lines())
        kindsByWriter[l.pid + "/" + l.tid].push_back(l.kind);
    // A line torn inside its process or thread number would show up as an extra writer.
    EXPECT_EQ(6u, kindsByWriter.size());
    for (const auto& writer : kindsByWriter) {
        const auto& kinds = writer.second;
        // 100 calls of seven lines each.
        EXPECT_EQ(700u, kinds.size()) << "process/thread " << writer.first;
        // Steps from call to call, seven lines at a time. The bound keeps the comparison inside
        // the list when lines are missing.
        for (size_t i = 0; i + aCall.size() <= kinds.size(); i += aCall.size())
            if (!std::equal(aCall.begin(), aCall.end(), kinds.begin() + i)) {
                // The index is turned into a call number counted from 1: i = 14 is the third call.
                ADD_FAILURE() << "process/thread " << writer.first << ": call " << i / aCall.size() + 1
                              << " is not whole";
                // One lost line shifts every later group, so only the first broken call says
                // anything useful.
                break;
            }
    }
}
