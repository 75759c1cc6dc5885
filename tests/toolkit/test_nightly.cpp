// The sample nightly.bat as shipped, run by cmd.exe against the inspector: once it succeeds,
// once its copy is not valid; what a scheduler, a monitor and an operator then find. And the
// guides' batch reader of its summary, as the guides print it.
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

// The value of the one sample of a metric in a metrics file, as its text; empty when absent.
std::string sample(const std::string& metrics, const std::string& name)
{
    for (size_t at = metrics.find(name); at != std::string::npos; at = metrics.find(name, at + 1)) {
        const bool lineStart = at == 0 || metrics[at - 1] == '\n';
        const char next = at + name.size() < metrics.size() ? metrics[at + name.size()] : '\0';
        if (!lineStart || (next != '{' && next != ' '))
            continue;
        const size_t end = metrics.find('\n', at);
        const std::string line = metrics.substr(at, end == std::string::npos ? std::string::npos : end - at);
        return line.substr(line.rfind(' ') + 1);
    }
    return "";
}

unsigned long long bytesOf(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data))
        return 0;
    return (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// The copies in a backup's folder: every file but its manifest.
unsigned long long copiesBytes(const std::string& folder)
{
    unsigned long long all = 0;
    for (const std::string& n : folderNames(folder))
        if (n != "qantrel-manifest.txt")
            all += bytesOf(folder + "\\" + n);
    return all;
}

// The request inspector stands in for the tools library here, so every run is a dry run: its
// copy is never taken for a backup. The run's own size is 0, and the last backup's size the
// job's metrics carry is that of the newest real backup before it (`previous`, 0: none), read
// from that backup's dated folder, never the dry run's copy.
void expectDryRunSizes(const std::string& metrics, const std::string& made, unsigned long long previous)
{
    EXPECT_EQ("0", sample(metrics, "qantrel_backup_size_bytes")) << "a dry run's copy counted\n" << metrics;
    const std::string last = sample(metrics, "qantrel_last_backup_size_bytes");
    EXPECT_TRUE(previous ? last == std::to_string(previous) : last.empty() || last == "0")
        << "the last backup's size is \"" << last << "\", the newest real backup's " << previous
        << ", the dry run's " << copiesBytes(made) << "\n"
        << metrics;
}

}  // namespace

