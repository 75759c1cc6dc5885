// The reason a call leaves as the thread's last error, read at once after the call as
// VB6's Err.LastDllError reads it, and its words in the DLL's message table.
#include "harness.h"

#include <cstring>

namespace {

// Marks a silentCode that was not given. Zero cannot serve, because it is a real value there: a
// silent call without a window succeeds.
const DWORD kAsInteractive = 0xFFFFFFFF;

// One way a call can end, arranged for the export of a valid call.
struct Path {
    // Names the path in the row's title and in failure messages.
    const char* what;
    // Runs before each call, after startRow(). It may change the argument list it is given, which
    // is a copy made for that call.
    std::function<void(const ValidCall&, std::vector<const char*>&)> arrange;
    DWORD code;                         // 0: success
    DWORD silentCode = kAsInteractive;  // a silent call's, when it ends otherwise
};

// Makes the operation ask its question and has it answered No. The call must have a confirm
// callback: the users of this helper are reached only with a confirmOffset of 0 or more, or with
// ERASEDB.
void answerNo(const ValidCall& call)
{
    addAction(call.entry, kActCallback, call.confirmOffset, "继续吗?");
    g_host.questionAnswer = IDNO;
}

// Each row arranges a single fault and is tried on every export, so an arrangement may use only
// what all valid calls have, such as entry and reportOffset. "no window" is the one row where a
// silent call ends differently. In the DBToolsFini row, 0x10000 | 2 has a low word of 2, so it
// fails whatever the high bits hold.
const std::vector<Path> kPaths = {
    { "success", [](const ValidCall&, auto&) {}, 0 },
    { "no memory for the window", [](const ValidCall&, auto&) { g_host.allocationsBeforeFailure = 0; },
      QANTREL_E_OUT_OF_MEMORY },
    { "no window", [](const ValidCall&, auto&) { g_host.failCreateDialog = true; }, QANTREL_E_NO_WINDOW, 0 },
    { "a missing argument", [](const ValidCall&, auto& args) { args[0] = " "; }, 0x20000101 },
    { "no tools library", [](const ValidCall&, auto&) { g_host.libraryMissing = true; },
      QANTREL_E_TOOLS_NOT_LOADED },
    { "no DBToolsInit", [](const ValidCall&, auto&) { g_host.variant = "standin-no-DBToolsInit.dll"; },
      QANTREL_E_ENTRY_POINT_MISSING },
    { "no DBToolsFini", [](const ValidCall&, auto&) { g_host.variant = "standin-no-DBToolsFini.dll"; },
      QANTREL_E_ENTRY_POINT_MISSING },
    { "no operation entry point",
      [](const ValidCall& call,
         auto&) { g_host.variant = std::string("standin-no-") + kStandinEntryNames[call.entry] + ".dll"; },
      QANTREL_E_ENTRY_POINT_MISSING },
    { "DBToolsInit fails", [](const ValidCall&, auto&) { script(kEntryToolsInit).result = 1; },
      QANTREL_E_TOOLS_INIT_FAILED },
    { "the operation fails", [](const ValidCall& call, auto&) { script(call.entry).result = 1; },
      QANTREL_E_OPERATION_FAILED },
    { "DBToolsFini fails", [](const ValidCall&, auto&) { script(kEntryToolsFini).result = 0x10000 | 2; },
      QANTREL_E_TOOLS_FINI_FAILED },
    { "the tools library reports an error",
      [](const ValidCall& call, auto&) { addAction(call.entry, kActCallback, call.reportOffset, "磁盘满"); },
      QANTREL_E_TOOLS_REPORTED_ERROR },
};

// What the tests know of each export's confirm callback: answered No, then the run fails.
const std::vector<Path> kQuestionPaths = {
    { "No, then the operation fails",
      [](const ValidCall& call, auto&) {
          // After a No, a failing operation is put down to the user's refusal, so the code is
          // QANTREL_E_DECLINED and not QANTREL_E_OPERATION_FAILED.
          answerNo(call);
          script(call.entry).result = 1;
      },
      QANTREL_E_DECLINED },
    { "No by QANTREL_CONFIRM, then an error",
      [](const ValidCall& call, auto&) {
          // The answer comes from the environment here, and the library then reports an error
          // instead of returning a failure. The refusal came first and still gives the code.
          // expectPath() clears the variable after the call.
          SetEnvironmentVariableA("QANTREL_CONFIRM", "no");
          addAction(call.entry, kActCallback, call.confirmOffset, "继续吗?");
          addAction(call.entry, kActCallback, call.reportOffset, "已取消");
      },
      QANTREL_E_DECLINED },
    { "an error, then No, then the operation fails",
      [](const ValidCall& call, auto&) {
          // The order of the actions is the point: the error is reported before the question, so
          // the later No does not explain the failure. The operation's failing result then decides
          // the code.
          addAction(call.entry, kActCallback, call.reportOffset, "数据库正在使用");
          answerNo(call);
          script(call.entry).result = 1;
      },
      QANTREL_E_OPERATION_FAILED },
    { "an error, then No",
      [](const ValidCall& call, auto&) {
          // The same order with an operation that returns success: only the reported error is left
          // to fail the call, and it gives the code.
          addAction(call.entry, kActCallback, call.reportOffset, "数据库正在使用");
          answerNo(call);
      },
      QANTREL_E_TOOLS_REPORTED_ERROR },
    { "Yes, then the operation fails",
      [](const ValidCall& call, auto&) {
          // No answer is set, so this row relies on the harness answering Yes unless told
          // otherwise. A Yes must leave the failure's code as it is.
          addAction(call.entry, kActCallback, call.confirmOffset, "继续吗?");
          script(call.entry).result = 1;
      },
      QANTREL_E_OPERATION_FAILED },
};

class Reasons : public HostTest {
protected:
    // Runs one path silently and then interactively, arranging it afresh each time, and checks the
    // return value together with the last error.
    void expectPath(const ValidCall& call, const Path& path)
    {
        for (int interactive : { 0, 1 }) {
            startRow(std::string(call.name) + ", " + path.what + ", nInteractive " + std::to_string(interactive));
            // Copied on each pass because a path may overwrite an argument, as "a missing
            // argument" does, and the shared table must stay as it is.
            auto args = call.args;
            path.arrange(call, args);
            const int result = callExport(call.name, args, interactive);
            const DWORD code = g_host.lastError;
            const std::string what = std::string(call.name) + ", " + path.what + ", nInteractive " +
                                     std::to_string(interactive);
            // For "no window" the silent pass expects 0 and the interactive one
            // QANTREL_E_NO_WINDOW. A path without a silentCode expects path.code in both.
            const DWORD expected = interactive || path.silentCode == kAsInteractive ? path.code : path.silentCode;
            // The two results must agree: an export returns 1 exactly when it leaves a code other
            // than 0.
            EXPECT_EQ(expected ? 1 : 0, result) << what;
            EXPECT_CODE_EQ(expected, code) << what;
            // Left set, the variable would answer No to the questions of the paths that follow.
            SetEnvironmentVariableA("QANTREL_CONFIRM", nullptr);
        }
    }
};

}  // namespace

