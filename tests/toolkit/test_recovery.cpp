// Putting a backup back as an operator does it: qantrel recover from a folder or the newest
// intact backup of a database, refused before a byte is written when the backup is not
// intact or the target is not ready, the files in the way moved aside and kept, the target as
// it was after a failure at any step or a stop; and the weekly drill that leaves nothing.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli_harness.h"
#include "backupset.h"
#include "manifest.h"
#include "progress.h"
#include "recovery.h"

namespace {

const std::string kPassword = "QANTREL_PASSWORD=Pa55-w0rd";
typedef std::vector<std::pair<std::string, std::string>> Files;  // name, content

std::string inspectorLog() { return workFolder() + "\\recovery-inspector.log"; }

// The inspector validates only a database file that is there: what was validated shows.
std::vector<std::string> recoveryEnv(std::vector<std::string> env)
{
    env.push_back(kPassword);
    env.push_back("QANTREL_INSPECT_LOG=" + inspectorLog());
    env.push_back("QANTREL_INSPECT_VALIDATE=file");
    return env;
}

ProgramRun qantrel(const std::vector<std::string>& args, const std::vector<std::string>& env = {})
{
    DeleteFileW(wide(inspectorLog()).c_str());
    RunOptions options;
    options.env = recoveryEnv(env);
    return runQantrel(args, options);
}

std::vector<std::string> with(std::vector<std::string> head, const std::vector<std::string>& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// A finished backup as a run leaves it: its copies, then its manifest naming `database`.
std::string makeBackup(const std::string& out, const std::string& name, const std::string& database,
                       const Files& files)
{
    const std::string folder = out + "\\" + name;
    CreateDirectoryW(wide(out).c_str(), nullptr);
    CreateDirectoryW(wide(folder).c_str(), nullptr);
    for (const auto& file : files)
        writeFile(folder + "\\" + file.first, file.second);
    Manifest manifest;
    manifest.command = L"backup (a test's backup)";
    manifest.started = manifest.ended = L"2027-01-01 02:00:00";
    manifest.database = wide(database);
    std::wstring problem;
    DWORD error = 0;
    EXPECT_TRUE(listFiles(wide(folder), &manifest.files, &problem)) << utf8(problem);
    EXPECT_TRUE(writeManifest(wide(folder), manifest, &error)) << folder << ": error " << error;
    return folder;
}

Files copiesOf(const std::string& night)
{
    return { { "demo.db", "the database as of " + night }, { "demo.log", "the log as of " + night } };
}

// Everything under a folder, names and contents, one line each: what "as it was" compares.
// A folder's files and their bytes; the backup set's history, which every run appends to, aside.
std::string tree(const std::string& folder, const std::string& below = "")
{
    std::string text;
    for (const std::string& name : folderNames(folder)) {
        const std::string path = folder + "\\" + name;
        if (name == "qantrel-history.csv")
            continue;
        if (GetFileAttributesW(wide(path).c_str()) & FILE_ATTRIBUTE_DIRECTORY)
            text += below + name + "\\\n" + tree(path, below + name + "\\");
        else
            text += below + name + " = " + readFile(path) + "\n";
    }
    return text;
}

// qantrel.exe left running with the recovery tests' environment.
PROCESS_INFORMATION startRecovery(const std::vector<std::string>& args, const std::vector<std::string>& env)
{
    return startQantrel(args, recoveryEnv(env));
}

std::string asideFolderIn(const std::string& folder)
{
    for (const std::string& name : folderNames(folder))
        if (name.rfind("qantrel-aside-", 0) == 0)
            return name;
    return "";
}

std::string validated()
{
    const std::string log = utf8FromAnsi(readFile(inspectorLog()));
    const size_t at = log.find("DBValidate(ValidateRecord");
    if (at == std::string::npos)
        return "";
    const size_t dbf = log.find("DBF=", at);
    return dbf == std::string::npos ? "" : log.substr(dbf + 4, log.find('"', dbf) - dbf - 4);
}

// The name of a recovery's temporary in `folder`, waited for up to five seconds.
std::string temporaryAppearing(const std::string& folder)
{
    for (int i = 0; i < 1000; ++i, Sleep(5))
        for (const std::string& name : folderNames(folder))
            if (contains(name, ".qantrel-recover-"))
                return name;
    return "";
}

std::string between(const std::string& text, const std::string& before, const std::string& after)
{
    const size_t start = text.find(before);
    if (start == std::string::npos)
        return "";
    const size_t end = text.find(after, start + before.size());
    return text.substr(start + before.size(),
                       end == std::string::npos ? std::string::npos : end - start - before.size());
}

}  // namespace

TEST(Recovery, PathsComparedAsWindowsComparesThem)
{
    const struct {
        const char* a;
        const char* b;
        bool same;
    } rows[] = {
        { "C:\\DB\\demo.db", "C:\\DB\\demo.db", true },
        { "C:\\DB\\demo.db", "c:\\db\\DEMO.DB", true },
        { "C:\\DB\\demo.db", "C:/DB/demo.db", true },
        { "C:\\DB\\", "C:\\DB", true },
        { "C:\\DB\\\\", "C:/DB", true },
        { "C:\\", "C:\\", true },
        { "\\\\server\\share\\demo.db", "//SERVER/share/demo.db", true },
        { "C:\\DB\\demo.db", "C:\\DB\\demo.db2", false },
        { "C:\\DB\\demo.db", "D:\\DB\\demo.db", false },
        { "C:\\DB1\\demo.db", "C:\\DB\\demo.db", false },
        { "C:\\DB\\数据.db", "c:/db\\数据.DB", true },
        { "C:\\DB\\Ä.db", "C:\\DB\\ä.db", true },
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.same, samePath(wide(row.a), wide(row.b))) << row.a << " and " << row.b;
}

TEST(Recovery, ProgressLineReadsAtAGlance)
{
    const struct {
        unsigned long long done, total;
        ULONGLONG elapsedMs;
        const char* text;
    } rows[] = {
        { 0, 1000, 0, "recovering: 0%, 0 bytes of 1000 bytes" },
        { 512, 1024, 50, "recovering: 50%, 512 bytes of 1.0 KiB" },
        { 3u << 20, 12u << 20, 1000, "recovering: 25%, 3.0 MiB of 12.0 MiB, 3.0 MiB/s, 3 s left" },
        { 1ull << 30, 5ull << 30, 10000, "recovering: 20%, 1.0 GiB of 5.0 GiB, 102.4 MiB/s, 40 s left" },
        { 1u << 20, 200u << 20, 1000, "recovering: 0%, 1.0 MiB of 200.0 MiB, 1.0 MiB/s, 3 min 19 s left" },
        { 1u << 20, 8000ull << 20, 1000, "recovering: 0%, 1.0 MiB of 7.8 GiB, 1.0 MiB/s, 2 h 13 min left" },
        { 2048, 2048, 2000, "recovering: 100%, 2.0 KiB of 2.0 KiB, 1.0 KiB/s" },
        { 0, 0, 0, "recovering: 100%, 0 bytes of 0 bytes" },
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.text, utf8(progressText(L"recovering", row.done, row.total, row.elapsedMs)));
}

// The files in place are byte for byte the backup's, wherever the backup was chosen from;
// the newest intact backup wins over a newer damaged one; the database is validated there.
TEST(Recovery, PutsBackTheChosenBackup)
{
    const std::string sandbox = freshFolder("recovery-chosen");
    const std::string out = sandbox + "\\BACKUP", db = sandbox + "\\DB", to = sandbox + "\\ELSEWHERE";
    const std::string logs = sandbox + "\\LOGS";
    makeBackup(out, "2027-01-01_020000", db + "\\demo.db", copiesOf("Jan 1"));
    makeBackup(out, "2027-01-02_020000", db + "\\demo.db", copiesOf("Jan 2"));
    const std::string damaged = makeBackup(out, "2027-01-03_020000", db + "\\demo.db", copiesOf("Jan 3"));
    writeFile(damaged + "\\demo.db", "the database as of Jan 9");          // as long, other bytes
    CreateDirectoryW(wide(out + "\\2027-01-04_020000").c_str(), nullptr);  // a run that never finished
    writeFile(out + "\\2027-01-04_020000\\demo.db", "half a copy");
    makeBackup(out, "2027-01-05_020000", sandbox + "\\OTHER\\other.db", { { "other.db", "another database" } });
    const std::string relative = to.substr(kitFolder().size() + 1);  // qantrel runs in the kit folder
    const std::string jan1 = "demo.db = the database as of Jan 1\ndemo.log = the log as of Jan 1\n";
    const std::string jan2 = "demo.db = the database as of Jan 2\ndemo.log = the log as of Jan 2\n";
    const struct {
        const char* label;
        std::vector<std::string> args;
        std::string where, expected, validatedAt;
        bool passedOver;  // the damaged newer backup named
    } rows[] = {
        { "--from a folder", { "--from", out + "\\2027-01-01_020000" }, db, jan1, db + "\\demo.db", false },
        { "--out, the newest intact of the database",
          { "--out", out, "--db-dir", db, "--db-file", "demo.db" },
          db,
          jan2,
          db + "\\demo.db",
          true },
        { "--out, the database named as Windows would",
          { "--out", out, "--db-dir", sandbox + "/db/", "--db-file", "DEMO.DB" },
          db,
          jan2,
          db + "\\demo.db",
          true },
        { "--to another folder",
          { "--from", out + "\\2027-01-02_020000", "--to", to },
          to,
          jan2,
          to + "\\demo.db",
          false },
        { "--to relative to the working folder",
          { "--from", out + "\\2027-01-01_020000", "--to", relative },
          to,
          jan1,
          to + "\\demo.db",
          false },
        { "--latest in a directory of one database",
          { "--out", out + "-one", "--latest" },
          db,
          jan1,
          db + "\\demo.db",
          false },
    };
    makeBackup(out + "-one", "2027-01-01_020000", db + "\\demo.db", copiesOf("Jan 1"));
    for (const auto& row : rows) {
        removeTree(db);
        removeTree(to);
        const ProgramRun r = qantrel(with({ "recover", "--user", "dba" }, row.args));
        EXPECT_EQ(0u, r.exitCode) << row.label << "\n" << said(r);
        EXPECT_EQ(row.expected, tree(row.where)) << row.label << "\n" << said(r);
        EXPECT_EQ(row.validatedAt, validated()) << row.label << "\n" << said(r);
        EXPECT_TRUE(contains(r.out, "qantrel recover: the database put back is valid")) << row.label << said(r);
        EXPECT_EQ(row.passedOver,
                  contains(r.err, "warning: passed over 2027-01-03_020000: damaged (demo.db changed"))
            << row.label << "\n"
            << said(r);
    }
    // The transaction log where --log-to says, the database where --to says.
    removeTree(db);
    const ProgramRun apart = qantrel(
        { "recover", "--from", out + "\\2027-01-01_020000", "--to", to + "2", "--log-to", logs, "--no-validate" });
    EXPECT_EQ(0u, apart.exitCode) << said(apart);
    EXPECT_EQ("demo.db = the database as of Jan 1\n", tree(to + "2")) << said(apart);
    EXPECT_EQ("demo.log = the log as of Jan 1\n", tree(logs)) << said(apart);
    EXPECT_EQ("", validated()) << "--no-validate validated";
    EXPECT_TRUE(contains(apart.out, "qantrel recover: " + to + "2\\demo.db was not validated (--no-validate)\r\n"))
        << said(apart);
    EXPECT_FALSE(exists(db)) << said(apart);
    removeTree(sandbox);
}

// Nothing unverified goes back, and nothing is written while any check fails: the target
// stays as it was, file for file.
TEST(Recovery, RefusedWithNothingWritten)
{
    const std::string sandbox = freshFolder("recovery-refused");
    const std::string out = sandbox + "\\BACKUP", db = sandbox + "\\DB";
    const std::string good = makeBackup(out, "2027-01-01_020000", db + "\\demo.db", copiesOf("Jan 1"));
    const std::string changed = makeBackup(sandbox + "\\B2", "2027-01-02_020000", db + "\\demo.db", copiesOf("2"));
    writeFile(changed + "\\demo.log", "the log as of 9");  // as long, other bytes
    const std::string shorter = makeBackup(sandbox + "\\B3", "2027-01-03_020000", db + "\\demo.db", copiesOf("3"));
    writeFile(shorter + "\\demo.db", "cut");
    const std::string missing = makeBackup(sandbox + "\\B4", "2027-01-04_020000", db + "\\demo.db", copiesOf("4"));
    DeleteFileW(wide(missing + "\\demo.log").c_str());
    const std::string incomplete = sandbox + "\\B5\\2027-01-05_020000";
    CreateDirectoryW(wide(sandbox + "\\B5").c_str(), nullptr);
    CreateDirectoryW(wide(incomplete).c_str(), nullptr);
    writeFile(incomplete + "\\demo.db", "a copy without its manifest");
    makeBackup(sandbox + "\\B6", "2027-01-06_020000", db + "\\demo.db", copiesOf("6"));
    makeBackup(sandbox + "\\B6", "2027-01-07_020000", sandbox + "\\X\\other.db", { { "other.db", "other" } });
    const std::string noDatabase = makeBackup(sandbox + "\\B7", "2027-01-08_020000", db + "\\demo.db",
                                              { { "demo.log", "a log alone" } });
    const std::string nested = sandbox + "\\B8\\2027-01-09_020000";
    CreateDirectoryW(wide(sandbox + "\\B8").c_str(), nullptr);
    CreateDirectoryW(wide(nested).c_str(), nullptr);
    CreateDirectoryW(wide(nested + "\\sub").c_str(), nullptr);
    writeFile(nested + "\\sub\\extra.db", "in a subfolder");
    makeBackup(sandbox + "\\B8", "2027-01-09_020000", db + "\\demo.db", copiesOf("9"));
    const struct {
        const char* label;
        std::vector<std::string> args;
        std::vector<std::string> env;
        bool oldFilesThere;  // the target holds yesterday's files first
        DWORD exitCode;
        std::string inErr;
    } rows[] = {
        { "a listed file changed",
          { "--from", changed },
          {},
          false,
          1,
          "the backup " + changed + " is damaged: demo.log changed (its SHA-256 differs); nothing was written" },
        { "a listed file of another size",
          { "--from", shorter },
          {},
          false,
          1,
          "is damaged: demo.db is 3 bytes, listed 20" },
        { "a listed file missing", { "--from", missing }, {}, true, 1, "is damaged: demo.log missing" },
        { "a file in a subfolder",
          { "--from", nested },
          {},
          false,
          1,
          "the backup lists sub\\extra.db, not a plain file name" },
        { "no manifest",
          { "--from", incomplete },
          {},
          false,
          1,
          "the backup " + incomplete + " is incomplete: no manifest" },
        { "no copy of the database",
          { "--from", noDatabase },
          {},
          false,
          1,
          "lists no copy of the database file demo.db" },
        { "not room",
          { "--from", good },
          { "QANTREL_TEST_FREE_BYTES=40" },
          false,
          12,
          "the backup's files need 43 bytes there, 40 are free; nothing was written" },
        { "not room, the files in the way no help",
          { "--from", good, "--replace" },
          { "QANTREL_TEST_FREE_BYTES=42" },
          true,
          12,
          "need 43 bytes there, 42 are free" },
        { "in the way",
          { "--from", good },
          {},
          true,
          14,
          "in the way at the target: " + db + "\\demo.db, " + db + "\\demo.log; give --replace" },
        { "no backup of the database",
          { "--out", out, "--db-dir", sandbox + "\\ELSE", "--db-file", "demo.db" },
          {},
          false,
          1,
          "no intact backup of " + sandbox + "\\ELSE\\demo.db in " + out },
        { "no intact backup of it",
          { "--out", sandbox + "\\B2", "--db-dir", db, "--db-file", "demo.db" },
          {},
          false,
          1,
          "no intact backup of " + db + "\\demo.db in " + sandbox +
              "\\B2 (1 not intact: 2027-01-02_020000: damaged" },
        { "--latest among two databases",
          { "--out", sandbox + "\\B6", "--latest" },
          {},
          false,
          1,
          "holds backups of 2 databases (" + sandbox + "\\X\\other.db, " + db +
              "\\demo.db): name one with --db-dir" },
        { "--from and --out",
          { "--from", good, "--out", out },
          {},
          false,
          2,
          "--from and --out exclude each other" },
        { "--out alone", { "--out", out }, {}, false, 2, "--out needs --db-dir and --db-file" },
        { "--keep on recover",
          { "--from", good, "--keep", "1" },
          {},
          false,
          2,
          "--keep is an option of backup and prune only" },
    };
    for (const auto& row : rows) {
        removeTree(db);
        if (row.oldFilesThere) {
            CreateDirectoryW(wide(db).c_str(), nullptr);
            writeFile(db + "\\demo.db", "yesterday's database");
            writeFile(db + "\\demo.log", "yesterday's log");
        }
        const std::string before = tree(sandbox);
        const ProgramRun r = qantrel(with({ "recover", "--user", "dba" }, row.args), row.env);
        EXPECT_EQ(row.exitCode, r.exitCode) << row.label << "\n" << said(r);
        EXPECT_TRUE(contains(r.err, row.inErr)) << row.label << ": wanted \"" << row.inErr << "\"\n" << said(r);
        EXPECT_EQ(before, tree(sandbox)) << row.label << ": something was written\n" << said(r);
        EXPECT_EQ("", validated()) << row.label << ": validated";
    }
    // --latest, --replace and --no-validate belong to recover.
    const ProgramRun elsewhere = qantrel(
        { "validate", "--db-dir", db, "--db-file", "demo.db", "--user", "dba", "--replace" });
    EXPECT_EQ(2u, elsewhere.exitCode) << said(elsewhere);
    EXPECT_TRUE(contains(elsewhere.err, "--replace is an option of recover only")) << said(elsewhere);
    removeTree(sandbox);
}

// With --replace what is in the way is renamed into a folder named after the time beside it,
// never deleted; the run says where and how to undo it.
TEST(Recovery, ReplaceMovesAsideAndKeeps)
{
    const std::string sandbox = freshFolder("recovery-aside");
    const std::string db = sandbox + "\\DB", log = sandbox + "\\qantrel.log";
    const std::string backup = makeBackup(sandbox + "\\BACKUP", "2027-01-01_020000", db + "\\demo.db",
                                          copiesOf("Jan 1"));
    CreateDirectoryW(wide(db).c_str(), nullptr);
    writeFile(db + "\\demo.db", "yesterday's database");
    writeFile(db + "\\demo.log", "yesterday's log");
    writeFile(db + "\\notes.txt", "an operator's file");
    const ProgramRun r = qantrel({ "recover", "--from", backup, "--replace", "--user", "dba", "--log", log });
    EXPECT_EQ(0u, r.exitCode) << said(r);
    const std::string aside = asideFolderIn(db);
    ASSERT_FALSE(aside.empty()) << tree(db);
    EXPECT_EQ(
        "demo.db = the database as of Jan 1\ndemo.log = the log as of Jan 1\nnotes.txt = an operator's file\n" +
            aside + "\\\n" + aside + "\\demo.db = yesterday's database\n" + aside +
            "\\demo.log = yesterday's log\n",
        tree(db));
    EXPECT_EQ(31u, aside.size()) << aside;  // qantrel-aside-YYYY-MM-DD_HHMMSS
    const std::string undo = "move /y \"" + db + "\\" + aside + "\\*\" \"" + db + "\"";
    EXPECT_TRUE(contains(r.err, "warning: what was in the way is kept in " + db + "\\" + aside + "; to undo"))
        << said(r);
    EXPECT_TRUE(contains(r.err, undo)) << said(r);
    const std::string logged = readFile(log);
    EXPECT_TRUE(contains(logged, "\tqantrel.exe\taside\t" + db + "\\demo.db moved to " + db + "\\" + aside +
                                     "\\demo.db\r\n"))
        << logged;
    EXPECT_TRUE(contains(logged, undo)) << logged;
    EXPECT_TRUE(contains(logged, "\tqantrel.exe\tplaced\t" + db + "\\demo.db (")) << logged;
    // A second recovery the same second gets an aside folder of its own.
    const ProgramRun again = qantrel({ "recover", "--from", backup, "--replace", "--no-validate" });
    EXPECT_EQ(0u, again.exitCode) << said(again);
    int asideFolders = 0;
    for (const std::string& name : folderNames(db))
        asideFolders += name.rfind("qantrel-aside-", 0) == 0;
    EXPECT_EQ(2, asideFolders) << tree(db);
    removeTree(sandbox);
}

// A database held open by a running engine is never replaced: exit 13 before anything moves.
TEST(Recovery, HeldDatabaseRefused)
{
    const std::string sandbox = freshFolder("recovery-held");
    const std::string db = sandbox + "\\DB";
    const std::string backup = makeBackup(sandbox + "\\BACKUP", "2027-01-01_020000", db + "\\demo.db",
                                          copiesOf("Jan 1"));
    CreateDirectoryW(wide(db).c_str(), nullptr);
    writeFile(db + "\\demo.db", "the database the engine runs");
    writeFile(db + "\\demo.log", "its log");
    const struct {
        const char* label;
        const char* held;
        DWORD share;
    } rows[] = {
        { "the database, shared for reading", "demo.db", FILE_SHARE_READ },
        { "the database, shared for all", "demo.db", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE },
        { "its log", "demo.log", FILE_SHARE_READ | FILE_SHARE_WRITE },
    };
    for (const auto& row : rows) {
        const std::string before = tree(sandbox);
        HANDLE engine = CreateFileW(wide(db + "\\" + row.held).c_str(), GENERIC_READ | GENERIC_WRITE, row.share,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, engine) << row.label;
        const ProgramRun r = qantrel({ "recover", "--from", backup, "--replace", "--user", "dba" });
        CloseHandle(engine);
        EXPECT_EQ(13u, r.exitCode) << row.label << "\n" << said(r);
        EXPECT_TRUE(contains(r.err, db + "\\" + row.held + " is in use by another program"))
            << row.label << said(r);
        EXPECT_EQ(before, tree(sandbox)) << row.label << ": something moved\n" << said(r);
    }
    removeTree(sandbox);
}

// A failure at any step, from the first folder made to the last rename, leaves the target as
// it was: the fault goes to step 1, 2, ... until the recovery gets through.
TEST(Recovery, FailureAtEachStepLeavesTheTargetAsItWas)
{
    const std::string sandbox = freshFolder("recovery-faults");
    const std::string db = sandbox + "\\DB";
    const std::string backup = makeBackup(sandbox + "\\BACKUP", "2027-01-01_020000", db + "\\demo.db",
                                          copiesOf("Jan 1"));
    const struct {
        const char* label;
        std::vector<std::string> args;
        bool oldFilesThere;
        int steps;  // the steps there are to fail
    } rows[] = {
        // aside1 aside2 copy1 flush1 readback1 copy2 flush2 readback2 rename1 rename2
        { "over yesterday's files", { "--replace" }, true, 10 },
        // folder1 folder2 (log folder) ... : folders made, then removed again
        { "into folders not there yet", { "--to", db + "\\NEW\\DEEP", "--log-to", db + "\\LOGS" }, false, 11 },
    };
    for (const auto& row : rows) {
        removeTree(db);
        CreateDirectoryW(wide(db).c_str(), nullptr);
        if (row.oldFilesThere) {
            writeFile(db + "\\demo.db", "yesterday's database");
            writeFile(db + "\\demo.log", "yesterday's log");
        }
        const std::string before = tree(db);
        int step = 1;
        for (;; ++step) {
            const ProgramRun r = qantrel(with({ "recover", "--from", backup, "--user", "dba" }, row.args),
                                         { "QANTREL_TEST_RECOVER_FAIL_AT=" + std::to_string(step) });
            if (r.exitCode == 0 || step > 40)
                break;
            EXPECT_EQ(1u, r.exitCode) << row.label << ", step " << step << "\n" << said(r);
            EXPECT_TRUE(contains(r.err, "(QANTREL_TEST_RECOVER_FAIL_AT failed step " + std::to_string(step) + ", "))
                << row.label << ", step " << step << "\n"
                << said(r);
            EXPECT_TRUE(contains(r.err, "; the target is as it was\r\n"))
                << row.label << ", step " << step << said(r);
            EXPECT_EQ(before, tree(db)) << row.label << ", step " << step << "\n" << said(r);
            EXPECT_EQ("", validated()) << row.label << ", step " << step;
        }
        EXPECT_EQ(row.steps + 1, step) << row.label << ": the recovery got through after so many faults";
    }
    // A fault named by its step, between the two renames: the first file is in place, then goes.
    removeTree(db);
    CreateDirectoryW(wide(db).c_str(), nullptr);
    writeFile(db + "\\demo.log", "yesterday's log");
    const ProgramRun r = qantrel({ "recover", "--from", backup, "--replace", "--no-validate" },
                                 { "QANTREL_TEST_RECOVER_FAIL_AT=rename2" });
    EXPECT_EQ(1u, r.exitCode) << said(r);
    EXPECT_TRUE(contains(r.err, "cannot rename " + db + "\\demo.log.qantrel-recover-")) << said(r);
    EXPECT_EQ("demo.log = yesterday's log\n", tree(db)) << said(r);
    removeTree(sandbox);
}

// A database that is not valid stays where it was put: the run says so, keeps what was
// moved aside, and ends with the validation's outcome.
TEST(Recovery, NotValidStaysInPlace)
{
    const std::string sandbox = freshFolder("recovery-invalid");
    const std::string db = sandbox + "\\DB", summary = sandbox + "\\last.txt";
    const std::string backup = makeBackup(sandbox + "\\BACKUP", "2027-01-01_020000", db + "\\demo.db",
                                          copiesOf("Jan 1"));
    CreateDirectoryW(wide(db).c_str(), nullptr);
    writeFile(db + "\\demo.db", "yesterday's database");
    const ProgramRun r = qantrel({ "recover", "--from", backup, "--replace", "--user", "dba", "--summary",
                                   summary },
                                 { "QANTREL_INSPECT_VALIDATE=fail" });
    EXPECT_EQ(1u, r.exitCode) << said(r);
    EXPECT_TRUE(contains(r.err, db + "\\demo.db is damaged (QANTREL_INSPECT_VALIDATE=fail)")) << said(r);
    EXPECT_TRUE(contains(r.err, "the files put back stay in place although " + db + "\\demo.db is not valid"))
        << said(r);
    const std::string aside = asideFolderIn(db);
    EXPECT_EQ("demo.db = the database as of Jan 1\ndemo.log = the log as of Jan 1\n" + aside + "\\\n" + aside +
                  "\\demo.db = yesterday's database\n",
              tree(db));
    const std::string text = readFile(summary);
    EXPECT_TRUE(contains(text, "command=recover\r\n")) << text;
    EXPECT_TRUE(contains(text, "result=failed\r\nexit=1\r\ncode=0x2000")) << text;
    EXPECT_TRUE(contains(text, "folder=" + backup + "\r\n")) << text;
    EXPECT_TRUE(contains(text, "is not valid; to undo, put the old files back over the recovered ones: move /y \"" +
                                   db + "\\" + aside + "\\*\" \"" + db + "\"\r\n"))
        << text;
    removeTree(sandbox);
}

// Ctrl+C while a file is being copied: the recovery rolls back before the process ends. A
// kill leaves its temporary, which the next recovery names.
TEST(Recovery, StopMidCopyLeavesTheTargetAsItWas)
{
    const auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernelbase.dll"), "CtrlRoutine")));
    ASSERT_TRUE(routine) << "no CtrlRoutine in kernelbase.dll";
    const std::string sandbox = freshFolder("recovery-stopped");
    const std::string db = sandbox + "\\DB", summary = sandbox + "\\last.txt", log = sandbox + "\\qantrel.log";
    const std::string backup = makeBackup(sandbox + "\\BACKUP", "2027-01-01_020000", db + "\\demo.db",
                                          copiesOf("Jan 1"));
    CreateDirectoryW(wide(db).c_str(), nullptr);
    writeFile(db + "\\demo.db", "yesterday's database");
    writeFile(db + "\\demo.log", "yesterday's log");
    const std::string before = tree(db);
    const std::vector<std::string> args = { "recover", "--from",    backup,  "--replace", "--user",
                                            "dba",     "--summary", summary, "--log",     log };
    for (const char* at : { "copy1", "copy2", "rename2" }) {
        PROCESS_INFORMATION run = startRecovery(args, { std::string("QANTREL_TEST_RECOVER_WAIT_AT=") + at });
        ASSERT_TRUE(run.hProcess) << at;
        const std::string temporary = temporaryAppearing(db);
        Sleep(200);
        HANDLE stop = CreateRemoteThread(run.hProcess, nullptr, 0, routine,
                                         reinterpret_cast<void*>(static_cast<uintptr_t>(CTRL_C_EVENT)), 0, nullptr);
        EXPECT_TRUE(stop) << at << ": error " << GetLastError();
        if (stop)
            CloseHandle(stop);
        EXPECT_EQ(8u, waitFor(run)) << at;
        EXPECT_FALSE(temporary.empty()) << at << ": no temporary was written";
        EXPECT_EQ(before, tree(db)) << at;
        const std::string text = readFile(summary);
        EXPECT_TRUE(contains(text, "result=interrupted\r\nexit=8\r\n")) << at << "\n" << text;
        EXPECT_TRUE(contains(text, "reason=interrupted (Ctrl+C; the recovery was rolled back: the target is as it "
                                   "was)\r\n"))
            << at << "\n"
            << text;
        const std::string logged = readFile(log);
        EXPECT_TRUE(contains(logged, "\\demo.db put back as " + db + "\\demo.db\r\n")) << at << "\n" << logged;
        EXPECT_TRUE(contains(logged, "\tqantrel.exe\tinterrupted\tCtrl+C; the recovery was rolled back")) << logged;
        DeleteFileW(wide(log).c_str());
    }
    // Killed mid-copy: what it moved aside stays aside, its temporary stays; the next
    // recovery names the temporary and gets through.
    PROCESS_INFORMATION killed = startRecovery(args, { "QANTREL_TEST_RECOVER_WAIT_AT=copy1" });
    ASSERT_TRUE(killed.hProcess);
    const std::string temporary = temporaryAppearing(db);
    TerminateProcess(killed.hProcess, 1);
    waitFor(killed);
    ASSERT_FALSE(temporary.empty()) << tree(db);
    EXPECT_TRUE(isRecoveryTemporary(wide(temporary))) << temporary;
    EXPECT_TRUE(exists(db + "\\" + temporary)) << tree(db);
    const ProgramRun next = qantrel({ "recover", "--from", backup, "--replace", "--no-validate" });
    EXPECT_EQ(0u, next.exitCode) << said(next);
    EXPECT_TRUE(contains(next.err, "warning: a recovery that was stopped left " + db + "\\" + temporary +
                                       " (a partial copy, not a database file)"))
        << said(next);
    EXPECT_EQ("the database as of Jan 1", readFile(db + "\\demo.db")) << tree(db);
    removeTree(sandbox);
}

TEST(Recovery, TemporariesKnownByName)
{
    const struct {
        const char* name;
        bool temporary;
    } rows[] = {
        { "demo.db.qantrel-recover-812.tmp", true },
        { "demo.log.qantrel-recover-1.tmp", true },
        { "demo.db", false },
        { "demo.db.tmp", false },
        { ".qantrel-recover-812.tmp", false },
        { "demo.db.qantrel-recover-812.tmp.x", false },
        { "demo.db.qantrel-12-34-1.tmp", false },
        { "qantrel-aside-2027-01-01_020000", false },
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.temporary, isRecoveryTemporary(wide(row.name))) << row.name;
}

// The progress line shows on a console only, and none of it in a redirected stream or the log.
TEST(Recovery, ProgressOnAConsoleOnly)
{
    const std::string sandbox = freshFolder("recovery-progress");
    const std::string db = sandbox + "\\DB", log = sandbox + "\\qantrel.log";
    const std::string backup = makeBackup(sandbox + "\\BACKUP", "2027-01-01_020000", db + "\\demo.db",
                                          { { "demo.db", std::string(3u << 20, 'd') }, { "demo.log", "a log" } });
    RunOptions options;
    options.env = recoveryEnv({});
    std::string screen;
    const DWORD code = runInConsole(437,
                                    quote(kitFolder() + "\\qantrel.exe") + " recover --no-validate --from " +
                                        quote(backup),
                                    options, screen);
    EXPECT_EQ(0u, code) << screen;
    EXPECT_TRUE(contains(screen, "recovering: 100%, 6.0 MiB of 6.0 MiB")) << screen;
    removeTree(db);
    const ProgramRun redirected = qantrel({ "recover", "--no-validate", "--from", backup, "--log", log });
    EXPECT_EQ(0u, redirected.exitCode) << said(redirected);
    for (const std::string& text : { redirected.out, redirected.err, readFile(log) }) {
        EXPECT_FALSE(contains(text, "recovering:")) << text;
        EXPECT_FALSE(contains(text, "%")) << text;
    }
    removeTree(sandbox);
}

// The drill: the newest intact backup into a scratch folder, validated there, then gone; the
// database's own folder never touched, and a file the drill did not write kept.
TEST(Drill, ScratchGoneForeignFileKept)
{
    const std::string sandbox = freshFolder("drill");
    const std::string out = sandbox + "\\BACKUP", db = sandbox + "\\DB", summary = sandbox + "\\last-drill.txt";
    makeBackup(out, "2027-01-01_020000", db + "\\demo.db", copiesOf("Jan 1"));
    const std::string newest = makeBackup(out, "2027-01-02_020000", db + "\\demo.db", copiesOf("Jan 2"));
    CreateDirectoryW(wide(db).c_str(), nullptr);
    writeFile(db + "\\demo.db", "the database in use");
    const std::string dbBefore = tree(db);
    const std::string existing = sandbox + "\\EXISTING";
    const struct {
        const char* label;
        std::string scratch;  // empty: the default under %TEMP%
        bool made;            // the scratch folder is not there before
        bool dropForeign;     // a file appears in it while the drill validates
        std::vector<std::string> env;
        DWORD exitCode;
    } rows[] = {
        { "the default scratch folder", "", true, false, {}, 0 },
        { "a scratch folder of its own making", sandbox + "\\SCRATCH", true, false, {}, 0 },
        { "a foreign file dropped in meanwhile",
          sandbox + "\\SCRATCH",
          true,
          true,
          { "QANTREL_INSPECT_DELAY_MS=1500" },
          0 },
        { "a scratch folder there before", existing, false, false, {}, 0 },
        { "a copy that is not valid", sandbox + "\\SCRATCH", true, false, { "QANTREL_INSPECT_VALIDATE=fail" }, 1 },
    };
    for (const auto& row : rows) {
        removeTree(sandbox + "\\SCRATCH");
        removeTree(existing);
        CreateDirectoryW(wide(existing).c_str(), nullptr);
        writeFile(existing + "\\mine.txt", "an operator's file");
        std::vector<std::string> args = { "drill",   "--out",  out,   "--db-dir",  db,     "--db-file",
                                          "demo.db", "--user", "dba", "--summary", summary };
        if (!row.scratch.empty())
            args.insert(args.end(), { "--scratch", row.scratch });
        std::thread dropper([&] {
            for (int i = 0; row.dropForeign && i < 1000; ++i, Sleep(5))
                if (exists(row.scratch + "\\demo.db")) {
                    writeFile(row.scratch + "\\foreign.txt", "not the drill's");
                    return;
                }
        });
        const ProgramRun r = qantrel(args, row.env);
        dropper.join();
        EXPECT_EQ(row.exitCode, r.exitCode) << row.label << "\n" << said(r);
        const std::string scratch = row.scratch.empty() ? between(r.out, "validating ", "\\demo.db") : row.scratch;
        ASSERT_FALSE(scratch.empty()) << row.label << "\n" << said(r);
        EXPECT_EQ(scratch + "\\demo.db", validated()) << row.label;
        EXPECT_TRUE(contains(r.out, "qantrel drill: drilling with " + newest)) << row.label << "\n" << said(r);
        EXPECT_EQ(dbBefore, tree(db)) << row.label << ": the database's folder was touched";
        if (row.dropForeign) {
            EXPECT_EQ("foreign.txt = not the drill's\n", tree(scratch)) << row.label << "\n" << said(r);
            EXPECT_TRUE(contains(r.err, "warning: left after the drill: " + scratch +
                                            ": kept, it holds what the drill did not write: foreign.txt"))
                << row.label << "\n"
                << said(r);
        } else if (row.made) {
            EXPECT_FALSE(exists(scratch)) << row.label << ": " << tree(scratch) << said(r);
        } else {
            EXPECT_EQ("mine.txt = an operator's file\n", tree(scratch)) << row.label << "\n" << said(r);
        }
        const std::string text = readFile(summary);
        EXPECT_TRUE(contains(text, "command=drill\r\n")) << text;
        EXPECT_TRUE(contains(text, "folder=" + newest + "\r\n")) << text;
    }
    removeTree(sandbox);
}

// The sample drill.bat as shipped, run by cmd.exe as the scheduled task runs it.
TEST(Drill, WeeklyBatchFileSucceeds)
{
    const std::string sandbox = freshFolder("drill-batch");
    const std::string backups = sandbox + "\\BACKUP";
    makeBackup(backups, "2027-01-02_023000", "C:\\DATA\\sales.db", { { "sales.db", "the copy of Jan 2" } });
    writeFile(sandbox + "\\password.txt", "Nacht-2026\r\n");
    RunOptions options;
    options.detached = false;
    options.env = { "DB_DIR=C:\\DATA",
                    "DB_FILE=sales.db",
                    "DB_USER=dba",
                    "BACKUP_DIR=" + backups,
                    "SCRATCH_DIR=" + sandbox + "\\SCRATCH\\",
                    "PASSWORD_FILE=" + sandbox + "\\password.txt",
                    "QANTREL_INSPECT_LOG=" + inspectorLog(),
                    "QANTREL_INSPECT_PASSWORD=Nacht-2026",
                    "QANTREL_INSPECT_VALIDATE=file" };
    DeleteFileW(wide(inspectorLog()).c_str());
    const ProgramRun r = runCommand("cmd.exe /c " + quote(kitFolder() + "\\drill.bat"), options);
    EXPECT_EQ(0u, r.exitCode) << said(r);
    EXPECT_TRUE(contains(r.out, "drill.bat: the drill succeeded")) << said(r);
    EXPECT_TRUE(contains(utf8FromAnsi(readFile(inspectorLog())),
                         "\"UID=dba;PWD=*** (the expected password);DBF=" + sandbox + "\\SCRATCH\\sales.db\""))
        << readFile(inspectorLog());
    EXPECT_FALSE(exists(sandbox + "\\SCRATCH")) << said(r);
    const std::string summary = readFile(backups + "\\last-drill-sales.txt");
    EXPECT_TRUE(contains(summary, "command=drill\r\nstarted=")) << summary;
    EXPECT_TRUE(contains(summary, "result=succeeded\r\nexit=0\r\n")) << summary;
    EXPECT_TRUE(contains(readFile(backups + "\\qantrel-sales.log"), "\tqantrel.exe\texit\t0\r\n"));
    // The drill's own series: the backup it put back, and that backup's age.
    const std::string metrics = readFile(backups + "\\qantrel-drill-sales.prom");
    EXPECT_TRUE(contains(metrics, "qantrel_last_drill_backup_age_seconds{")) << metrics;
    EXPECT_TRUE(contains(metrics, "2027-01-02_023000\"")) << metrics;
    removeTree(sandbox);
}

// The inspector's QANTREL_INSPECT_VALIDATE, which the tests above lean on: with "file" only a
// database file that is there and not empty is valid; with "fail" none is.
TEST(Recovery, InspectorValidatesOnlyAFileThatIsThere)
{
    const std::string folder = freshFolder("recovery-inspector");
    writeFile(folder + "\\there.db", "a database");
    writeFile(folder + "\\empty.db", "");
    const struct {
        const char* file;
        const char* how;
        DWORD exitCode;
        std::string inErr;
    } rows[] = {
        { "there.db", "file", 0, "" },
        { "missing.db", "file", 1,
          "inspector: cannot open the database file " + folder + "\\missing.db (error 2)" },
        { "empty.db", "file", 1, "inspector: the database file " + folder + "\\empty.db is empty" },
        { "there.db", "fail", 1, "inspector: " + folder + "\\there.db is damaged (QANTREL_INSPECT_VALIDATE=fail)" },
        { "missing.db", "", 0, "" },
    };
    for (const auto& row : rows) {
        const ProgramRun r = qantrel({ "validate", "--db-dir", folder, "--db-file", row.file, "--user", "dba" },
                                     { std::string("QANTREL_INSPECT_VALIDATE=") + row.how });
        EXPECT_EQ(row.exitCode, r.exitCode) << row.file << " " << row.how << "\n" << said(r);
        EXPECT_TRUE(contains(r.err, row.inErr)) << row.file << " " << row.how << ": wanted " << row.inErr << "\n"
                                                << said(r);
    }
    removeTree(folder);
}

// restore sends the backup request under a restore's name, as it always has: its outcome line
// and its help point to recover for putting a backup back.
TEST(Recovery, RestorePointsToRecover)
{
    const ProgramRun r = qantrel(
        { "restore", "--db-dir", "C:\\DB", "--db-file", "demo.db", "--user", "dba", "--yes" });
    EXPECT_EQ(0u, r.exitCode) << said(r);
    EXPECT_TRUE(contains(r.out, "qantrel restore: the backup request was sent with flag bit 6 clear; nothing was "
                                "copied back (to put a dated backup back: qantrel recover)\r\n"))
        << said(r);
    EXPECT_TRUE(contains(utf8FromAnsi(readFile(inspectorLog())), "DBBackup(BackupRecord")) << "no backup request";
    const ProgramRun help = qantrel({ "restore", "--help" });
    EXPECT_TRUE(contains(help.out, "To put a dated backup back, use 'qantrel recover'.")) << said(help);
    const ProgramRun usage = qantrel({ "--help" });
    for (const char* line : { "  recover    put a dated backup back in place, then validate it\r\n",
                              "  drill      recover the newest intact backup into a scratch folder" })
        EXPECT_TRUE(contains(usage.out, line)) << said(usage);
}
