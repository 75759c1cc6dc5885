// The toolkit a host developer gets: the header and import library from C and C++,
// qantrel.exe's options and exit codes, and the request inspector's decoding.
// Runs from the toolkit folder: QANTREL.DLL, qantrel.exe and the inspector as DBTL50T.DLL.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qantrel.h"
#include "tools/records.h"

extern "C" int qantrel_called_from_c(void);

namespace {

std::string folder()
{
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string p = path;
    return p.substr(0, p.rfind('\\'));
}

std::string readFile(const std::string& path)
{
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

struct CliRun {
    DWORD exitCode = 0;
    std::string out, err;
};

std::string readAll(HANDLE pipe)
{
    std::string text;
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0)
        text.append(buffer, n);
    return text;
}

// Runs qantrel.exe with the given arguments, environment additions and standard input.
CliRun runCli(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& input,
              const std::string& where = folder())
{
    std::string command = "\"";
    command.append(where).append("\\qantrel.exe\"");
    for (const std::string& a : args)
        command += " \"" + a + "\"";

    std::string block;
    for (char* e = GetEnvironmentStringsA(), *p = e; *p; p += strlen(p) + 1) {
        const std::string var = p;
        if (var.rfind("QANTREL_", 0) != 0)
            block.append(var).push_back('\0');
    }
    for (const std::string& e : env)
        block.append(e).push_back('\0');
    block.push_back('\0');

    SECURITY_ATTRIBUTES inherit = { sizeof inherit, nullptr, TRUE };
    HANDLE inRead, inWrite, outRead, outWrite, errRead, errWrite;
    CreatePipe(&inRead, &inWrite, &inherit, 0);
    CreatePipe(&outRead, &outWrite, &inherit, 0);
    CreatePipe(&errRead, &errWrite, &inherit, 0);
    SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inRead;
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    PROCESS_INFORMATION process = {};
    CliRun run;
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, &block[0], where.c_str(),
                        &startup, &process)) {
        run.exitCode = 999;
        return run;
    }
    CloseHandle(inRead);
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    DWORD written = 0;
    WriteFile(inWrite, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
    CloseHandle(inWrite);
    run.out = readAll(outRead);
    run.err = readAll(errRead);
    if (WaitForSingleObject(process.hProcess, 20000) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 998);
        WaitForSingleObject(process.hProcess, INFINITE);
    }
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    CloseHandle(outRead);
    CloseHandle(errRead);
    return run;
}

const char kSecret[] = "Pa55-w0rd";

}  // namespace