TEST(NightlyBatch, SucceedsThenFailsAsAScheduledTaskSeesIt)
{
    const std::string sandbox = freshFolder("nightly");
    const std::string backups = sandbox + "\\BACKUP";
    CreateDirectoryW(wide(backups).c_str(), nullptr);
    // Four nights already backed up, each folder finished by its run's manifest.
    for (const char* old : { "2026-12-18_023000", "2026-12-19_023000", "2026-12-20_023000", "2026-12-21_023000" }) {
        const std::wstring folder = wide(backups + "\\" + old);
        CreateDirectoryW(folder.c_str(), nullptr);
        writeFile(utf8(folder) + "\\sales.db", std::string("the copy of ") + old);
        Manifest manifest;
        manifest.command = L"backup (an earlier night)";
        manifest.database = L"C:\\DATA\\sales.db";
        std::wstring problem;
        DWORD error = 0;
        ASSERT_TRUE(listFiles(folder, &manifest.files, &problem) && writeManifest(folder, manifest, &error));
    }
    writeFile(sandbox + "\\password.txt", "\xEF\xBB\xBF"
                                          "Nacht-2026\r\n");  // as Notepad saves it
    const std::string inspected = sandbox + "\\inspector.log";
    RunOptions options;
    options.detached = false;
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
    ASSERT_EQ(3u, kept.size()) << joined(kept);
    EXPECT_EQ("2026-12-20_023000 2026-12-21_023000", kept[0] + " " + kept[1]);
    const std::string made = backups + "\\" + kept[2];
    EXPECT_TRUE(contains(good.out, "qantrel backup: backing up into " + made + "\r\n")) << said(good);
    EXPECT_TRUE(contains(good.out, "qantrel backup: removed " + backups + "\\2026-12-18_023000\r\n")) << said(good);
    const std::string request = utf8FromAnsi(readFile(inspected));
    EXPECT_TRUE(contains(request, "output directory           \"" + made + "\"")) << request;
    EXPECT_TRUE(contains(request, "\"UID=dba;PWD=*** (the expected password);DBF=" + made + "\\sales.db\""))
        << request;
    const std::string summary = readFile(backups + "\\last-backup-sales.txt");
    EXPECT_TRUE(contains(summary, "result=succeeded\r\nexit=0\r\n")) << summary;
    EXPECT_TRUE(contains(summary, "folder=" + made + "\r\n")) << summary;
    expectDryRunSizes(readFile(backups + "\\qantrel-sales.prom"), made,
                      copiesBytes(backups + "\\2026-12-21_023000"));
    const std::string log = readFile(backups + "\\qantrel-sales.log");
    for (const char* line : { "\tqantrel.exe\tfolder\t", "\tBACKUPDB\tresult\t0", "\tVALIDATEDB\tresult\t0",
                              "\tqantrel.exe\tremoved\t", "\tqantrel.exe\texit\t0\r\n" })
        EXPECT_TRUE(contains(log, line)) << "the log lacks \"" << line << "\":\n" << log;

    options.env.push_back("QANTREL_INSPECT_FAIL=DBValidate");
    const ProgramRun bad = runCommand(command, options);
    EXPECT_EQ(1u, bad.exitCode) << said(bad);
    EXPECT_TRUE(contains(bad.err, "nightly.bat: the backup failed with exit code 1")) << said(bad);
    EXPECT_TRUE(contains(bad.err, "qantrel backup: ")) << said(bad);
    EXPECT_EQ(joined(kept), joined(backupsIn(backups))) << "a failed night removed or kept a backup";
    const std::string failedSummary = readFile(backups + "\\last-backup-sales.txt");
    EXPECT_TRUE(contains(failedSummary, "result=failed\r\nexit=1\r\ncode=0x20000504\r\n")) << failedSummary;
    removeTree(sandbox);
}

// nightly.bat as an operator edits it: a folder setting that ends in a backslash, and, saved
// as the guide says (ANSI), a Chinese folder; both back up where the settings say.
TEST(NightlyBatch, EditedSettingsBackUpWhereTheySay)
{
    const std::string shipped = readFile(kitFolder() + "\\nightly.bat");
    const std::string line = "if not defined BACKUP_DIR set \"BACKUP_DIR=E:\\BACKUP\"";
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
        for (const char* file : { "qantrel.exe", "QANTREL.DLL", "DBTL50T.DLL" })
            ASSERT_TRUE(
                CopyFileW(wide(kitFolder() + "\\" + file).c_str(), wide(sandbox + "\\" + file).c_str(), FALSE));
        const std::string backups = sandbox + "\\" + row.backupName;
        CreateDirectoryW(wide(backups).c_str(), nullptr);
        writeFile(sandbox + "\\password.txt", "Nacht-2026\r\n");
        std::string batch = shipped;
        if (!row.inEnvironment)
            batch.replace(batch.find(line), line.size(),
                          ansiFromUtf8("if not defined BACKUP_DIR set \"BACKUP_DIR=" + sandbox + row.setting +
                                       "\""));
        writeFile(sandbox + "\\nightly.bat", batch);
        const std::string inspected = sandbox + "\\inspector.log";
        RunOptions options;
        options.detached = false;
        options.env = { "DB_DIR=C:\\DATA\\", "QANTREL_INSPECT_LOG=" + inspected, "QANTREL_INSPECT_QUESTIONS=none" };
        if (row.inEnvironment)
            options.env.push_back("BACKUP_DIR=" + sandbox + row.setting);
        const ProgramRun r = runCommand("cmd.exe /c " + quote(sandbox + "\\nightly.bat"), options);
        EXPECT_EQ(0u, r.exitCode) << row.label << "\n" << said(r);
        const std::vector<std::string> made = backupsIn(backups);
        ASSERT_EQ(1u, made.size()) << row.label << ": " << joined(folderNames(backups)) << "\n" << said(r);
        const std::string request = utf8FromAnsi(readFile(inspected));
        EXPECT_TRUE(contains(request, "output directory           \"" + backups + "\\" + made[0] + "\""))
            << request;
        EXPECT_TRUE(contains(request, "DBF=C:\\DATA\\sales.db\"")) << row.label << "\n" << request;
        EXPECT_TRUE(contains(readFile(backups + "\\last-backup-sales.txt"), "result=succeeded\r\n")) << row.label;
        removeTree(sandbox);
    }
}

