// The sample nightly.bat as shipped, run by cmd.exe against the inspector: once it succeeds,
// once its copy is not valid; what a scheduler, a monitor and an operator then find.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backupset.h"
#include "cli_harness.h"
#include "manifest.h"

namespace {

// Keeps only directories with a dated name, so last-backup.txt and qantrel.log beside them are
// passed over. Manifests are not looked at: an unfinished dated folder is listed too. The order is
// that of folderNames, and the test below reads the list as oldest first.
std::vector<std::string> backupsIn(const std::string& folder)
{
    std::vector<std::string> dated;
    for (const std::string& n : folderNames(folder))
        if (parseDatedName(wide(n)) &&
            (GetFileAttributesW(wide(folder + "\\" + n).c_str()) & FILE_ATTRIBUTE_DIRECTORY))
            dated.push_back(n);
    return dated;
}

}  // namespace

// Both runs share one sandbox, and the second is judged by what the first left there, so their
// order matters.
TEST(NightlyBatch, SucceedsThenFailsAsAScheduledTaskSeesIt)
{
    const std::string sandbox = freshFolder("nightly");
    const std::string backups = sandbox + "\\BACKUP";
    CreateDirectoryW(wide(backups).c_str(), nullptr);
    // Four nights already backed up, each folder finished by its run's manifest.
    for (const char* old : { "2026-12-18_023000", "2026-12-19_023000", "2026-12-20_023000", "2026-12-21_023000" }) {
        const std::wstring folder = wide(backups + "\\" + old);
        CreateDirectoryW(folder.c_str(), nullptr);
        // The copy has to be in the folder before listFiles runs, or the manifest would not list
        // it.
        writeFile(utf8(folder) + "\\sales.db", std::string("the copy of ") + old);
        Manifest manifest;
        manifest.command = L"backup (an earlier night)";
        manifest.database = L"C:\\DATA\\sales.db";
        std::wstring problem;
        DWORD error = 0;
        // --keep counts and removes only folders that have a manifest. Without this step none of
        // the four nights could be removed, and the count of three below would fail.
        ASSERT_TRUE(listFiles(folder, &manifest.files, &problem) && writeManifest(folder, manifest, &error));
    }
    // The byte order mark and the line end must not become part of the password: the inspector
    // compares it with Nacht-2026 and would otherwise log that it is not the expected one.
    writeFile(sandbox + "\\password.txt", "\xEF\xBB\xBF"
                                          "Nacht-2026\r\n");  // as Notepad saves it
    const std::string inspected = sandbox + "\\inspector.log";
    RunOptions options;
    options.detached = false;
    // nightly.bat sets BACKUP_DIR only where it is not yet defined, so the value given here wins
    // over the one in the file.
    options.env = { "DB_DIR=C:\\DATA",
                    "DB_FILE=sales.db",
                    "DB_USER=dba",
                    "BACKUP_DIR=" + backups,
                    "KEEP=3",
                    "PASSWORD_FILE=" + sandbox + "\\password.txt",
                    "QANTREL_INSPECT_LOG=" + inspected,
                    "QANTREL_INSPECT_PASSWORD=Nacht-2026",
                    "QANTREL_INSPECT_QUESTIONS=none" };
    const std::string command = "cmd.exe /c " + quote(kitFolder() + "\\nightly.bat");

    const ProgramRun good = runCommand(command, options);
    EXPECT_EQ(0u, good.exitCode) << said(good);
    EXPECT_TRUE(contains(good.out, "nightly.bat: the backup succeeded")) << said(good);
    const std::vector<std::string> kept = backupsIn(backups);
    // Four old folders and the new one make five. KEEP=3 leaves the new one and the two newest of
    // the old, so 2026-12-18 and 2026-12-19 go. This is an assertion because the next lines index
    // kept.
    ASSERT_EQ(3u, kept.size()) << joined(kept);
    EXPECT_EQ("2026-12-20_023000 2026-12-21_023000", kept[0] + " " + kept[1]);
    // The third entry is taken as this run's own folder, and the checks below expect its path in
    // the output, the request, the summary and the log.
    const std::string made = backups + "\\" + kept[2];
    EXPECT_TRUE(contains(good.out, "qantrel backup: backing up into " + made + "\r\n")) << said(good);
    // Only the oldest folder's message is checked; that 2026-12-19 went as well follows from the
    // three names left.
    EXPECT_TRUE(contains(good.out, "qantrel backup: removed " + backups + "\\2026-12-18_023000\r\n")) << said(good);
    const std::string request = utf8FromAnsi(readFile(inspected));
    EXPECT_TRUE(contains(request, "output directory           \"" + made + "\"")) << request;
    // DBF names the copy in the new folder, not the database in C:\DATA, so this line can only
    // come from the validation of the finished copy.
    EXPECT_TRUE(contains(request, "\"UID=dba;PWD=*** (the expected password);DBF=" + made + "\\sales.db\""))
        << request;
    // Read before the second run, which writes its own result to the same file.
    const std::string summary = readFile(backups + "\\last-backup.txt");
    EXPECT_TRUE(contains(summary, "result=succeeded\r\nexit=0\r\n")) << summary;
    EXPECT_TRUE(contains(summary, "folder=" + made + "\r\n")) << summary;
    const std::string log = readFile(backups + "\\qantrel.log");
    // Each piece is looked for on its own, so the loop proves that the steps were logged but not
    // their order.
    for (const char* line : { "\tqantrel.exe\tfolder\t", "\tBACKUPDB\tresult\t0", "\tVALIDATEDB\tresult\t0",
                              "\tqantrel.exe\tremoved\t", "\tqantrel.exe\texit\t0\r\n" })
        EXPECT_TRUE(contains(log, line)) << "the log lacks \"" << line << "\":\n" << log;

    // Only the validation fails, so the backup request itself still succeeds and the run breaks
    // off at the check of its copy.
    options.env.push_back("QANTREL_INSPECT_FAIL=DBValidate");
    const ProgramRun bad = runCommand(command, options);
    EXPECT_EQ(1u, bad.exitCode) << said(bad);
    EXPECT_TRUE(contains(bad.err, "nightly.bat: the backup failed with exit code 1")) << said(bad);
    EXPECT_TRUE(contains(bad.err, "qantrel backup: ")) << said(bad);
    // Equal lists show two things: the failed night removed no old backup, and it left no dated
    // folder of its own, since backupsIn would list one even without a manifest.
    EXPECT_EQ(joined(kept), joined(backupsIn(backups))) << "a failed night removed or kept a backup";
    const std::string failedSummary = readFile(backups + "\\last-backup.txt");
    EXPECT_TRUE(contains(failedSummary, "result=failed\r\nexit=1\r\ncode=0x20000504\r\n")) << failedSummary;
    // A failed ASSERT returns before this line, so the sandbox then stays on disk with its logs.
    removeTree(sandbox);
}

