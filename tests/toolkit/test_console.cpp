// What a person reads: qantrel.exe and the inspector in a console of any code page (wide
// output), and in a file or pipe (the ANSI code page), on a Chinese system and an English one.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_harness.h"

namespace {

const std::string kPassword = "QANTREL_PASSWORD=Pa55-w0rd";

bool chineseSystem() { return GetACP() == 936; }

// The texts a run shows, in the language of the system: the inspector speaks the ANSI code
// page's language, QANTREL.DLL's reasons the user's.
struct Expected {
    std::string received, question, refusal;
};

Expected expected()
{
    if (chineseSystem())
        return { "  检查器: 已收到请求", "question \"检查器: 继续备份吗?\" answered yes",
                 "qantrel backup: 密码不能包含分号! (0x20000202)" };
    return { "  inspector: request received", "question \"inspector: go on with the backup?\" answered yes",
             "qantrel backup: The password must not contain a semicolon (;). (0x20000202)" };
}

std::string backupCommand()
{
    return quote(kitFolder() + "\\qantrel.exe") + " backup --db-dir C:\\DB --db-file demo.db --user dba --yes";
}

std::string lines(const std::string& screen, size_t at)
{
    const size_t start = screen.rfind('\n', at) + 1;
    return screen.substr(start, screen.find('\n', at) - start);
}

}  // namespace

// In a console the texts are written as UTF-16, so they read right whatever the console's code
// page: a narrow write in the ANSI code page would show GBK bytes as code page 437 or UTF-8.
TEST(Console, ChineseAndReasonsReadRightInAnyConsoleAnyCodePage)
{
    const Expected words = expected();
    for (UINT codePage : { 437u, 65001u, 936u }) {
        RunOptions good;
        good.env = { kPassword };
        std::string screen;
        EXPECT_EQ(0u, runInConsole(codePage, backupCommand(), good, screen)) << "code page " << codePage << "\n"
                                                                             << screen;
        for (const std::string& text : { words.received, words.question, std::string("qantrel backup: succeeded") })
            EXPECT_TRUE(contains(screen, text)) << "code page " << codePage << ": wanted \"" << text << "\"\n"
                                                << screen;

        RunOptions refused;
        refused.env = { "QANTREL_PASSWORD=a;b" };
        EXPECT_EQ(4u, runInConsole(codePage, backupCommand(), refused, screen)) << screen;
        const size_t at = screen.find("qantrel backup: ", screen.find("failed (BACKUPDB)"));
        EXPECT_EQ(words.refusal, at == std::string::npos ? screen : lines(screen, at)) << "code page " << codePage;
    }
}

// Redirected, every text is in the ANSI code page: GBK on a Chinese system; on an English one
// the inspector's English and the DLL's reason in English.
TEST(Console, RedirectedOutputIsInTheAnsiCodePageAnyCodePage)
{
    const Expected words = expected();
    RunOptions good;
    good.env = { kPassword };
    const ProgramRun ran = runQantrel({ "backup", "--db-dir", "C:\\DB", "--db-file", "demo.db", "--user", "dba",
                                        "--yes" },
                                      good);
    EXPECT_EQ(0u, ran.exitCode) << ran.err;
    for (const std::string& text : { words.received, words.question })
        EXPECT_TRUE(contains(ran.rawErr, ansiFromUtf8(text) + "\r\n") ||
                    contains(ran.rawErr, ansiFromUtf8(text) + "\n"))
            << "wanted \"" << text << "\" in the ANSI code page, " << ansiFromUtf8(text).size() << " bytes; got\n"
            << ran.err;

    RunOptions refused;
    refused.env = { "QANTREL_PASSWORD=a;b" };
    const ProgramRun failed = runQantrel({ "backup", "--db-dir", "C:\\DB", "--db-file", "demo.db", "--user", "dba",
                                           "--yes" },
                                         refused);
    EXPECT_EQ(ansiFromUtf8(words.refusal + "\r\n"), failed.rawErr)
        << "got " << failed.rawErr.size() << " bytes: " << failed.err;
}

// The guide's batch reader of the summary file, as the guide gives it, under cmd.exe in a
// console of code page 936: each name's value, backslashes and all, and the console's code
// page put back. (Wine's cmd.exe widens each byte that its for /f reads, whatever the code
// page, so the reason here is ASCII; on Windows for /f reads in the console's code page.)
TEST(Console, TheGuidesBatchReaderReadsTheSummary)
{
    const std::string folder = freshFolder("console-summary");
    const std::string summary = folder + "\\last-backup.txt";
    RunOptions failing;
    failing.env = { kPassword, "QANTREL_INSPECT_ERROR=database in use" };
    const ProgramRun ran = runQantrel({ "validate", "--db-dir", "C:\\DB", "--db-file", "demo.db", "--user", "dba",
                                        "--summary", summary },
                                      failing);
    ASSERT_EQ(1u, ran.exitCode) << ran.err;
    const std::string batch = folder + "\\reader.bat";
    writeFile(batch, "@echo off\r\n"
                     "for /f \"tokens=2 delims=:.\" %%c in ('chcp') do set /a \"console_cp=%%c\"\r\n"
                     "chcp 65001 >nul\r\n"
                     "for /f \"usebackq tokens=1* delims==\" %%a in (\"" +
                         summary +
                         "\") do set \"last_%%a=%%b\"\r\n"
                         "chcp %console_cp% >nul\r\n"
                         "echo %last_result% %last_reason%\r\n"
                         "echo command [%last_command%] code [%last_code%] folder [%last_folder%]\r\n"
                         "chcp\r\n");
    std::string screen;
    EXPECT_EQ(0u, runInConsole(936, "cmd.exe /c " + quote(batch), RunOptions(), screen)) << screen;
    EXPECT_TRUE(contains(screen, "failed database in use (0x20000506)\r\n") ||
                contains(screen, "failed database in use (0x20000506)\n"))
        << screen;
    EXPECT_TRUE(contains(screen, "command [validate] code [0x20000506] folder []")) << screen;
    EXPECT_TRUE(contains(screen, ": 936")) << "the console's code page was not put back\n" << screen;
}