// Two databases backed up into one folder, each by nightly.bat with its own job: by default
// the database file's name, else the JOB setting (two files of one name in other folders).
// Each job's log, summary and metrics file hold its own runs only, and none is overwritten.
TEST(NightlyBatch, JobsSharingABackupFolderKeepTheirOwnFiles)
{
    const std::string sandbox = freshFolder("nightly-jobs");
    const std::string backups = sandbox + "\\BACKUP";
    CreateDirectoryW(wide(backups).c_str(), nullptr);
    writeFile(sandbox + "\\password.txt", "Nacht-2026\r\n");
    const struct {
        const char* dbDir;
        const char* dbFile;
        const char* jobSetting;  // JOB before nightly.bat starts; empty: not set
        const char* job;         // the job it then runs as
    } rows[] = {
        { "C:\\DATA", "sales.db", "", "sales" },
        { "C:\\DATA", "stock.db", "", "stock" },
        { "C:\\BRANCH", "sales.db", "branch-sales", "branch-sales" },
    };
    std::vector<std::string> made;
    for (const auto& row : rows) {
        RunOptions options;
        options.detached = false;
        options.env = { std::string("DB_DIR=") + row.dbDir, std::string("DB_FILE=") + row.dbFile,
                        "BACKUP_DIR=" + backups, "PASSWORD_FILE=" + sandbox + "\\password.txt",
                        "QANTREL_INSPECT_QUESTIONS=none" };
        if (*row.jobSetting)
            options.env.push_back(std::string("JOB=") + row.jobSetting);
        const std::vector<std::string> before = backupsIn(backups);
        const ProgramRun r = runCommand("cmd.exe /c " + quote(kitFolder() + "\\nightly.bat"), options);
        EXPECT_EQ(0u, r.exitCode) << row.job << "\n" << said(r);
        const std::vector<std::string> after = backupsIn(backups);
        ASSERT_EQ(before.size() + 1, after.size()) << row.job << ": " << joined(after) << "\n" << said(r);
        made.push_back(backups + "\\" + after.back());
        EXPECT_TRUE(contains(r.out, "see " + backups + "\\last-backup-" + row.job + ".txt")) << said(r);
    }
    // Every run has ended: each job's files are still those of its own run.
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        const auto& row = rows[i];
        const std::string database = std::string(row.dbDir) + "\\" + row.dbFile;
        const std::string summary = readFile(backups + "\\last-backup-" + row.job + ".txt");
        EXPECT_TRUE(contains(summary, "result=succeeded\r\n")) << row.job << "\n" << summary;
        EXPECT_TRUE(contains(summary, "folder=" + made[i] + "\r\n")) << row.job << "\n" << summary;

        const std::string log = readFile(backups + "\\qantrel-" + row.job + ".log");
        size_t runs = 0;
        for (size_t at = log.find("\tqantrel.exe\trun\t"); at != std::string::npos;
             at = log.find("\tqantrel.exe\trun\t", at + 1))
            ++runs;
        EXPECT_EQ(1u, runs) << row.job << "'s log holds " << runs << " runs:\n" << log;
        EXPECT_TRUE(contains(log, "--db-dir " + std::string(row.dbDir) + " --db-file " + row.dbFile))
            << row.job << "\n"
            << log;

        const std::string metrics = readFile(backups + "\\qantrel-" + row.job + ".prom");
        std::string label;  // the database as the metrics file escapes it
        for (char c : database)
            label += c == '\\' ? std::string("\\\\") : std::string(1, c);
        EXPECT_TRUE(contains(metrics, "qantrel_last_run_success{command=\"backup\",database=\"" + label +
                                          "\",qantrel_job=\"" + row.job + "\"} 1\n"))
            << row.job << "\n"
            << metrics;
        expectDryRunSizes(metrics, made[i], 0);
    }
    removeTree(sandbox);
}

