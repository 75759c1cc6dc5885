// The keeping rules on the command line: what each command takes with them, and what it
// refuses as bad usage (exit 2) before anything is backed up or removed.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_harness.h"

// Runs qantrel.exe once for each row of a table, in order, and compares the exit code and, for
// refusals, the text on standard error. All rows share one output folder that is not emptied
// between them, so the prune rows work on whatever the accepted dated backup above them left
// there.
TEST(KeepingRulesUsage, WhatBackupAndPruneTakeWithTheRules)
{
    const std::string out = freshFolder("keeping-usage");
    const std::vector<std::string> backup = { "backup", "--db-dir", "C:\\DB", "--db-file", "demo.db",
                                              "--user", "dba",      "--out",  out,         "--yes" };
    const std::vector<std::string> prune = { "prune", "--out", out, "--db-dir", "C:\\DB", "--db-file", "demo.db" };
    // Takes args by value, so the two base command lines stay unchanged from row to row:
    // with(prune, { "--keep-within", "0d" }) appends two arguments to a copy, and the plain prune
    // row still carries no rule.
    const auto with = [](std::vector<std::string> args, const std::vector<std::string>& more) {
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    const struct {
        const char* label;
        std::vector<std::string> args;
        DWORD exitCode;
        const char* err;  // a part of standard error, or null
    } rows[] = {
        { "backup --keep-leftovers without --dated", with(backup, { "--keep-leftovers", "5" }), 2,
          "the keeping rules need --dated" },
        { "backup --keep-within without --dated", with(backup, { "--keep-within", "14d" }), 2,
          "the keeping rules need --dated" },
        { "backup --keep-leftovers with --dated", with(backup, { "--dated", "--keep-leftovers", "5" }), 0,
          nullptr },
        { "prune with --keep-leftovers alone", with(prune, { "--keep-leftovers", "1" }), 0, nullptr },
        { "prune with --keep-within alone", with(prune, { "--keep-within", "2w" }), 0, nullptr },
        { "prune with no rule", prune, 2, "prune needs a keeping rule" },
        { "prune with --keep-check alone", with(prune, { "--keep-check", "full" }), 2,
          "prune needs a keeping rule" },
        { "--keep-leftovers 0", with(prune, { "--keep-leftovers", "0" }), 2,
          "--keep-leftovers takes a number of days, 1 to 9999" },
        { "--keep-within 0d", with(prune, { "--keep-within", "0d" }), 2, "--keep-within takes a duration" },
    };
    for (const auto& row : rows) {
        RunOptions options;
        options.env = { "QANTREL_PASSWORD=Pa55-w0rd", "QANTREL_INSPECT_QUESTIONS=none" };
        const ProgramRun r = runQantrel(row.args, options);
        EXPECT_EQ(row.exitCode, r.exitCode) << row.label << "\n" << said(r);
        // Exit code 2 alone would not tell which rule was broken, so refused rows also name their
        // message; accepted rows hold null and are judged by exit code only.
        if (row.err) {
            EXPECT_TRUE(contains(r.err, row.err)) << row.label << "\n" << said(r);
        }
    }
    // Reached even after a row fails, since the checks above are EXPECTs, which do not leave the
    // test.
    removeTree(out);
}