TEST_F(Reasons, EveryPathOfEveryExportLeavesItsCode)
{
    for (const ValidCall& call : kValidCalls) {
        for (const Path& path : kPaths) {
            // A copy, because the table is constant and the missing-argument code depends on the
            // export: TRANSLOG's first argument is a log directory, the others' a database
            // directory.
            Path expected = path;
            if (path.code == 0x20000101)  // the first text of every export is its directory
                expected.code = std::string(call.name) == "TRANSLOG" ? QANTREL_E_NO_LOG_PATH : QANTREL_E_NO_DB_PATH;
            if (std::string(call.name) == "ERASEDB" && path.code == 0)
                continue;  // the stand-in answers no question, and an erase needs a Yes: below
            expectPath(call, expected);
        }
        // Exports without a question have a negative confirmOffset and skip these paths. ERASEDB
        // is left out as well; its Yes and No are checked in the next test.
        if (call.confirmOffset >= 0 && std::string(call.name) != "ERASEDB")
            for (const Path& path : kQuestionPaths)
                expectPath(call, path);
    }
}

TEST_F(Reasons, UnloadsDBInfoAndTheEraseQuestionHaveCodesOfTheirOwn)
{
    // The rows are picked by position, so the two assertions below stop the test if the table is
    // reordered, before another export is checked by mistake.
    const ValidCall& unload = kValidCalls[4];
    const ValidCall& erase = kValidCalls[6];
    ASSERT_STREQ("UNLOADDB", unload.name);
    ASSERT_STREQ("ERASEDB", erase.name);
    // A failed DBInfo has its own code, so a caller can tell it from a failure of the unload
    // itself.
    expectPath(unload, { "DBInfo fails", [](const ValidCall&, auto&) { script(kEntryInfo).result = 1; },
                         QANTREL_E_INFO_FAILED });
    expectPath(erase, { "the erase confirmed",
                        [](const ValidCall& call, auto&) {
        addAction(call.entry, kActCallback, call.confirmOffset, "删除吗?");
                       },
                        0 });
    // No failure is scripted here: for an erase the No alone is enough to fail the call.
    expectPath(erase,
               { "the erase refused", [](const ValidCall& call, auto&) { answerNo(call); }, QANTREL_E_DECLINED });
}