TEST(Header, CallsThroughTheImportLibraryFromCAndCpp)
{
    SetEnvironmentVariableA("QANTREL_INSPECT_LOG", (folder() + "\\header-test.log").c_str());
    EXPECT_EQ(0, qantrel_called_from_c());
    EXPECT_EQ(0x00050000, DBTVER(0));
    EXPECT_EQ(1, VALIDATEDB(nullptr, nullptr, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(0, TRUNCLOG("C:\\DB", "demo.db", "dba", kSecret, nullptr, 0));
    SetEnvironmentVariableA("QANTREL_INSPECT_LOG", nullptr);
}

TEST(CommandLine, OptionsAndExitCodes)
{
    const std::string password = std::string("QANTREL_PASSWORD=") + kSecret;
    const std::string yes = "QANTREL_INSPECT_ANSWER=yes";
    const std::vector<std::string> db = { "--db-dir", "C:\\DB", "--db-file", "demo.db" };
    auto with = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const struct {
        const char* label;
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string input;
        DWORD exitCode;
        const char* inOut;  // expected in standard output (or null)
        const char* inErr;  // expected in standard error (or null)
    } rows[] = {
        { "no command", {}, {}, "", 2, nullptr, "Usage: qantrel COMMAND" },
        { "help", { "--help" }, {}, "", 0, "Commands:", nullptr },
        { "unknown command", { "frobnicate" }, {}, "", 2, nullptr, "unknown command 'frobnicate'" },
        { "command help", { "backup", "--help" }, {}, "", 0, "--db-dir", nullptr },
        { "backup", with({ "backup" }, with(db, { "--user", "dba" })), { password, yes }, "", 0,
          "qantrel backup: succeeded (BACKUPDB)", nullptr },
        { "password from a pipe", with({ "backup" }, with(db, { "--user", "dba" })), { yes },
          std::string(kSecret) + "\r\n", 0, "qantrel backup: succeeded (BACKUPDB)", nullptr },
        { "no password", with({ "backup" }, with(db, { "--user", "dba" })), { yes }, "", 2, nullptr,
          "no password" },
        { "password option", with({ "backup" }, with(db, { "--user", "dba", "--password", "x" })), { yes }, "",
          2, nullptr, "not taken on the command line" },
        { "missing required option", { "backup", "--db-file", "demo.db", "--user", "dba" }, { password }, "", 2,
          nullptr, "missing --db-dir" },
        { "every missing option at once", { "backup" }, { password }, "", 2, nullptr,
          "missing --db-dir, --db-file, --user" },
        { "--interactive with a value", with({ "backup" }, with(db, { "--user", "dba", "--interactive=1" })),
          { password }, "", 2, nullptr, "option '--interactive' takes no value" },
        { "--help with a value", { "backup", "--help=x" }, {}, "", 2, nullptr, "option '--help' takes no value" },
        { "/? is help", { "/?" }, {}, "", 0, "Commands:", nullptr },
        { "command /?", { "erase", "/?" }, {}, "", 0, "--db-dir DIR --db-file FILE", nullptr },
        { "a command in capitals", with({ "VALIDATE" }, with(db, { "--user", "dba" })), { password }, "", 0,
          "qantrel validate: succeeded (VALIDATEDB)", nullptr },
        { "--version", { "--version" }, {}, "", 0, "qantrel.exe 1.0.0.1\r\nQANTREL.DLL 1.0.0.1 (", nullptr },
        { "help names the piped password", { "backup", "--help" }, {}, "", 0, "one line piped in", nullptr },
        { "version --help promises no window", { "version", "--help" }, {}, "", 0, "DBTVER opens no window",
          nullptr },
        { "restore says what it sends", with({ "restore" }, with(db, { "--user", "dba", "--yes" })), { password }, "",
          0, "the backup request was sent with flag bit 6 clear; nothing was copied back", nullptr },
        { "restore --help says it copies nothing back", { "restore", "--help" }, {}, "", 0,
          "Nothing is copied back into the database", nullptr },
        { "option without value", { "backup", "--db-dir" }, { password }, "", 2, nullptr, "needs a value" },
        { "unknown option", with({ "backup" }, with(db, { "--user", "dba", "--bogus", "1" })), { password }, "",
          2, nullptr, "unknown option '--bogus'" },
        { "option twice", with({ "backup" }, with(db, { "--user", "a", "--user", "b" })), { password }, "", 2,
          nullptr, "given twice" },
        { "stray argument", with({ "backup", "extra" }, db), { password }, "", 2, nullptr, "unexpected argument" },
        { "name=value form", { "backup", "--db-dir=C:\\DB", "--db-file=demo.db", "--user=dba" }, { password, yes },
          "", 0, "qantrel backup: succeeded (BACKUPDB)", nullptr },
        { "refused by the DLL", { "backup", "--db-dir", "C:\\DB", "--db-file", " ", "--user", "dba" },
          { password, yes }, "", 1, "qantrel backup: failed (BACKUPDB)", nullptr },
        { "validate", with({ "validate" }, with(db, { "--user", "dba" })), { password }, "", 0,
          "qantrel validate: succeeded (VALIDATEDB)", nullptr },
        { "trunclog", with({ "trunclog" }, with(db, { "--user", "dba" })), { password }, "", 0,
          "qantrel trunclog: succeeded (TRUNCLOG)", nullptr },
        { "unload", with({ "unload" }, with(db, { "--user", "dba", "--unload-option", "1" })), { password, yes },
          "", 0, "qantrel unload: succeeded (UNLOADDB)", nullptr },
        { "bad unload option", with({ "unload" }, with(db, { "--user", "dba", "--unload-option", "x" })),
          { password }, "", 2, nullptr, "takes a number" },
        { "create", { "create", "--db-dir", "D:\\DATA", "--db-file", "s.db" }, {}, "", 0, "qantrel create: succeeded (CREATEDB)",
          nullptr },
        { "translog", { "translog", "--log-dir", "D:\\LOG", "--log-file", "s.log" }, { yes }, "", 0,
          "qantrel translog: succeeded (TRANSLOG)", nullptr },
        { "erase answered yes", with({ "erase" }, db), { yes }, "", 0, "qantrel erase: succeeded (ERASEDB)", nullptr },
        { "erase answered no", with({ "erase" }, db), { "QANTREL_INSPECT_ANSWER=no" }, "", 1, "qantrel erase: failed (ERASEDB)",
          nullptr },
        { "erase answered no by --no", with({ "erase" }, with(db, { "--no" })), {}, "", 1, "qantrel erase: failed (ERASEDB)",
          "qantrel erase: 删除数据库失败!" },
        { "erase answered yes by --yes", with({ "erase" }, with(db, { "--yes" })), {}, "", 0,
          "qantrel erase: succeeded (ERASEDB)", "  检查器: 请求已记录" },
        { "--yes with --no", with({ "erase" }, with(db, { "--yes", "--no" })), {}, "", 2, nullptr,
          "exclude each other" },
        { "a silent run shows the messages", with({ "validate" }, with(db, { "--user", "dba" })), { password }, "",
          0, "qantrel validate: succeeded (VALIDATEDB)", "  检查器: 已收到请求\r\n  检查器: 请求已记录\r\n" },
        { "the reason of a refusal", with({ "backup" }, with(db, { "--user", "dba" })), { "QANTREL_PASSWORD=a;b" },
          "", 1, "qantrel backup: failed (BACKUPDB)", "qantrel backup: 密码不能包含分号!" },
        { "the reason of an empty argument", { "backup", "--db-dir", "C:\\DB", "--db-file", " ", "--user", "dba" },
          { password }, "", 1, nullptr, "qantrel backup: 没有指定数据库文件名!" },
        { "the reason of a too long text",
          with({ "backup" }, with(db, { "--user", "dba", "--out", "C:\\" + std::string(300, 'o') })), { password },
          "", 1, nullptr, "qantrel backup: 输出目录路径太长!" },
        { "the reason of a reported error", with({ "validate" }, with(db, { "--user", "dba" })),
          { password, "QANTREL_INSPECT_ERROR=数据库正在使用" }, "", 1, "qantrel validate: failed (VALIDATEDB)",
          "qantrel validate: 数据库正在使用" },
        { "--quiet keeps only the reason", with({ "validate" }, with(db, { "--user", "dba", "--quiet" })),
          { password, "QANTREL_INSPECT_ERROR=数据库正在使用" }, "", 1, nullptr,
          "qantrel validate: 数据库正在使用" },
        { "--log FILE", with({ "validate" }, with(db, { "--user", "dba", "--log", "cli-operations.log" })),
          { password }, "", 0, "qantrel validate: succeeded (VALIDATEDB)", nullptr },
        { "version", { "version" }, {}, "", 0, "327680 (0x00050000)", nullptr },
        { "version 0 fails", { "version" }, { "QANTREL_INSPECT_VERSION=0" }, "", 1, "0 (0x00000000)", nullptr },
    };
    const std::string log = folder() + "\\cli-test.log";
    const std::string operations = folder() + "\\cli-operations.log";
    for (const auto& row : rows) {
        DeleteFileA(log.c_str());
        DeleteFileA(operations.c_str());
        auto env = row.env;
        env.push_back("QANTREL_INSPECT_LOG=" + log);
        const CliRun run = runCli(row.args, env, row.input);
        EXPECT_EQ(row.exitCode, run.exitCode) << row.label << "\nstdout: " << run.out << "\nstderr: " << run.err;
        if (row.inOut) {
            EXPECT_NE(std::string::npos, run.out.find(row.inOut)) << row.label << ": " << run.out;
        }
        if (row.inErr) {
            EXPECT_NE(std::string::npos, run.err.find(row.inErr)) << row.label << ": " << run.err;
        }
        const std::string logged = readFile(log) + readFile(operations);
        if (std::string(row.label) == "--log FILE") {
            EXPECT_NE(std::string::npos, logged.find("\tVALIDATEDB\tresult\t0\r\n")) << logged;
        }
        if (std::string(row.label).find("--quiet") != std::string::npos) {
            EXPECT_EQ(std::string::npos, run.err.find("检查器")) << "--quiet prints no message: " << run.err;
        }
        for (const std::string* text : { &run.out, &run.err, &logged })
            EXPECT_EQ(std::string::npos, text->find(kSecret)) << row.label << ": the password was printed";
        if (logged.find("PWD=") != std::string::npos) {
            EXPECT_NE(std::string::npos, logged.find("PWD=***")) << row.label;
        }
    }
}

TEST(CommandLine, WithoutTheToolsLibraryTheReasonIsThatItCouldNotBeLoaded)
{
    // qantrel.exe and QANTREL.DLL alone in a folder of their own, no DBTL50T.DLL anywhere.
    const std::string alone = folder() + "\\without-tools";
    CreateDirectoryA(alone.c_str(), nullptr);
    for (const char* file : { "\\qantrel.exe", "\\QANTREL.DLL" })
        ASSERT_TRUE(CopyFileA((folder() + file).c_str(), (alone + file).c_str(), FALSE));
    const CliRun run = runCli({ "validate", "--db-dir", "C:\\DB", "--db-file", "demo.db", "--user", "dba" },
                              { std::string("QANTREL_PASSWORD=") + kSecret }, "", alone);
    EXPECT_EQ(1u, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("qantrel validate: 装入DBTL50T.DLL失败!")) << run.err;
    const CliRun version = runCli({ "version" }, {}, "", alone);
    EXPECT_EQ(1u, version.exitCode);
    EXPECT_NE(std::string::npos, version.err.find("qantrel version: 装入DBTL50T.DLL失败!")) << version.err;

    // Without QANTREL.DLL, and with a file of that name that is not a DLL.
    DeleteFileA((alone + "\\QANTREL.DLL").c_str());
    CliRun noDll = runCli({ "version" }, {}, "", alone);
    EXPECT_EQ(3u, noDll.exitCode);
    EXPECT_NE(std::string::npos, noDll.err.find("qantrel version: cannot load QANTREL.DLL: ")) << noDll.err;
    EXPECT_NE(std::string::npos, noDll.err.find("(error 126)")) << noDll.err;
    if (FILE* f = std::fopen((alone + "\\QANTREL.DLL").c_str(), "wb")) {
        std::fputs("not a DLL", f);
        std::fclose(f);
    }
    noDll = runCli({ "version" }, {}, "", alone);
    EXPECT_EQ(3u, noDll.exitCode);
    EXPECT_NE(std::string::npos, noDll.err.find("cannot load QANTREL.DLL: ")) << noDll.err;
    EXPECT_EQ(std::string::npos, noDll.err.find("cannot find")) << noDll.err;
}

// The inspector must never pass for the real tools library.
TEST(Inspector, SaysItDoesNoWorkAndFailsWhenItsQuestionIsAnsweredNo)
{
    const std::string path = folder() + "\\DBTL50T.DLL";
    DWORD handle = 0;
    std::vector<char> data(GetFileVersionInfoSizeA(path.c_str(), &handle) + 1);
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, static_cast<DWORD>(data.size()), data.data()));
    char* description = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(data.data(), "\\StringFileInfo\\040904B0\\FileDescription",
                               reinterpret_cast<void**>(&description), &length));
    EXPECT_NE(nullptr, strstr(description, "NO database work")) << description;

    const std::string password = std::string("QANTREL_PASSWORD=") + kSecret;
    const std::vector<std::string> backup = { "backup", "--db-dir", "C:\\DB", "--db-file", "demo.db", "--user", "dba" };
    const std::string log = folder() + "\\inspector-answers.log";
    for (const char* answer : { "no", "NO", "No" }) {
        DeleteFileA(log.c_str());
        const CliRun run = runCli(backup, { password, std::string("QANTREL_INSPECT_ANSWER=") + answer,
                                            "QANTREL_INSPECT_LOG=" + log }, "");
        EXPECT_EQ(1u, run.exitCode) << answer << ": " << run.out << run.err;
        const std::string logged = readFile(log);
        EXPECT_EQ(0u, logged.find("=== QANTREL request inspector")) << "a banner first: " << logged;
        EXPECT_NE(std::string::npos, logged.find("answered no\n  -> returns 1")) << logged;
    }
    const CliRun yes = runCli(backup, { password, "QANTREL_INSPECT_ANSWER=YES" }, "");
    EXPECT_EQ(0u, yes.exitCode) << yes.err;
    EXPECT_NE(std::string::npos, yes.err.find("answered yes")) << yes.err;

    const CliRun badLog = runCli(backup, { password, "QANTREL_INSPECT_ANSWER=yes",
                                           "QANTREL_INSPECT_LOG=" + folder() + "\\no-such-folder\\x.log" }, "");
    EXPECT_NE(std::string::npos, badLog.err.find("inspector: warning: cannot open the log")) << badLog.err;
    EXPECT_NE(std::string::npos, badLog.err.find("DBBackup(BackupRecord")) << "written to standard error instead";
}

