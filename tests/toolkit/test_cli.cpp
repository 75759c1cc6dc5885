// qantrel.exe as an operator runs it, detached (no console, as a scheduled task): options,
// exit codes by class, the reason and its code, the password's sources, never waiting for a
// person, the log when it cannot be written, --quiet, and its own lines in the log.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_harness.h"
#include "outcome.h"
#include "password.h"
#include "runlog.h"
#include "qantrel.h"
#include "qantrel_version.h"

namespace {

// The text each secrecy check below searches for in standard output, standard error and the log.
// It is plain ASCII, so its bytes are the same in ANSI and UTF-8 and one byte search covers both.
// It must hold no semicolon, which validate refuses with exit code 4, and must not occur in a text
// that a test expects to be printed.
const char kSecret[] = "Pa55-w0rd";
// A complete NAME=value entry, ready for the environment list of a run. Rows that test something
// other than the password carry it too, so that a missing password cannot be the cause of their
// failure.
const std::string kPassword = std::string("QANTREL_PASSWORD=") + kSecret;

// Takes head by value, so the shared argument lists below are copied and never changed by a test.
// Calls nest: with(with({ "erase" }, kDb), { "--yes" }) gives erase, the four database arguments,
// then --yes.
std::vector<std::string> with(std::vector<std::string> head, const std::vector<std::string>& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Must stay above kValidate and kBackup: objects at namespace scope in one file are initialized in
// the order of their definitions, and both lists copy this one while the program starts.
const std::vector<std::string> kDb = { "--db-dir", "C:\\DB", "--db-file", "demo.db" };
// Seven arguments, validate being the first and dba the last. PasswordOptionsInAnyFormStaySecret
// relies on that number: what it appends starts at argument 8, the position its expected messages
// name. Adding an option here changes those texts.
const std::vector<std::string> kValidate = with(with({ "validate" }, kDb), { "--user", "dba" });
const std::vector<std::string> kBackup = with(with({ "backup" }, kDb), { "--user", "dba" });

// Asks for the work folder at each use, so nothing of the harness is called while this file's
// constants are being initialized. Runs share this one path; a test that reads it must do so
// before the next run deletes it.
std::string inspectorLog() { return workFolder() + "\\cli-inspector.log"; }

// A run with the inspector's log in a file of its own, deleted first.
ProgramRun run(const std::vector<std::string>& args, std::vector<std::string> env = {},
               const std::string& input = "")
{
    // The result is ignored because a missing file is as good as a deleted one. Deleting first is
    // what lets a test conclude from an empty log that the tools library was not called; otherwise
    // lines of the previous run would still be there.
    DeleteFileW(wide(inspectorLog()).c_str());
    // env is the function's own copy, so the added entry does not pile up in a caller's table row.
    env.push_back("QANTREL_INSPECT_LOG=" + inspectorLog());
    RunOptions options;
    options.env = env;
    options.input = input;
    return runQantrel(args, options);
}

// Counts overlapping matches, since each search resumes one character after the last match began:
// "aa" is found twice in "aaa". An empty part would match at every position and at the end, giving
// the length plus one. The callers pass a tab or the start of a warning.
size_t count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

}  // namespace

// Each row is one run of the program, judged by its exit code and a piece of text in one or both
// streams. Exit code 2 is shared by every usage mistake, so for those rows the expected text is
// what proves that the intended mistake was found and not another one.
TEST(CommandLine, OptionsAndTheirMistakes)
{
    const struct {
        const char* label;
        // The rows with a folder ending in a backslash count on the harness closing the quotes
        // right after it. Windows reads \" as a quote that belongs to the value, so "E:\BACKUP\"
        // --dated --no arrives as one value, E:\BACKUP" --dated --no, which holds the '" --' that
        // the message names. When the folder comes last there is nothing to take in, and the value
        // just ends in a quote.
        std::vector<std::string> args;
        // erase, create and translog rows run without a password entry and are still expected to
        // get as far as their operation, while the validate, backup, restore, unload and trunclog
        // rows that reach theirs are given one.
        std::vector<std::string> env;
        DWORD exitCode;
        // The version rows show one 32-bit value in two ways, signed decimal and hexadecimal.
        // 0x00050000 is 5 * 65536 = 327680. With the top bit set the decimal turns negative:
        // 0x80000001 is 2147483649, less 4294967296 is -2147483647. That run still succeeds; the
        // failure is tied to the value 0, not to the sign.
        const char* inOut;  // expected in standard output (or null)
        const char* inErr;  // expected in standard error (or null)
    } rows[] = {
        { "no command", {}, {}, 2, nullptr, "Usage: qantrel COMMAND" },
        { "help", { "--help" }, {}, 0, "Commands:", nullptr },
        { "help has the exit codes",
          { "/?" },
          {},
          0,
          "  5  the tools library DBTL50T.DLL or one of its entry points missing",
          nullptr },
        { "unknown command", { "frobnicate" }, {}, 2, nullptr, "qantrel: unknown command 'frobnicate'" },
        { "command help",
          { "backup", "--help" },
          {},
          0,
          "[--dated] [--lock-wait SECONDS] [--verify] [--no-space-check] [RULES...]",
          nullptr },
        { "command /?", { "erase", "/?" }, {}, 0, "--db-dir DIR --db-file FILE", nullptr },
        { "the password file's forms",
          { "backup", "--help" },
          {},
          0,
          "read the password from the first line of FILE (ANSI, UTF-8, or UTF-16 LE with its BOM)",
          nullptr },
        { "--version",
          { "--version" },
          {},
          0,
          "qantrel.exe " QANTREL_TOOLKIT_VERSION_TEXT "\r\nQANTREL.DLL " QANTREL_VERSION_TEXT " (",
          nullptr },
        { "a command in capitals",
          with({ "VALIDATE" }, with(kDb, { "--user", "dba" })),
          { kPassword },
          0,
          "qantrel validate: succeeded (VALIDATEDB)",
          nullptr },
        { "name=value form",
          { "validate", "--db-dir=C:\\DB", "--db-file=demo.db", "--user=dba" },
          { kPassword },
          0,
          "qantrel validate: succeeded (VALIDATEDB)",
          nullptr },
        { "password option",
          with(kValidate, { "--password", "x" }),
          {},
          2,
          nullptr,
          "not taken on the command line" },
        { "every missing option at once",
          { "backup" },
          { kPassword },
          2,
          nullptr,
          "missing --db-dir, --db-file, --user" },
        { "flag with a value",
          with(kValidate, { "--interactive=1" }),
          { kPassword },
          2,
          nullptr,
          "option '--interactive' takes no value" },
        { "option without value", { "backup", "--db-dir" }, { kPassword }, 2, nullptr, "needs a value" },
        { "unknown option",
          with(kValidate, { "--bogus", "1" }),
          { kPassword },
          2,
          nullptr,
          "unknown option '--bogus'" },
        { "unknown option last",
          with(kValidate, { "--bogus" }),
          { kPassword },
          2,
          nullptr,
          "unknown option '--bogus'" },
        { "unknown option before an option",
          with(kValidate, { "--bogus", "--quiet" }),
          { kPassword },
          2,
          nullptr,
          "unknown option '--bogus'" },
        { "a value joined by a colon",
          with(kBackup, { "--out:E:\\B", "--no" }),
          { kPassword },
          2,
          nullptr,
          "option '--out' takes its value as --out VALUE or --out=VALUE" },
        { "a closing quote kept by a backslash",
          with(kBackup, { "--out", "E:\\BACKUP\\", "--dated", "--no" }),
          { kPassword },
          2,
          nullptr,
          "the value of --out holds '\" --': a backslash before its closing quote (as in \"E:\\BACKUP\\\") kept the "
          "quote and took in the rest of the command line; end the folder without a backslash (E:\\BACKUP)" },
        { "a closing quote kept by a backslash, last",
          with(kBackup, { "--yes", "--out", "us\\" }),
          { kPassword },
          2,
          nullptr,
          "the value of --out ends in '\"': a backslash before its closing quote (as in \"E:\\BACKUP\\\") kept the "
          "quote; end the folder without a backslash (E:\\BACKUP)" },
        { "a closing quote kept by a backslash, joined and last",
          with(kBackup, { "--yes", "--out=us\\" }),
          { kPassword },
          2,
          nullptr,
          "the value of --out ends in '\"': a backslash before its closing quote" },
        { "an option in capitals",
          with(with({ "validate" }, kDb), { "--USER", "dba" }),
          { kPassword },
          2,
          nullptr,
          "option names are lower case: use --user, not --USER" },
        { "option twice", with(kValidate, { "--user", "b" }), { kPassword }, 2, nullptr, "given twice" },
        { "stray argument", with({ "validate", "extra" }, kDb), { kPassword }, 2, nullptr, "unexpected argument" },
        { "--yes with --no",
          with(with({ "erase" }, kDb), { "--yes", "--no" }),
          {},
          2,
          nullptr,
          "exclude each other" },
        { "bad unload option",
          with(with({ "unload" }, kDb), { "--user", "dba", "--unload-option", "x", "--no" }),
          { kPassword },
          2,
          nullptr,
          "takes a number" },
        { "--keep without --dated",
          with(kBackup, { "--keep", "3", "--no" }),
          { kPassword },
          2,
          nullptr,
          "the keeping rules need --dated" },
        { "--keep 0",
          with(kBackup, { "--dated", "--keep", "0", "--no" }),
          { kPassword },
          2,
          nullptr,
          "--keep takes a number of backups to keep, 1 to 9999" },
        { "--lock-wait past an hour",
          with(kBackup, { "--dated", "--lock-wait", "3601", "--no" }),
          { kPassword },
          2,
          nullptr,
          "--lock-wait takes a number of seconds, 0 to 3600" },
        { "--keep 10000: the range is said",
          with(kBackup, { "--dated", "--keep", "10000", "--no" }),
          { kPassword },
          2,
          nullptr,
          "--keep takes a number of backups to keep, 1 to 9999" },
        { "--keep-daily 0",
          with(kBackup, { "--dated", "--keep-daily", "0", "--no" }),
          { kPassword },
          2,
          nullptr,
          "--keep-daily takes a number of days to keep, 1 to 9999" },
        { "--keep-leftovers 0",
          with(kBackup, { "--dated", "--keep-leftovers", "0", "--no" }),
          { kPassword },
          2,
          nullptr,
          "--keep-leftovers takes a number of days, 1 to 9999" },
        { "--keep-within of another form",
          with(kBackup, { "--dated", "--keep-within", "2weeks", "--no" }),
          { kPassword },
          2,
          nullptr,
          "--keep-within takes a duration such as 14d" },
        { "--keep-check neither size nor full",
          with(kBackup, { "--dated", "--keep", "2", "--keep-check", "fast", "--no" }),
          { kPassword },
          2,
          nullptr,
          "--keep-check takes size" },
        { "--keep-daily on validate",
          with(kValidate, { "--keep-daily", "3" }),
          { kPassword },
          2,
          nullptr,
          "--keep-daily is an option of backup and prune only" },
        { "--dry-run on backup",
          with(kBackup, { "--dated", "--dry-run", "--no" }),
          { kPassword },
          2,
          nullptr,
          "--dry-run is an option of prune only" },
        { "--no-space-check without --dated",
          with(kBackup, { "--no-space-check", "--no" }),
          { kPassword },
          2,
          nullptr,
          "--no-space-check needs --dated" },
        { "prune without a rule",
          { "prune", "--out", "C:\\B", "--db-dir", "C:\\DB", "--db-file", "demo.db" },
          {},
          2,
          nullptr,
          "prune needs a keeping rule" },
        { "--dated on validate",
          with(kValidate, { "--dated" }),
          { kPassword },
          2,
          nullptr,
          "--dated is an option of backup only" },
        { "--password-file on erase",
          with(with({ "erase" }, kDb), { "--password-file", "p.txt", "--no" }),
          {},
          2,
          nullptr,
          "'erase' takes no password" },
        { "restore says what it sends",
          with(with({ "restore" }, kDb), { "--user", "dba", "--yes" }),
          { kPassword },
          0,
          "the backup request was sent with flag bit 6 clear; nothing was copied back",
          nullptr },
        { "unload",
          with(with({ "unload" }, kDb), { "--user", "dba", "--unload-option", "1", "--yes" }),
          { kPassword },
          0,
          "qantrel unload: succeeded (UNLOADDB)",
          nullptr },
        { "create",
          { "create", "--db-dir", "D:\\DATA", "--db-file", "s.db" },
          {},
          0,
          "qantrel create: succeeded (CREATEDB)",
          nullptr },
        { "translog",
          { "translog", "--log-dir", "D:\\LOG", "--log-file", "s.log", "--yes" },
          {},
          0,
          "qantrel translog: succeeded (TRANSLOG)",
          nullptr },
        { "trunclog",
          with({ "trunclog" }, with(kDb, { "--user", "dba" })),
          { kPassword },
          0,
          "qantrel trunclog: succeeded (TRUNCLOG)",
          nullptr },
        { "erase answered yes by --yes",
          with(with({ "erase" }, kDb), { "--yes" }),
          {},
          0,
          "qantrel erase: succeeded (ERASEDB)",
          nullptr },
        { "erase answered no by --no",
          with(with({ "erase" }, kDb), { "--no" }),
          {},
          1,
          "qantrel erase: failed (ERASEDB)",
          "qantrel erase: 删除数据库失败! (0x20000508)" },
        { "a silent run shows the messages",
          kValidate,
          { kPassword },
          0,
          nullptr,
          "  检查器: 已收到请求\r\n  检查器: 请求已记录\r\n" },
        { "the reason of a reported error",
          kValidate,
          { kPassword, "QANTREL_INSPECT_ERROR=数据库正在使用" },
          1,
          "qantrel validate: failed (VALIDATEDB)",
          "qantrel validate: 数据库正在使用 (0x20000506)" },
        { "version", { "version" }, {}, 0, "327680 (0x00050000)", nullptr },
        { "version of 0x80000000 and more",
          { "version" },
          { "QANTREL_INSPECT_VERSION=0x80000001" },
          0,
          "-2147483647 (0x80000001)",
          nullptr },
        { "version 0 fails",
          { "version" },
          { "QANTREL_INSPECT_VERSION=0" },
          1,
          "0 (0x00000000)",
          "the tools library reports version 0" },
    };
    // The checks are EXPECT and not ASSERT, so a failing row does not hide the rows after it. The
    // label in each message is what identifies the row, as all of them fail on the same source
    // lines.
    for (const auto& row : rows) {
        const ProgramRun r = run(row.args, row.env);
        EXPECT_EQ(row.exitCode, r.exitCode) << row.label << "\n" << said(r);
        // Null means that the row makes no claim about this stream, not that the stream must be
        // empty. Emptiness is checked in QuietPrintsOnlyWhatItsHelpSays.
        if (row.inOut) {
            EXPECT_TRUE(contains(r.out, row.inOut)) << row.label << ": wanted \"" << row.inOut << "\"\n" << said(r);
        }
        if (row.inErr) {
            EXPECT_TRUE(contains(r.err, row.inErr)) << row.label << ": wanted \"" << row.inErr << "\"\n" << said(r);
        }
        // Applies to every row, also those expected to succeed. The list holds pointers, so the
        // two outputs are searched in place and not copied.
        for (const std::string* text : { &r.out, &r.err })
            EXPECT_FALSE(contains(*text, kSecret)) << row.label << ": the password was printed";
    }
}

// Each class of outcome has its exit code, and a failure's reason carries QANTREL.DLL's code.
TEST(CommandLine, ExitCodeTellsTheClassOfFailure)
{
    const std::string bin = kitFolder() + "\\..\\bin";
    const std::string noTools = freshFolder("cli-no-tools");
    const std::string noEntry = freshFolder("cli-no-entry");
    const std::string noDll = freshFolder("cli-no-dll");
    const std::string notADll = freshFolder("cli-not-a-dll");
    // A file with the right name and the wrong content. Unlike the folder without the file, it
    // makes the load fail after the file was found; both cases must end in exit code 3.
    writeFile(notADll + "\\QANTREL.DLL", "not a DLL");
    // All four folders need the program itself. ASSERT stops the test here, because without this
    // copy the rows below would fail for a reason that has nothing to do with what they check.
    // FALSE lets CopyFileW replace a copy that is already there.
    for (const std::string& folder : { noTools, noEntry, noDll, notADll })
        ASSERT_TRUE(
            CopyFileW(wide(kitFolder() + "\\qantrel.exe").c_str(), wide(folder + "\\qantrel.exe").c_str(), FALSE));
    // Just these two folders get the real QANTREL.DLL, so their runs pass the first load and fail
    // one step later, at the tools library. The other two must not get it, or their exit code 3
    // would be lost.
    for (const std::string& folder : { noTools, noEntry })
        ASSERT_TRUE(
            CopyFileW(wide(kitFolder() + "\\QANTREL.DLL").c_str(), wide(folder + "\\QANTREL.DLL").c_str(), FALSE));
    // The library is copied under the name that QANTREL.DLL loads. The load then succeeds and the
    // failure moves on to the lookup of DBValidate, which gives code 0x20000502 where the folder
    // without any tools library gives 0x20000501.
    ASSERT_TRUE(CopyFileW(wide(bin + "\\standin-no-DBValidate.dll").c_str(),
                          wide(noEntry + "\\DBTL50T.DLL").c_str(), FALSE));
    const struct {
        const char* label;
        std::vector<std::string> args;
        std::vector<std::string> env;
        // The folder the program is run from. Rows with an empty one expect a complete set of
        // files: their outcomes come from the arguments and the environment alone.
        std::string where;
        DWORD exitCode;
        const char* inErr;
    } rows[] = {
        { "success", kValidate, { kPassword }, "", 0, nullptr },
        { "the operation failed",
          kValidate,
          { kPassword, "QANTREL_INSPECT_FAIL=DBValidate" },
          "",
          1,
          "qantrel validate: Validate数据库失败! (0x20000504)" },
        { "bad usage", with(kValidate, { "--bogus", "1" }), { kPassword }, "", 2, "unknown option" },
        { "QANTREL.DLL not loaded", kValidate, { kPassword }, noDll, 3, "cannot load QANTREL.DLL: " },
        { "QANTREL.DLL not a DLL", { "version" }, {}, notADll, 3, "cannot load QANTREL.DLL: " },
        { "refused: missing",
          { "validate", "--db-dir", "C:\\DB", "--db-file", " ", "--user", "dba" },
          { kPassword },
          "",
          4,
          "qantrel validate: 没有指定数据库文件名! (0x20000102)" },
        { "refused: given empty, as an empty password is",
          { "validate", "--db-dir=", "--db-file", "demo.db", "--user", "dba" },
          { kPassword },
          "",
          4,
          "qantrel validate: 没有指定数据库路径! (0x20000101)" },
        { "refused: a semicolon",
          kValidate,
          { "QANTREL_PASSWORD=a;b" },
          "",
          4,
          "qantrel validate: 密码不能包含分号! (0x20000202)" },
        { "refused: too long",
          with(kBackup, { "--out", "C:\\" + std::string(300, 'o'), "--no" }),
          { kPassword },
          "",
          4,
          "qantrel backup: 输出目录路径太长! (0x20000301)" },
        { "the tools library not loaded",
          kValidate,
          { kPassword },
          noTools,
          5,
          "qantrel validate: 装入DBTL50T.DLL失败! (0x20000501)" },
        { "an entry point missing",
          kValidate,
          { kPassword },
          noEntry,
          5,
          "qantrel validate: DBValidate地址错误! (0x20000502)" },
        { "version without the tools library", { "version" }, {}, noTools, 5, "装入DBTL50T.DLL失败! (0x20000501)" },
    };
    // Calls runQantrel itself because run has no parameter for the folder. The inspector's log is
    // therefore not directed to a file here, and no row may rely on it.
    for (const auto& row : rows) {
        RunOptions options;
        options.env = row.env;
        options.where = row.where;
        const ProgramRun r = runQantrel(row.args, options);
        EXPECT_EQ(row.exitCode, r.exitCode) << row.label << "\n" << said(r);
        if (row.inErr) {
            EXPECT_TRUE(contains(r.err, row.inErr)) << row.label << ": wanted \"" << row.inErr << "\"\n" << said(r);
        }
    }
    // A call in progress cannot be met from a process of one call; the mapping is checked as
    // the program uses it, with the rest of the ranges.
    const struct {
        // Pairs for the direct check of the mapping. The runs above show why the upper digits of a
        // code are not enough to choose a class: 0x20000501 and 0x20000502 end in exit code 5,
        // while 0x20000504, from the same range, ends in 1. ERROR_ACCESS_DENIED stands for codes
        // that come from Windows; they count as a plain failure.
        DWORD code;
        ExitCode exit;
    } codes[] = {
        { QANTREL_E_NO_DB_PATH, kExitRefused },
        { QANTREL_E_NO_ENGINE_FILE, kExitRefused },
        { QANTREL_E_DB_PATH_SEMICOLON, kExitRefused },
        { QANTREL_E_COLLATION_TOO_LONG, kExitRefused },
        { QANTREL_E_OUT_OF_MEMORY, kExitFailed },
        { QANTREL_E_NO_WINDOW, kExitFailed },
        { QANTREL_E_BUSY, kExitBusy },
        { QANTREL_E_TOOLS_NOT_LOADED, kExitNoTools },
        { QANTREL_E_ENTRY_POINT_MISSING, kExitNoTools },
        { QANTREL_E_OPERATION_FAILED, kExitFailed },
        { QANTREL_E_DECLINED, kExitFailed },
        { ERROR_ACCESS_DENIED, kExitFailed },
    };
    for (const auto& c : codes)
        EXPECT_EQ(c.exit, exitCodeFor(c.code)) << "code 0x" << std::hex << c.code;
    // The words come from QANTREL.DLL's message table; a code it has no words for gives none,
    // and the reason then falls back to what the log recorded.
    HMODULE dll = LoadLibraryExW(wide(kitFolder() + "\\QANTREL.DLL").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(nullptr, dll);
    // The language is named, so the expected words do not depend on the language settings of the
    // machine that runs the test.
    EXPECT_EQ("密码不能包含分号!", utf8(reasonText(dll, QANTREL_E_PASSWORD_SEMICOLON, kSimplifiedChinese)));
    EXPECT_EQ("", utf8(reasonText(dll, 0x200009FF)));
    FreeLibrary(dll);
}

// With nobody at a console, nothing waits: a question needs an answer given beforehand, and
// QANTREL_CONFIRM is read with blanks around it, as a .bat easily leaves them.
TEST(CommandLine, NeverWaitsWithoutAConsole)
{
    const struct {
        const char* label;
        std::vector<std::string> args;
        // The answer rows fix three rules. Blanks and tabs around QANTREL_CONFIRM are dropped and
        // capitals do not matter, so a tab, "Yes" and two blanks count as yes. Any other word,
        // such as maybe, is a usage mistake and not a silent no. An option on the command line
        // wins over the variable.
        std::vector<std::string> env;
        DWORD exitCode;
        const char* inErr;
        const char* inInspector;  // null: the tools library must not have been called
    } rows[] = {
        { "a question without an answer",
          kBackup,
          { kPassword },
          2,
          "qantrel backup: nobody is at a console to answer the tools library's questions: give --yes or --no",
          nullptr },
        { "erase without an answer", with({ "erase" }, kDb), {}, 2, "give --yes or --no", nullptr },
        { "QANTREL_CONFIRM neither yes nor no",
          kBackup,
          { kPassword, "QANTREL_CONFIRM=maybe" },
          2,
          "(QANTREL_CONFIRM is 'maybe', neither yes nor no)",
          nullptr },
        { "QANTREL_CONFIRM with blanks: no",
          kBackup,
          { kPassword, "QANTREL_CONFIRM= no " },
          1,
          nullptr,
          "answered no" },
        { "QANTREL_CONFIRM with blanks: yes",
          kBackup,
          { kPassword, "QANTREL_CONFIRM=\tYes  " },
          0,
          nullptr,
          "answered yes" },
        { "--no over QANTREL_CONFIRM",
          with(kBackup, { "--no" }),
          { kPassword, "QANTREL_CONFIRM=yes" },
          1,
          nullptr,
          "answered no" },
        { "no question, no answer needed", kValidate, { kPassword }, 0, nullptr, "DBValidate(" },
    };
    for (const auto& row : rows) {
        const ProgramRun r = run(row.args, row.env);
        EXPECT_EQ(row.exitCode, r.exitCode) << row.label << "\n" << said(r);
        if (row.inErr) {
            EXPECT_TRUE(contains(r.err, row.inErr)) << row.label << "\n" << said(r);
        }
        // The inspector's log is converted from the ANSI code page before it is compared, because
        // the expected texts in this file are UTF-8.
        const std::string inspected = utf8FromAnsi(readFile(inspectorLog()));
        if (row.inInspector) {
            EXPECT_TRUE(contains(inspected, row.inInspector)) << row.label << ": " << inspected;
        } else {
            // An empty text proves that no call was made because run deleted the file beforehand.
            // Exit code 2 must come before the first call: once the tools library has started, a
            // question could be asked that nobody answers.
            EXPECT_EQ("", inspected) << row.label << ": the tools library was called";
        }
    }
    // No standard handles at all, no password anywhere: the run ends, and says so in its log.
    const std::string log = workFolder() + "\\cli-no-handles.log";
    DeleteFileW(wide(log).c_str());
    RunOptions bare;
    bare.noStandardHandles = true;
    const ProgramRun r = runQantrel(with(kValidate, { "--log", log }), bare);
    // 4, not 2: a password that is missing altogether is a refused parameter like an empty one,
    // and the run must reach that decision without trying to ask for it.
    EXPECT_EQ(4u, r.exitCode);
    const std::string logged = readFile(log);
    // The tabs belong to the searched text, so whole fields are compared: the operation's name,
    // the outcome, then the start of the reason. The exit line below ends in a line break for a
    // similar reason; without it a code such as 40 would match as well.
    EXPECT_TRUE(contains(logged, "\tVALIDATEDB\trefused\t没有指定密码!")) << logged;
    EXPECT_TRUE(contains(logged, "\tqantrel.exe\texit\t4\r\n")) << logged;
}

// The password from a file or a pipe, in any form Notepad saves; an empty one is the mistake
// a blank QANTREL_PASSWORD is, with the same exit code and reason.
TEST(CommandLine, PasswordFromAFileOrAPipeAnyCodePage)
{
    // A password with characters beyond ASCII that the system's ANSI code page carries.
    const std::string secret = GetACP() == 936 ? "密码Pa55" : "Pässwörd";
    const std::string ansi = ansiFromUtf8(secret);
    // Tells the inspector which password to compare with. Its log then states that the expected
    // one arrived without writing it out, and that statement is what the loop below looks for.
    const std::string expected = "QANTREL_INSPECT_PASSWORD=" + secret;
    const std::string file = workFolder() + "\\cli-password.txt";
    // The UTF-16 little endian bytes as they lie in memory, two for each wchar_t on Windows. The
    // length has to be passed: every ASCII character has a zero byte, at which a constructor
    // without a length would stop.
    const std::string unmarked16 = [&] {
        const std::wstring w = wide(secret + "\r\n");
        return std::string(reinterpret_cast<const char*>(w.data()), w.size() * 2);
    }();
    const std::string utf16 = "\xFF\xFE" + unmarked16;
    std::string bigEndian16 = unmarked16;
    // Exchanges the two bytes of each unit: a carriage return stored as 0D 00 becomes 00 0D. The
    // mark is put in front afterwards, already in big endian order, so it must not go through the
    // loop.
    for (size_t i = 0; i + 1 < bigEndian16.size(); i += 2)
        std::swap(bigEndian16[i], bigEndian16[i + 1]);
    bigEndian16 = "\xFE\xFF" + bigEndian16;
    const char* const notRead =
        "which is not read: save it as ANSI, UTF-8, or UTF-16 little endian with its byte order mark";
    // kNoFile still passes --password-file but leaves the file absent. kStandardInput passes no
    // such option, so the password has to come from the environment or, failing that, from the
    // pipe.
    enum Source { kFile, kNoFile, kStandardInput };
    const struct {
        const char* label;
        Source source;
        std::string bytes;  // of the file, or written to standard input
        std::vector<std::string> env;
        DWORD exitCode;
        const char* inErr;
        bool inputStaysOpen;  // the writer keeps the pipe open after its line
    } rows[] = {
        { "pipe: kept open after the line", kStandardInput, secret + "\r\n", {}, 0, nullptr, true },
        // The line's end found however the line ends: a UTF-16 LF unit at an even offset, an LF alone.
        { "pipe: UTF-16 with its mark, kept open", kStandardInput, utf16, {}, 0, nullptr, true },
        { "pipe: ANSI ended by LF only, kept open", kStandardInput, ansi + "\n", {}, 0, nullptr, true },
        { "file: UTF-16 big endian", kFile, bigEndian16, {}, 2, "the password is UTF-16 big endian", false },
        { "file: UTF-16 without a byte order mark",
          kFile,
          unmarked16,
          {},
          2,
          "the password's first line holds NUL bytes: UTF-16 without a byte order mark",
          false },
        { "pipe: UTF-16 without a byte order mark", kStandardInput, unmarked16, {}, 2, notRead, false },
        { "file: only blanks", kFile, "  \t \r\n", {}, 4, "; the password file", false },
        { "pipe: only blanks",
          kStandardInput,
          " \r\n",
          {},
          4,
          "; standard input gave only blanks, no password",
          false },
        { "file: ANSI, CRLF", kFile, ansi + "\r\n", {}, 0, nullptr, false },
        { "file: ANSI, LF", kFile, ansi + "\n", {}, 0, nullptr, false },
        { "file: ANSI, no line end", kFile, ansi, {}, 0, nullptr, false },
        { "file: UTF-8, LF", kFile, secret + "\n", {}, 0, nullptr, false },
        { "file: UTF-8 with a byte order mark, CRLF",
          kFile,
          "\xEF\xBB\xBF" + secret + "\r\n",
          {},
          0,
          nullptr,
          false },
        { "file: UTF-16 with a byte order mark", kFile, utf16, {}, 0, nullptr, false },
        { "file: a second line is not part of it",
          kFile,
          secret + "\r\nsomething else\r\n",
          {},
          0,
          nullptr,
          false },
        { "file: empty", kFile, "", {}, 4, "(0x20000105); the password file", false },
        { "file: only a line end", kFile, "\r\n", {}, 4, "(0x20000105); the password file", false },
        { "file: missing", kNoFile, "", {}, 2, "cannot read the password file", false },
        { "pipe: UTF-8 with a byte order mark",
          kStandardInput,
          "\xEF\xBB\xBF" + secret + "\r\n",
          {},
          0,
          nullptr,
          false },
        { "pipe: ANSI", kStandardInput, ansi + "\n", {}, 0, nullptr, false },
        { "pipe: empty", kStandardInput, "", {}, 4, "(0x20000105); standard input gave no password", false },
        { "QANTREL_PASSWORD blank",
          kStandardInput,
          "",
          { "QANTREL_PASSWORD=   " },
          4,
          "(0x20000105); QANTREL_PASSWORD gave only blanks, no password",
          false },
        { "QANTREL_PASSWORD empty",
          kStandardInput,
          "",
          { "QANTREL_PASSWORD=" },
          4,
          "(0x20000105); QANTREL_PASSWORD gave no password",
          false },
        { "QANTREL_PASSWORD", kStandardInput, "", { "QANTREL_PASSWORD=" + secret }, 0, nullptr, false },
    };
    for (const auto& row : rows) {
        // Removes the previous row's file. Without this the row for a missing file would find a
        // password left by an earlier one and succeed.
        DeleteFileW(wide(file).c_str());
        std::vector<std::string> args = kValidate;
        if (row.source == kFile)
            writeFile(file, row.bytes);
        if (row.source != kStandardInput)
            args = with(args, { "--password-file", file });
        // Starts from the row's entries and not from kPassword. A QANTREL_PASSWORD entry in every
        // run would take the place of the pipe, as the last row shows: there the variable supplies
        // the password while standard input is empty.
        std::vector<std::string> env = row.env;
        env.push_back(expected);
        // Repeats the preparation that run does, because these rows also need inputStaysOpen,
        // which run does not offer.
        DeleteFileW(wide(inspectorLog()).c_str());
        env.push_back("QANTREL_INSPECT_LOG=" + inspectorLog());
        RunOptions options;
        options.env = env;
        // Rows that name a file get an empty standard input, so a success cannot come from a
        // password read there by mistake.
        options.input = row.source == kStandardInput ? row.bytes : "";
        options.inputStaysOpen = row.inputStaysOpen;
        const DWORD start = GetTickCount();
        const ProgramRun r = runQantrel(args, options);
        // Unsigned subtraction stays right when the tick counter wraps around: from FFFFFF00 to
        // 00000100 it gives 200 hexadecimal, 512 milliseconds.
        const DWORD took = GetTickCount() - start;
        // With the pipe still open the reader gets no end of input, so it must stop at the end of
        // the first line. A reader that waits for the close would hang a scheduled task whose
        // parent keeps its handle.
        if (row.inputStaysOpen) {
            EXPECT_LT(took, 10000u) << row.label << ": the run waited for the pipe to close";
        }
        EXPECT_EQ(row.exitCode, r.exitCode) << row.label << "\n" << said(r);
        const std::string inspected = utf8FromAnsi(readFile(inspectorLog()));
        if (row.exitCode == 0) {
            EXPECT_TRUE(contains(inspected, "PWD=*** (the expected password)")) << row.label << ": " << inspected;
        }
        if (row.inErr) {
            EXPECT_TRUE(contains(r.err, row.inErr)) << row.label << "\n" << said(r);
        }
        // Either wording passes, since the message's language is not fixed in these runs. The
        // rows' own texts avoid the question by searching for the code and the part after it.
        if (row.exitCode == 4) {
            EXPECT_TRUE(contains(r.err, "没有指定密码!") || contains(r.err, "No password was given."))
                << row.label << "\n"
                << said(r);
        }
    }
    // A character that the ANSI code page cannot carry is refused before any call.
    std::wstring problem;
    // Called directly with code page 1252, so the result does not depend on the machine. The first
    // three bytes are the UTF-8 mark. The euro sign exists in 1252, as byte 80, and the emoji does
    // not, so it is the emoji that brings the refusal: one character that cannot be carried is
    // enough.
    passwordFromBytes("\xEF\xBB\xBF\xE2\x82\xAC\xF0\x9F\x98\x80", 1252, problem);  // a euro sign and an emoji
    EXPECT_NE(std::wstring::npos, problem.find(L"cannot carry")) << utf8(problem);
}

// When the log cannot be written the reason still reaches standard error, with one warning:
// also the tools library's own error text, which only the DLL's log carries.
TEST(CommandLine, ReasonKeptWhenTheLogCannotBeWritten)
{
    const std::string folder = freshFolder("cli-unwritable");
    const std::string readOnly = folder + "\\read-only.log";
    // The file has to be created before it is made read-only; afterwards it could not be opened
    // for writing.
    writeFile(readOnly, "");
    SetFileAttributesW(wide(readOnly).c_str(), FILE_ATTRIBUTE_READONLY);
    // Three ways for the opening to fail: the parent folder does not exist, the path is itself a
    // folder, and the file exists but refuses writing. The outcome of the run must be told in the
    // same way for all three.
    for (const std::string& log : { folder + "\\no-such-folder\\x.log", folder, readOnly }) {
        const struct {
            std::vector<std::string> env;
            const char* reason;
            // The first row is refused for its semicolon before the tools library is called, so no
            // message of the inspector may appear. In the second the call takes place, and both
            // its messages and its error text must survive the loss of the log.
            bool messages;  // the tools library was called and sent its messages
        } rows[] = {
            { { "QANTREL_PASSWORD=a;b" }, "密码不能包含分号! (0x20000202)", false },
            { { kPassword, "QANTREL_INSPECT_ERROR=数据库正在使用" }, "数据库正在使用 (0x20000506)", true },
        };
        for (const auto& row : rows) {
            const ProgramRun r = run(with(kValidate, { "--log", log }), row.env);
            EXPECT_TRUE(contains(r.err, std::string("qantrel validate: ") + row.reason)) << log << "\n" << said(r);
            // Exactly one warning for the whole run, although a run normally writes several lines
            // to its log. A warning for each failed line would bury the reason.
            EXPECT_EQ(1u, count(r.err, "warning: the log ")) << log << "\n" << said(r);
            EXPECT_TRUE(contains(r.err, " was not written: ")) << said(r);
            EXPECT_EQ(row.messages, contains(r.err, "  检查器: 已收到请求")) << "the messages still shown\n"
                                                                             << said(r);
        }
    }
    // Takes the attribute off again because Windows does not delete a read-only file, and a later
    // run has to be able to clear the folder.
    SetFileAttributesW(wide(readOnly).c_str(), FILE_ATTRIBUTE_NORMAL);
}

// --quiet prints what its help says: nothing but a failure's reason and warnings, and for
// version the version.
TEST(CommandLine, QuietPrintsOnlyWhatItsHelpSays)
{
    // Ties the promise to the behaviour: the help's sentence is checked first, then the runs below
    // are held to it. Changing the wording or what --quiet prints means changing both here.
    const ProgramRun help = run({ "validate", "--help" });
    EXPECT_TRUE(
        contains(help.out, "--quiet              print only a failure's reason and warnings, on standard error"))
        << help.out;
    // The streams are compared as a whole and not searched, so a single extra line break would
    // fail. Without --quiet the same command prints a success line and the inspector's messages.
    const ProgramRun good = run(with(kValidate, { "--quiet" }), { kPassword });
    EXPECT_EQ(0u, good.exitCode);
    EXPECT_EQ("", good.out);
    EXPECT_EQ("", good.err);
    const ProgramRun bad = run(with(kValidate, { "--quiet" }),
                               { kPassword, "QANTREL_INSPECT_ERROR=数据库正在使用" });
    EXPECT_EQ(1u, bad.exitCode);
    EXPECT_EQ("", bad.out);
    // The reason alone: neither the inspector's messages before it nor the line "failed
    // (VALIDATEDB)" that an ordinary run puts on standard output.
    EXPECT_EQ("qantrel validate: 数据库正在使用 (0x20000506)\r\n", bad.err);
    // The value is the result that was asked for, so --quiet leaves it in place. Suppressing it
    // too would leave the command with nothing to say.
    const ProgramRun version = run({ "version", "--quiet" });
    EXPECT_EQ("327680 (0x00050000)\r\n", version.out);
    EXPECT_EQ("", version.err);
}

// qantrel.exe's own lines and failures are in the log, in its line form: six fields.
TEST(CommandLine, OwnFailuresAreLogged)
{
    const std::string log = workFolder() + "\\cli-own.log";
    const std::string noDll = freshFolder("cli-own-no-dll");
    ASSERT_TRUE(
        CopyFileW(wide(kitFolder() + "\\qantrel.exe").c_str(), wide(noDll + "\\qantrel.exe").c_str(), FALSE));
    const struct {
        const char* label;
        std::vector<std::string> args;
        std::string where;
        // Each text starts with a tab and so matches from the beginning of a field. List them in
        // the order of writing: the run line, what happened, then the exit line.
        std::vector<const char*> lines;  // in the log, in this order
    } rows[] = {
        { "bad usage",
          with(kValidate, { "--bogus", "1" }),
          "",
          { "\tqantrel.exe\trun\tvalidate --db-dir C:\\DB", "\tqantrel.exe\tusage\tunknown option '--bogus'",
            "\tqantrel.exe\texit\t2\r\n" } },
        { "a password on the command line",
          with(kValidate, { "--password", kSecret, "--password=" + std::string(kSecret) }),
          "",
          { "\tqantrel.exe\trun\tvalidate --db-dir C:\\DB --db-file demo.db --user dba --password *** --password=*** --log ",
            "\tqantrel.exe\tusage\tthe password is not taken on the command line" } },
        { "unknown command",
          { "frobnicate" },
          "",
          { "\tqantrel.exe\tusage\tunknown command 'frobnicate'", "\tqantrel.exe\texit\t2\r\n" } },
        { "no answer without a console", kBackup, "", { "\tqantrel.exe\tusage\tnobody is at a console" } },
        { "QANTREL.DLL not loaded",
          kValidate,
          noDll,
          { "\tqantrel.exe\tfailed\tcannot load QANTREL.DLL: ", "\tqantrel.exe\texit\t3\r\n" } },
        { "a good run",
          kValidate,
          "",
          { "\tqantrel.exe\trun\t", "\tVALIDATEDB\tcall\t", "\tVALIDATEDB\tresult\t0",
            "\tqantrel.exe\texit\t0\r\n" } },
    };
    for (const auto& row : rows) {
        DeleteFileW(wide(log).c_str());
        RunOptions options;
        // Every run has a password, so the backup row stops at the missing answer and the row
        // without QANTREL.DLL at the load. The variable is also a second way for the password to
        // reach the log, which the check below covers.
        options.env = { kPassword };
        options.where = row.where;
        // The result of the call is not used: the exit code is read from the log's own exit line,
        // which is what is being tested.
        runQantrel(with(row.args, { "--log", log }), options);
        const std::string logged = readFile(log);
        EXPECT_EQ(0u, logged.find("\xEF\xBB\xBF")) << row.label << ": a new log starts with a byte order mark";
        // Each search starts where the last match began, which is what enforces the order. It does
        // not start after that match, so the same text listed twice would be met by a single line.
        size_t at = 0;
        for (const char* line : row.lines) {
            at = logged.find(line, at);
            EXPECT_NE(std::string::npos, at) << row.label << ": wanted, in order, \"" << line << "\"\n" << logged;
            // After a miss, at is past every position, and each further search would fail too.
            // Leaving the loop keeps it to one message for the line that is really absent.
            if (at == std::string::npos)
                break;
        }
        EXPECT_FALSE(contains(logged, kSecret)) << row.label << ": the password reached the log";
        // Skips the three bytes of the mark so that they are not counted as part of the first
        // line. Then every line that ends in CR LF must hold five tabs, which separate six fields.
        // A stray tab or line break inside a text would change that number and is found here.
        size_t start = 3;
        for (size_t end; (end = logged.find("\r\n", start)) != std::string::npos; start = end + 2)
            EXPECT_EQ(5u, count(logged.substr(start, end - start), "\t"))
                << row.label << ": " << logged.substr(start, end - start);
    }
}

// A password on the command line, in any form, is refused without being repeated, and the
// run line of the log hides it, as it hides the value of any option the command does not know.
TEST(CommandLine, PasswordOptionsInAnyFormStaySecret)
{
    const std::string log = workFolder() + "\\cli-secret.log";
    const std::string s = kSecret;
    const char* const refused = "the password is not taken on the command line";
    const struct {
        const char* label;
        // The dashes are written as UTF-8 bytes: E2 80 94 is U+2014 and E2 88 92 is U+2212. A
        // hexadecimal escape takes in every hexadecimal digit that follows it, so a word beginning
        // with a to f could not be joined on like this; the p of password ends the escape.
        std::vector<std::string> args;  // after the validate command's own
        // The blanks at both ends are part of the check: the mask must be the whole argument, with
        // nothing of the value before or after it. One always follows, because --log and its file
        // come last on the command line.
        const char* shown;              // in the log's run line
        const char* inErr;
    } rows[] = {
        { "capitals", { "--PASSWORD", s }, " --PASSWORD *** ", refused },
        { "mixed case, joined", { "--Password=" + s }, " --Password=*** ", refused },
        { "pwd", { "--pwd", s }, " --pwd *** ", refused },
        { "passwd", { "--db-passwd", s }, " --db-passwd *** ", refused },
        { "one argument", { "--password " + s }, " \"--password ***\" ", refused },
        { "a colon", { "--password:" + s }, " --password:*** ", refused },
        { "an empty joined value, then the password", { "--password=", s }, " --password=*** *** ", refused },
        { "an unknown option's value", { "--bogus", s }, " --bogus *** ", "unknown option '--bogus'" },
        { "an unknown option's joined value", { "--usr=" + s }, " --usr=*** ", "unknown option '--usr'" },
        { "the password file's name stays",
          { "--password-file", "p.txt", "--pwd", s },
          " --password-file p.txt --pwd *** ",
          refused },
        { "the password file's option in capitals",
          { "--PASSWORD-FILE", s },
          " --PASSWORD-FILE *** ",
          "option names are lower case: use --password-file, not --PASSWORD-FILE" },
        // Forms qantrel does not take: refused by their place on the command line (validate is 1).
        { "one hyphen",
          { "-password", s },
          " dba *** *** --log ",
          "unexpected argument 8: an option begins with two hyphens '--', not one" },
        { "a slash",
          { "/password", s },
          " dba *** *** --log ",
          "unexpected argument 8: an option begins with two hyphens '--', not '/'" },
        { "an em dash, as pasted from Word",
          { "\xE2\x80\x94password", s },
          " dba *** *** --log ",
          "unexpected argument 8: an option begins with two hyphens '--', not the dash U+2014" },
        { "an en dash", { "\xE2\x80\x93password=" + s }, " dba *** --log ", "not the dash U+2013" },
        { "a minus sign", { "\xE2\x88\x92password", s }, " dba *** *** --log ", "not the dash U+2212" },
        { "a hyphen", { "\xE2\x80\x90password", s }, " dba *** *** --log ", "not the dash U+2010" },
        { "a stray value",
          { s },
          " dba *** --log ",
          "unexpected argument 8 (not an option, nor an option's value)" },
        { "a value after a flag",
          { "--quiet", s },
          " dba --quiet *** --log ",
          "unexpected argument 9 (not an option" },
    };
    for (const auto& row : rows) {
        DeleteFileW(wide(log).c_str());
        // The password is also supplied the permitted way. Exit code 2 is then owed to the extra
        // arguments and not to a missing password.
        const ProgramRun r = run(with(with(kValidate, row.args), { "--log", log }), { kPassword });
        EXPECT_EQ(2u, r.exitCode) << row.label << "\n" << said(r);
        EXPECT_TRUE(contains(r.err, row.inErr)) << row.label << ": wanted \"" << row.inErr << "\"\n" << said(r);
        const std::string logged = readFile(log);
        // Cuts out the run line alone, so that a mask in some other line cannot satisfy the check.
        // If there is no run line the whole log is taken, which also puts it into the failure
        // message.
        const size_t at = logged.find("\tqantrel.exe\trun\t");
        const std::string runLine = at == std::string::npos ? logged
                                                            : logged.substr(at, logged.find("\r\n", at) - at);
        EXPECT_TRUE(contains(runLine, row.shown)) << row.label << ": wanted \"" << row.shown << "\" in " << runLine;
        for (const std::string* text : { &r.out, &r.err, &logged })
            EXPECT_FALSE(contains(*text, kSecret)) << row.label << ": the password was shown\n" << *text;
    }
    // Given first, in place of the command, it is refused all the same, and named without its value.
    const struct {
        std::vector<std::string> args;
        const char* inErr;
    } firsts[] = {
        { { "--password", s }, "no command before the option '--password'" },
        { with({ s, "validate" }, kDb), "unknown command (argument 1): not a command's name" },
        { { "\xE2\x80\x94password=" + s }, "unknown command (argument 1): not a command's name" },
    };
    for (const auto& row : firsts) {
        DeleteFileW(wide(log).c_str());
        const ProgramRun first = run(with(row.args, { "--log", log }));
        EXPECT_EQ(2u, first.exitCode) << said(first);
        EXPECT_TRUE(contains(first.err, row.inErr)) << "wanted \"" << row.inErr << "\"\n" << said(first);
        const std::string logged = readFile(log);
        for (const std::string* text : { &first.out, &first.err, &logged })
            EXPECT_FALSE(contains(*text, kSecret)) << row.inErr << ": the password was shown\n" << *text;
    }
}

// check takes every option its help lists, as every command does.
TEST(CommandLine, CheckTakesWhatItsHelpLists)
{
    const ProgramRun help = run({ "check", "--help" });
    const std::string backups = freshFolder("cli-check-options");
    const struct {
        std::vector<std::string> args;  // after check --out DIR
        const char* usage;              // in the help's usage line
        // The line break and two blanks tie the text to the start of an entry in the list, so a
        // mention inside another option's description does not count. The messages print from the
        // second character on, to leave the line break out.
        const char* listed;             // among the help's options
    } rows[] = {
        { { "--log", workFolder() + "\\cli-check.log" }, " [--log FILE]", "\n  --log FILE " },
        { { "--summary", workFolder() + "\\cli-check.txt" }, " [--summary FILE]", "\n  --summary FILE " },
        { { "--metrics", workFolder() + "\\cli-check.prom" }, " [--metrics FILE", "\n  --metrics FILE " },
        { { "--metrics", workFolder() + "\\cli-check.prom", "--job", "weekly" },
          " [--job NAME]",
          "\n  --job NAME " },
        { { "--event-log" }, " [--event-log]", "\n  --event-log " },
        { { "--yes" }, " [--yes|--no]", "\n  --yes, --no " },
        { { "--no" }, " [--yes|--no]", "\n  --yes, --no " },
        { { "--quiet" }, " [--quiet]", "\n  --quiet " },
        { { "--interactive" }, " [--interactive]", "\n  --interactive " },
    };
    // Everything up to the first line break. The usage check is confined to it, because the same
    // words may occur further down in the help.
    const std::string usageLine = help.out.substr(0, help.out.find('\n'));
    for (const auto& row : rows) {
        EXPECT_TRUE(contains(usageLine, row.usage)) << "wanted \"" << row.usage << "\" in " << usageLine;
        EXPECT_TRUE(contains(help.out, row.listed)) << "wanted \"" << row.listed + 1 << "\" in\n" << help.out;
        const ProgramRun r = run(with({ "check", "--out", backups }, row.args));
        // 2 is the code for a usage mistake, so any other one means that the options were taken.
        // What check concludes about the folder is deliberately not judged here.
        EXPECT_NE(2u, r.exitCode) << row.listed + 1 << "\n" << said(r);
    }
}

// The exit table of --help: every row's meaning starts in one column.
TEST(CommandLine, ExitTableIsAligned)
{
    const ProgramRun help = run({ "--help" });
    size_t column = std::string::npos;
    // Goes through the program's own table, so a new exit class is covered without a change here.
    // The column of the first row becomes the measure for the others.
    for (const ExitClass& e : kExitClasses) {
        const std::string meaning = utf8(e.meaning);
        const size_t at = help.out.find("  " + meaning + "\r\n");
        // ASSERT, because the arithmetic below makes no sense without a position.
        ASSERT_NE(std::string::npos, at) << "no row for exit " << e.code << "\n" << help.out;
        // The start of the row: one past the line break before it, or 0 if there is none, since
        // npos + 1 wraps to 0. For "  5  the tools library" the match begins at the two blanks
        // before the meaning, so head is "  5" and the distance is 3.
        const size_t start = help.out.rfind('\n', at) + 1;
        const std::string head = help.out.substr(start, at - start);
        // With its leading blanks removed, head must be the number and nothing else. That makes
        // sure the meaning stands in the row of its own code and is not a match somewhere else in
        // the help.
        EXPECT_EQ(std::to_string(e.code), head.substr(head.find_first_not_of(' ')))
            << "exit " << e.code << ": " << head;
        if (column == std::string::npos)
            column = at - start;
        EXPECT_EQ(column, at - start) << "exit " << e.code << ": \"" << head << meaning << "\"";
    }
}

// A log path longer than the plain form allows is written in the \\?\ form, by qantrel.exe and,
// when it takes one that long, by QANTREL.DLL; a QANTREL.DLL that does not is named on standard
// error. A log that cannot be used at all is warned of with the system's reason, and the run's
// reason still is the tools library's own.
TEST(CommandLine, ALongLogPathIsWrittenOrWarnedOf)
{
    // The prefix is there from the start because CreateDirectoryW refuses a plain path of this
    // length. It creates one level at a time, so the loop makes each parent before its child. The
    // five levels add 221 characters each, 1105 in all.
    std::string deep = "\\\\?\\" + freshFolder("cli-long");
    for (char c : { 'a', 'b', 'c', 'd', 'e' }) {
        deep += "\\" + std::string(220, c);
        CreateDirectoryW(wide(deep).c_str(), nullptr);
    }
    // Drops the four characters of the prefix, since the program has to be given the path as an
    // operator would write it.
    const std::string plain = deep.substr(4);
    // One name of 304 characters with its extension. Windows file systems limit a single name to
    // 255, and the prefix lifts the limit on the path and not on its parts, so this log stays out
    // of reach in either form.
    const std::string tooLongAName = workFolder() + "\\" + std::string(300, 'n') + ".log";
    const struct {
        const char* label;
        std::string log;
        bool byEnvironment;  // QANTREL_LOG, else --log
        bool usable;
    } rows[] = {
        { "--log of 700 characters", plain.substr(0, plain.find(std::string(220, 'd'))) + "run.log", false, true },
        { "QANTREL_LOG of 1,150 characters", plain + "\\run.log", true, true },
        { "a name of 300 characters", tooLongAName, false, false },
    };
    for (const auto& row : rows) {
        std::vector<std::string> env = { kPassword, "QANTREL_INSPECT_ERROR=数据库正在使用" };
        if (row.byEnvironment)
            env.push_back("QANTREL_LOG=" + row.log);
        const ProgramRun r = run(row.byEnvironment ? kValidate : with(kValidate, { "--log", row.log }), env);
        EXPECT_EQ(1u, r.exitCode) << row.label << "\n" << said(r);
        // Read through the prefixed form, because the plain one is too long for an ordinary open.
        // For the name that is too long there is no file, and the result is not used further than
        // the search for the DLL's lines.
        const std::string logged = readFile("\\\\?\\" + row.log);
        const bool dllLines = contains(logged, "\tVALIDATEDB\tcall\t");
        if (row.usable) {
            EXPECT_TRUE(contains(logged, "\tqantrel.exe\texit\t1\r\n"))
                << row.label << ": " << row.log.size() << " characters\n"
                << said(r);
            EXPECT_FALSE(contains(r.err, "was not written")) << row.label << "\n" << said(r);
            // Two outcomes are right. If the DLL's lines are in the log, its error text must have
            // reached standard error; if they are not, standard error must say that QANTREL.DLL
            // wrote nothing to that path. Losing the lines without a word is the failure.
            EXPECT_TRUE(dllLines
                            ? contains(r.err, "qantrel validate: 数据库正在使用 (0x20000506)")
                            : contains(r.err, "QANTREL.DLL wrote no line to the log " + row.log + ": its path of "))
                << row.label << (dllLines ? ": the DLL's lines are there, and its reason wanted" : "") << "\n"
                << said(r);
        } else {
            EXPECT_TRUE(contains(r.err, "warning: the log " + row.log + " was not written: ")) << said(r);
            EXPECT_TRUE(contains(r.err, "qantrel validate: 数据库正在使用 (0x20000506)")) << said(r);
        }
    }
    removeTree(deep);
}

// qantrel.exe's own texts follow the DLL's rule, and its reader takes the DLL's lines back:
// six fields whatever the text holds.
TEST(CommandLine, LogTextsReadAsSixFields)
{
    const struct {
        // The rows show the rule for quotes. A text whose first character after any blanks is a
        // quote is wrapped in quotes and its own are doubled; a quote further in leaves the text
        // as it is. Tab, CR, LF, DEL, U+0085 and U+2028 each become one blank, which reading back
        // does not undo. That is why "DEL" is followed by two blanks: one replaced, one original.
        std::wstring text;
        const char* field;  // as written
        const char* read;   // as read back
    } rows[] = {
        { L"plain", "plain", "plain" },
        { L"lpszDbPath=\"C:\\DB\"", "lpszDbPath=\"C:\\DB\"", "lpszDbPath=\"C:\\DB\"" },
        { L"\"C:\\DATA\\sales.db is locked", "\"\"\"C:\\DATA\\sales.db is locked\"",
          "\"C:\\DATA\\sales.db is locked" },
        { L"  \"after blanks\"", "\"  \"\"after blanks\"\"\"", "  \"after blanks\"" },
        { L"tab\tCR\rLF\nDEL\x7F NEL\x85 LS\x2028.", "tab CR LF DEL  NEL  LS .", "tab CR LF DEL  NEL  LS ." },
        { L"数据库正在使用", "数据库正在使用", "数据库正在使用" },
    };
    for (const auto& row : rows) {
        const std::string field = logField(row.text);
        EXPECT_EQ(row.field, field);
        std::vector<std::string> fields;
        // The first five fields are fixed, so the text under test is the sixth. ASSERT guards the
        // access to fields[5] below when the line cannot be split.
        ASSERT_TRUE(splitLogLine("2026-12-24 03:00:00.000\t1\t2\tqantrel.exe\trun\t" + field, fields)) << field;
        EXPECT_EQ(6u, fields.size());
        EXPECT_EQ(row.read, fields[5]);
    }
}

// The form a long log path is opened in: \\?\ before a full path, \\?\UNC\ before a share's,
// none for a short one or one given so already; nothing past what Windows takes.
TEST(CommandLine, LongLogPathForms)
{
    const std::wstring name(300, L'n');
    const struct {
        std::wstring path;
        std::wstring form;
        DWORD error;
    } rows[] = {
        { L"C:\\LOGS\\run.log", L"C:\\LOGS\\run.log", 0 },
        { L"C:\\LOGS\\" + name, L"\\\\?\\C:\\LOGS\\" + name, 0 },
        { L"C:\\LOGS\\..\\" + name, L"\\\\?\\C:\\" + name, 0 },
        { L"\\\\server\\share\\" + name, L"\\\\?\\UNC\\server\\share\\" + name, 0 },
        { L"\\\\?\\C:\\" + name, L"\\\\?\\C:\\" + name, 0 },
        { L"C:\\" + std::wstring(32765, L'x'), L"", ERROR_FILENAME_EXCED_RANGE },
    };
    for (const auto& row : rows) {
        DWORD error = 0;
        const std::wstring form = longPathForm(row.path, &error);
        // The first 40 characters show the prefix and the folder, and the length on the next line
        // covers the rest. A failure then prints a short text and not one of up to 32768
        // characters.
        EXPECT_EQ(utf8(row.form.substr(0, 40)), utf8(form.substr(0, 40))) << row.path.size() << " characters";
        EXPECT_EQ(row.form.size(), form.size()) << utf8(row.path.substr(0, 40));
        EXPECT_EQ(row.error, error) << utf8(row.path.substr(0, 40));
    }
}