TEST_F(Reasons, ACallRefusedBecauseAnotherIsInProgressSaysSo)
{
    DWORD nestedCode = 0;
    // The hook runs while BACKUPDB is inside its operation and makes a second call from there. The
    // code is saved at once, because the outer call replaces g_host.lastError when it returns. The
    // hook holds a reference to a local, so it must not run after this test.
    g_host.onHostAction = [&](int) {
        callExport("VALIDATEDB", kValidCalls[2].args, 0);
        nestedCode = g_host.lastError;
    };
    addAction(kEntryBackup, kActHost);
    ASSERT_EQ(0, callExport("BACKUPDB", backupArgs(), 0));
    // The refusal must reach only the nested caller: the outer call goes on, returns 0 and leaves
    // no code behind.
    EXPECT_CODE_EQ(QANTREL_E_BUSY, nestedCode);
    EXPECT_CODE_EQ(0, g_host.lastError) << "the outer call succeeded";
}

TEST_F(Reasons, DBTVERLeavesZeroWithTheVersionAndACodeWithout)
{
    // The version comes back whole, with the 5 in its high word, unlike the operations' results,
    // of which only the low 16 bits count.
    script(kEntryToolsVersion).result = 0x5000A;
    EXPECT_EQ(0x5000A, callExport("DBTVER", {}, 0));
    EXPECT_CODE_EQ(0, g_host.lastError);
    // DBTVER returns 0 for a failure too, so only the last error tells a version of 0 from no
    // version at all.
    script(kEntryToolsVersion).result = 0;
    EXPECT_EQ(0, callExport("DBTVER", {}, 0));
    EXPECT_CODE_EQ(0, g_host.lastError) << "a version of 0 is still the library's answer";
    g_host.variant = "standin-no-DBToolsVersion.dll";
    EXPECT_EQ(0, callExport("DBTVER", {}, 1));
    EXPECT_CODE_EQ(QANTREL_E_ENTRY_POINT_MISSING, g_host.lastError);
    // The variant is cleared so that the missing library is the only fault left in the last case.
    g_host.variant.clear();
    g_host.libraryMissing = true;
    EXPECT_EQ(0, callExport("DBTVER", {}, 0));
    EXPECT_CODE_EQ(QANTREL_E_TOOLS_NOT_LOADED, g_host.lastError);
}

// ---- The words ----