// nightly.bat as an operator edits it: a folder setting that ends in a backslash, and, saved
// as the guide says (ANSI), a Chinese folder; both back up where the settings say.
TEST(NightlyBatch, EditedSettingsBackUpWhereTheySay)
{
    const std::string shipped = readFile(kitFolder() + "\\nightly.bat");
    const std::string line = "if not defined BACKUP_DIR set \"BACKUP_DIR=E:\\BACKUP\"";
    // The line is searched for again below, where a miss would give npos and make replace throw.
    // Stopping here says plainly that the shipped file has changed.
    ASSERT_TRUE(contains(shipped, line)) << "nightly.bat no longer sets BACKUP_DIR so";
    const struct {
        const char* label;
        std::string backupName;  // UTF-8; the folder made for it
        std::string setting;     // BACKUP_DIR as written in the file (UTF-8), after the sandbox
        bool inEnvironment;      // set before nightly.bat starts, else edited into the file
    } rows[] = {
        { "a trailing backslash, set before", "BACKUP", "\\BACKUP\\", true },
        { "a trailing backslash, in the file", "BACKUP", "\\BACKUP\\", false },
        { "a Chinese folder in the file saved as ANSI", "备份", "\\备份", false },
    };
    for (const auto& row : rows) {
        const std::string sandbox = freshFolder("nightly-edited");
        // The edited batch runs from the sandbox, so the program and both DLLs are put beside it
        // and the kit's own files stay untouched.
        for (const char* file : { "qantrel.exe", "QANTREL.DLL", "DBTL50T.DLL" })
            ASSERT_TRUE(
                CopyFileW(wide(kitFolder() + "\\" + file).c_str(), wide(sandbox + "\\" + file).c_str(), FALSE));
        // Built without the trailing backslash of the setting, since the paths expected below have
        // single separators.
        const std::string backups = sandbox + "\\" + row.backupName;
        CreateDirectoryW(wide(backups).c_str(), nullptr);
        writeFile(sandbox + "\\password.txt", "Nacht-2026\r\n");
        std::string batch = shipped;
        // Only the new line is converted to ANSI. The rest of the batch is already the bytes of
        // the shipped file and must not be converted a second time.
        if (!row.inEnvironment)
            batch.replace(batch.find(line), line.size(),
                          ansiFromUtf8("if not defined BACKUP_DIR set \"BACKUP_DIR=" + sandbox + row.setting +
                                       "\""));
        writeFile(sandbox + "\\nightly.bat", batch);
        const std::string inspected = sandbox + "\\inspector.log";
        RunOptions options;
        options.detached = false;
        // DB_DIR ends in a backslash in every row, yet the request must read C:\DATA\sales.db with
        // one separator.
        options.env = { "DB_DIR=C:\\DATA\\", "QANTREL_INSPECT_LOG=" + inspected, "QANTREL_INSPECT_QUESTIONS=none" };
        if (row.inEnvironment)
            options.env.push_back("BACKUP_DIR=" + sandbox + row.setting);
        const ProgramRun r = runCommand("cmd.exe /c " + quote(sandbox + "\\nightly.bat"), options);
        EXPECT_EQ(0u, r.exitCode) << row.label << "\n" << said(r);
        const std::vector<std::string> made = backupsIn(backups);
        // An assertion, because made[0] is read below. One entry also shows that the backup went
        // into this folder and not to some other spelling of it.
        ASSERT_EQ(1u, made.size()) << row.label << ": " << joined(folderNames(backups)) << "\n" << said(r);
        const std::string request = utf8FromAnsi(readFile(inspected));
        // The match covers the whole quoted path, so a doubled backslash before the dated name
        // would fail it.
        EXPECT_TRUE(contains(request, "output directory           \"" + backups + "\\" + made[0] + "\""))
            << request;
        EXPECT_TRUE(contains(request, "DBF=C:\\DATA\\sales.db\"")) << row.label << "\n" << request;
        EXPECT_TRUE(contains(readFile(backups + "\\last-backup.txt"), "result=succeeded\r\n")) << row.label;
        removeTree(sandbox);
    }
}
