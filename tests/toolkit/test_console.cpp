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