namespace {

// What one code's message must say. The Chinese text is compared whole, the English one only
// searched for a phrase, so its wording may change around that phrase.
struct Words {
    DWORD code;
    const char* chinese;  // the box text the code stands for; null: it stands for several
    const char* english;  // words the code's English text holds, and no other code's does
};

// A new code needs an English phrase that occurs in its own text and in no other code's; case
// counts. The two codes with the same Chinese box text, QANTREL_E_OUT_OF_MEMORY and
// QANTREL_E_NO_WINDOW, can be told apart only by their English.
const Words kWords[] = {
    { QANTREL_E_NO_DB_PATH, "没有指定数据库路径!", "No database directory" },
    { QANTREL_E_NO_DB_FILE, "没有指定数据库文件名!", "No database file name" },
    { QANTREL_E_NO_ENGINE, "没有指定数据库引擎路径!", "No database engine start line" },
    { QANTREL_E_NO_USER_ID, "没有指定用户名!", "No user ID" },
    { QANTREL_E_NO_PASSWORD, "没有指定密码!", "No password" },
    { QANTREL_E_NO_RELOAD_FILE, "没有指定重装SQL文件名!", "No reload SQL file name" },
    { QANTREL_E_NO_LOG_PATH, "没有指定日志文件路径!", "No transaction log directory" },
    { QANTREL_E_NO_LOG_FILE, "没有指定日志文件名!", "No transaction log file name" },
    { QANTREL_E_NO_DB_LOG_FILE, "没有指定数据库日志文件名!", "No database log file name" },
    { QANTREL_E_NO_ENGINE_FILE, "没有指定数据库引擎文件名!", "No database engine file name" },
    { QANTREL_E_USER_ID_SEMICOLON, "用户名不能包含分号!", "user ID must not contain a semicolon" },
    { QANTREL_E_PASSWORD_SEMICOLON, "密码不能包含分号!", "password must not contain a semicolon" },
    { QANTREL_E_DB_PATH_SEMICOLON, "数据库路径不能包含分号!", "database path must not contain a semicolon" },
    { QANTREL_E_BROKEN_CHARACTER, "参数包含不完整的字符!", "holds a character cut short" },
    { QANTREL_E_OUTPUT_DIR_TOO_LONG, "输出目录路径太长!", "output directory path is too long" },
    { QANTREL_E_CONNECTION_TOO_LONG, "数据库连接字符串太长!",
      "connection string (user ID, password and database path) is too long" },
    { QANTREL_E_ENGINE_TOO_LONG, "数据库引擎路径太长!", "engine start line is too long" },
    { QANTREL_E_DB_FILE_TOO_LONG, "数据库文件路径太长!", "database file path is too long" },
    { QANTREL_E_RELOAD_PATH_TOO_LONG, "重装SQL文件路径太长!", "reload SQL file path is too long" },
    { QANTREL_E_LOG_PATH_TOO_LONG, "日志文件路径太长!", "transaction log file path is too long" },
    { QANTREL_E_DB_LOG_PATH_TOO_LONG, "数据库日志文件路径太长!", "database log file path is too long" },
    { QANTREL_E_COLLATION_TOO_LONG, "排序规则标签太长!", "collation label is too long (at most 9 bytes)" },
    { QANTREL_E_OUT_OF_MEMORY, "内存不够!", "Out of memory" },
    { QANTREL_E_NO_WINDOW, "内存不够!", "progress window of an interactive call could not be created" },
    { QANTREL_E_BUSY, nullptr, "is in progress" },
    { QANTREL_E_TOOLS_NOT_LOADED, "装入DBTL50T.DLL失败!", "DBTL50T.DLL could not be loaded" },
    { QANTREL_E_ENTRY_POINT_MISSING, nullptr, "entry point is missing" },
    { QANTREL_E_TOOLS_INIT_FAILED, nullptr, "failed to initialise (DBToolsInit)" },
    { QANTREL_E_OPERATION_FAILED, nullptr, "library failed the operation" },
    { QANTREL_E_INFO_FAILED, "读数据库信息失败!", "information could not be read (DBInfo)" },
    { QANTREL_E_TOOLS_REPORTED_ERROR, nullptr, "reported an error, and the operation failed" },
    { QANTREL_E_TOOLS_FINI_FAILED, nullptr, "failed to finish (DBToolsFini)" },
    { QANTREL_E_DECLINED, nullptr, "answered No" },
};

// The code's text in one language, as UTF-8; empty when the table has none.
std::string wordsOf(DWORD code, LANGID language)
{
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the function allocates the text and stores its address
    // here, which is why the address of the pointer is passed, cast to the plain pointer type the
    // parameter has. Ignoring inserts keeps any % sequence as written, since no arguments are
    // passed.
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        g_host.qantrel, code, language, reinterpret_cast<wchar_t*>(&text), 0,
                                        nullptr);
    // Zero means that no message was found or the call failed; nothing has been allocated then, so
    // there is nothing to free.
    if (!length)
        return "";
    // One UTF-16 unit needs at most 3 bytes in UTF-8, so a text of 6 units gets a buffer of 19.
    // The length is passed explicitly, so the count returned has no terminator in it and the
    // string is cut to exactly the text.
    std::string out(length * 3 + 1, '\0');
    out.resize(WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), &out[0],
                                   static_cast<int>(out.size()), nullptr, nullptr));
    LocalFree(text);
    return out;
}