namespace {

std::vector<std::string> g_messages;
std::vector<std::string> g_questions;

short __stdcall recordMessage(const char* text)
{
    g_messages.push_back(text);
    return 0;
}

short __stdcall answerYes(const char* text)
{
    g_questions.push_back(text);
    return 1;
}

short __stdcall reportError(const char*) { return 0; }

}  // namespace

TEST(Inspector, DecodesAKnownBackupRecordIntoNamedFields)
{
    HMODULE inspector = LoadLibraryA((folder() + "\\DBTL50T.DLL").c_str());
    ASSERT_NE(nullptr, inspector);
    auto backup = reinterpret_cast<ToolsEntryPoint>(reinterpret_cast<void*>(GetProcAddress(inspector, "DBBackup")));
    ASSERT_NE(nullptr, backup);

    char output[256] = "C:\\DB\\BACKUP";
    char connection[256] = "UID=dba;PWD=Pa55-w0rd;DBF=C:\\DB\\demo.db";
    char engine[256] = "dbeng50 -c 8M";
    BackupRecord rec = {};
    rec.wVersion = 9;
    rec.pszOutputDir = output;
    rec.pszConnection = connection;
    rec.pszEngine = engine;
    rec.pfnConfirm = answerYes;
    rec.pfnReportError = reportError;
    rec.pfnStatusMessage = recordMessage;
    rec.pfnStatusMessage2 = recordMessage;
    rec.byFlags = 0x47;

    const std::string log = folder() + "\\inspector-test.log";
    DeleteFileA(log.c_str());
    SetEnvironmentVariableA("QANTREL_INSPECT_LOG", log.c_str());
    EXPECT_EQ(0, backup(&rec));
    SetEnvironmentVariableA("QANTREL_INSPECT_LOG", nullptr);

    char expected[2048];
    std::snprintf(expected, sizeof expected,
                  "=== QANTREL request inspector standing in for DBTL50T.DLL: NO database work is done ===\n"
                  "DBBackup(BackupRecord, 36 bytes)\n"
                  "  +0   version                    9 (0x9)\n"
                  "  +2   output directory           \"C:\\DB\\BACKUP\"\n"
                  "  +6   connection                 \"UID=dba;PWD=***;DBF=C:\\DB\\demo.db\"\n"
                  "  +10  engine                     \"dbeng50 -c 8M\"\n"
                  "  +14  confirm callback           0x%08X\n"
                  "  +18  error callback             0x%08X\n"
                  "  +22  message callback           0x%08X\n"
                  "  +26  message callback 2         0x%08X\n"
                  "  +30  flags                      0x47  bits set: 0 1 2 6\n"
                  "  +31  reserved                   00 00 00 00 00\n"
                  "  question \"检查器: 继续备份吗?\" answered yes\n"
                  "  -> returns 0\n",
                  reinterpret_cast<unsigned>(answerYes), reinterpret_cast<unsigned>(reportError),
                  reinterpret_cast<unsigned>(recordMessage), reinterpret_cast<unsigned>(recordMessage));
    EXPECT_EQ(expected, readFile(log));
    EXPECT_EQ((std::vector<std::string>{ "检查器: 已收到请求", "检查器: 请求已记录" }), g_messages);
    EXPECT_EQ(1u, g_questions.size());
    FreeLibrary(inspector);
}