// The guides' batch reader of the summary, cut from each guide as it prints it, under cmd.exe
// in a console of code page 936: a reason that holds what cmd.exe takes for commands,
// redirections or variables shows as the text it is; nothing runs, no file is made, and the
// console's code page is put back. (Wine's for /f widens each byte whatever the code page, so
// the reason here is ASCII.)
TEST(NightlyBatch, TheGuidesSummaryReaderShowsAnyReasonAsText)
{
    const std::string shownPath = "E:\\BACKUP\\last-backup-sales.txt";  // the summary the guides read
    const std::string special = "Disk full & log > 2 GB | a^b at 100% done! %PATH% !OS! \"quoted\" ^&";
    const struct {
        const char* label;
        std::string inspectError;  // the tools library's error text; empty: the run succeeds
        std::vector<std::string> shown;
        bool reasonShown;
    } rows[] = {
        { "a reason with & > | ^ % ! and quotes",
          special,
          { "the last backup of sales.db: failed, exit code 1", "last_reason=" + special + " (0x20000506)" },
          true },
        { "a success, no reason", "", { "the last backup of sales.db: succeeded, exit code 0" }, false },
    };
    for (const char* guideName : { "guide.md", "guide.zh-CN.md" }) {
        const std::string guide = readFile(kitFolder() + "\\" + guideName);
        const size_t reads = guide.find("delims==\" %%a in (\"" + shownPath + "\")");
        ASSERT_NE(std::string::npos, reads) << guideName << " no longer reads " << shownPath << " so";
        const size_t begin = guide.rfind("```bat\n", reads);
        const size_t end = guide.find("```", reads);
        ASSERT_TRUE(begin != std::string::npos && end != std::string::npos) << guideName;
        const std::string snippet = guide.substr(begin + 7, end - begin - 7);
        for (const auto& row : rows) {
            const std::string folder = freshFolder("nightly-reader");
            const std::string summary = folder + "\\last-backup-sales.txt";
            RunOptions run;
            run.env = { "QANTREL_PASSWORD=Nacht-2026" };
            if (!row.inspectError.empty())
                run.env.push_back("QANTREL_INSPECT_ERROR=" + row.inspectError);
            const ProgramRun ran = runQantrel({ "validate", "--db-dir", "C:\\DATA", "--db-file", "sales.db",
                                                "--user", "dba", "--summary", summary },
                                              run);
            ASSERT_EQ(row.reasonShown ? 1u : 0u, ran.exitCode) << said(ran);
            std::string batch = "@echo off\r\nsetlocal\r\n";
            for (size_t at = 0; at < snippet.size();) {
                const size_t next = snippet.find('\n', at);
                std::string line = snippet.substr(at, next - at);
                const size_t path = line.find(shownPath);
                if (path != std::string::npos)
                    line.replace(path, shownPath.size(), summary);
                batch += line + "\r\n";
                at = next == std::string::npos ? snippet.size() : next + 1;
            }
            batch += "chcp\r\n";  // the console's own code page, put back
            writeFile(folder + "\\reader.bat", batch);
            RunOptions here;
            here.where = folder;  // a stray redirection would make its file here
            std::string screen;
            EXPECT_EQ(0u, runInConsole(936, "cmd.exe /c " + quote(folder + "\\reader.bat"), here, screen))
                << guideName << ", " << row.label << "\n"
                << screen;
            std::string lines;
            for (char c : screen)
                if (c != '\r')
                    lines += c;
            for (const std::string& text : row.shown)
                EXPECT_TRUE(contains(lines, text + "\n"))
                    << guideName << ", " << row.label << ": wanted the line \"" << text << "\"\n"
                    << screen;
            EXPECT_TRUE(contains(lines, ": 936\n")) << guideName << ": the console's code page was not put back\n"
                                                    << screen;
            EXPECT_EQ(row.reasonShown, contains(lines, "last_reason=")) << guideName << ", " << row.label << "\n"
                                                                        << screen;
            EXPECT_EQ("last-backup-sales.txt reader.bat", joined(folderNames(folder)))
                << guideName << ", " << row.label << ": the reader made a file\n"
                << screen;
            removeTree(folder);
        }
    }
}