// Given a specific language, FormatMessageW does not fall back to another one, so a translation
// missing from the table shows as an empty string.
const LANGID kChinese = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);
const LANGID kEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

}  // namespace

TEST(AnyCodePageReasonWords, EveryCodeHasItsWordsInChineseAndEnglish)
{
    for (const Words& w : kWords) {
        const std::string chinese = wordsOf(w.code, kChinese);
        const std::string english = wordsOf(w.code, kEnglish);
        EXPECT_FALSE(english.empty()) << codeName(w.code) << ": no English text";
        // The text must be a single line, without the line break that message table entries often
        // end with. An empty text would pass this check, so the one above catches it.
        EXPECT_EQ(std::string::npos, english.find_first_of("\r\n")) << codeName(w.code) << ": " << english;
        if (w.chinese) {
            // The message is converted from UTF-8 to GBK, the form in which the table's own text
            // is compared.
            EXPECT_TEXT_EQ(w.chinese, gbk(wide(chinese, CP_UTF8))) << codeName(w.code);
        } else {
            // A code that stands for several box texts must still use one of the general endings:
            // failed, address error, or in progress. An empty Chinese text has none of them and
            // fails here.
            const bool common = chinese.find(utf8("失败!")) != std::string::npos ||
                                chinese.find(utf8("地址错误!")) != std::string::npos ||
                                chinese.find(utf8("正在进行!")) != std::string::npos;
            EXPECT_TRUE(common) << codeName(w.code) << ": " << chinese;
        }
    }
}

// Each code's English text says what that code means: a text swapped with another code's,
// or copied from it, misses the code's own words.
TEST(AnyCodePageReasonWords, EachCodesEnglishTextSaysWhatThatCodeMeans)
{
    for (const Words& w : kWords) {
        const std::string english = wordsOf(w.code, kEnglish);
        EXPECT_TRUE(english.find(w.english) != std::string::npos)
            << codeName(w.code) << ": the English text does not say \"" << w.english << "\"\n   its text: \""
            << english << "\"";
        // Every text is checked against every other code's phrase, so the text of
        // QANTREL_E_NO_DB_FILE must not contain "No database directory". A failure names both
        // codes, which points to the pair that was swapped or copied.
        for (const Words& other : kWords) {
            if (other.code != w.code) {
                EXPECT_FALSE(english.find(other.english) != std::string::npos)
                    << codeName(w.code) << ": the English text says what " << codeName(other.code) << " means, \""
                    << other.english << "\"\n   its text: \"" << english << "\"";
            }
        }
    }
}

TEST(AnyCodePageReasonWords, ACodeOfNoReasonHasNoWords)
{
    // These values must have no entry, so wordsOf() takes its early return. The first lies
    // directly below 0x20000101, the code used for a missing directory above.
    for (DWORD code : { 0x20000100ul, 0x20000509ul, 0x20000000ul, 0x20010101ul })
        EXPECT_EQ("", wordsOf(code, kEnglish)) << codeName(code);
}

TEST(ReasonWords, WithoutALanguageTheyAreTheUsersOwn)
{
    // The tests run under a Simplified Chinese locale.
    EXPECT_EQ(wordsOf(QANTREL_E_NO_PASSWORD, kChinese), wordsOf(QANTREL_E_NO_PASSWORD, 0));
}
