// The request inspector's settings, seen through qantrel.exe as an operator uses them.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_harness.h"

// Each row is one run of qantrel.exe with its own environment; exit code and log text are checked
// separately, so a failure names the row by its label.
TEST(Inspector, Settings)
{
    const std::string log = workFolder() + "\\inspector-settings.log";
    const std::vector<std::string> validate = { "validate", "--db-dir", "C:\\DB", "--db-file",
                                                "demo.db",  "--user",   "dba" };
    const std::vector<std::string> backup = { "backup",  "--db-dir", "C:\\DB", "--db-file",
                                              "demo.db", "--user",   "dba",    "--yes" };
    // A --no answer makes an erase fail once the question is put, so exit code 0 in the row with
    // this command shows that none was asked.
    const std::vector<std::string> erase = { "erase", "--db-dir", "C:\\DB", "--db-file", "demo.db", "--no" };
    // 600 bytes is past the 512 named in the row's label, and the whole text must come back from
    // the log uncut.
    const std::string longError(600, 'e');
    const struct {
        const char* label;
        std::vector<std::string> args;
        std::vector<std::string> env;
        DWORD exitCode;
        std::vector<std::string> logged;  // in the inspector's log
        std::vector<std::string> absent;  // not in it
    } rows[] = {
        { "QANTREL_INSPECT_FAIL",
          validate,
          { "QANTREL_INSPECT_FAIL=DBValidate" },
          1,
          { "DBValidate(ValidateRecord", "  failing: QANTREL_INSPECT_FAIL names it\n  -> returns 1" },
          {} },
        { "QANTREL_INSPECT_FAIL: a list in any case",
          backup,
          { "QANTREL_INSPECT_FAIL=dbvalidate, DBBACKUP" },
          1,
          { "DBBackup(BackupRecord", "  failing: QANTREL_INSPECT_FAIL names it" },
          {} },
        { "QANTREL_INSPECT_FAIL: other entry points",
          validate,
          { "QANTREL_INSPECT_FAIL=DBBackup" },
          0,
          {},
          { "failing" } },
        { "QANTREL_INSPECT_QUESTIONS=none",
          erase,
          { "QANTREL_INSPECT_QUESTIONS=none" },
          0,
          { "DBErase(EraseRecord" },
          { "question" } },
        { "an error text of 512 bytes and more",
          validate,
          { "QANTREL_INSPECT_ERROR=" + longError },
          1,
          { "  error reported: \"" + longError + "\"" },
          {} },
        { "QANTREL_INSPECT_PASSWORD, not the one sent",
          validate,
          { "QANTREL_INSPECT_PASSWORD=other" },
          0,
          { "PWD=*** (not the expected password)" },
          { "Pa55" } },
    };
    for (const auto& row : rows) {
        // Text left by an earlier row would mislead the next: "failing" is wanted by the first two
        // rows and must be absent in the third.
        DeleteFileW(wide(log).c_str());
        RunOptions options;
        options.env = row.env;
        // The "Pa55" that the last row must not find in the log is the start of this password, so
        // even a part of it written there fails the test.
        options.env.push_back("QANTREL_PASSWORD=Pa55-w0rd");
        options.env.push_back("QANTREL_INSPECT_LOG=" + log);
        const ProgramRun r = runQantrel(row.args, options);
        EXPECT_EQ(row.exitCode, r.exitCode) << row.label << "\n" << said(r);
        // The log is converted from ANSI so that it can be compared with the UTF-8 strings used
        // here.
        const std::string inspected = utf8FromAnsi(readFile(log));
        // The message gives the length and the first 80 bytes of the wanted text, which keeps the
        // 600-byte row readable.
        for (const std::string& text : row.logged)
            EXPECT_TRUE(contains(inspected, text))
                << row.label << ": wanted " << text.size() << " bytes \"" << text.substr(0, 80) << "\"\n"
                << inspected.substr(0, 2000);
        for (const std::string& text : row.absent)
            EXPECT_FALSE(contains(inspected, text)) << row.label << ": did not want \"" << text << "\"\n"
                                                    << inspected;
    }
    // A log it cannot open: a warning, and the decoding on standard error instead.
    RunOptions badLog;
    // Nothing here creates no-such-folder, so opening the log has to fail.
    badLog.env = { "QANTREL_PASSWORD=Pa55-w0rd",
                   "QANTREL_INSPECT_LOG=" + workFolder() + "\\no-such-folder\\x.log" };
    const ProgramRun r = runQantrel(validate, badLog);
    EXPECT_TRUE(contains(r.err, "inspector: warning: cannot open the log")) << said(r);
    EXPECT_TRUE(contains(r.err, "DBValidate(ValidateRecord")) << "written to standard error instead\n" << said(r);
}
