// Backups an operator keeps: dated folders, the newest N kept and nothing else touched, the
// copy verified, and a summary file for a monitor.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "backupset.h"
#include "cli_harness.h"
#include "manifest.h"

namespace {

// An environment entry in NAME=value form, so runs get the password without it standing among
// their arguments. VerifyValidatesTheCopy gives the inspector the same value to compare with, so
// the two must change together.
const std::string kPassword = "QANTREL_PASSWORD=Pa55-w0rd";

// Builds the argument list without running anything. `more` goes last, after the fixed options.
// The database file is fixed as demo.db, which is why the tests look for a copy of that name.
std::vector<std::string> backupInto(const std::string& out, const std::vector<std::string>& more)
{
    std::vector<std::string> args = { "backup", "--db-dir", "C:\\DB", "--db-file", "demo.db",
                                      "--user", "dba",      "--out",  out };
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// One path shared by the runs, so a test that reads the log must have it deleted before its run;
// otherwise a request found there could be an earlier run's.
std::string inspectorLog() { return workFolder() + "\\backups-inspector.log"; }

// `env` is taken by value because the password and the log path are appended to it; the caller's
// list stays as it was.
ProgramRun backup(const std::string& out, const std::vector<std::string>& more, std::vector<std::string> env = {})
{
    DeleteFileW(wide(inspectorLog()).c_str());
    env.push_back(kPassword);
    env.push_back("QANTREL_INSPECT_LOG=" + inspectorLog());
    RunOptions options;
    options.env = env;
    return runQantrel(backupInto(out, more), options);
}

// The backups among the names in `folder`: real folders of the dated form.
std::vector<std::string> backupsIn(const std::string& folder)
{
    std::vector<std::string> dated;
    for (const std::string& n : folderNames(folder)) {
        // A folder can be renamed or removed between the listing and this call. GetFileAttributesW
        // then returns INVALID_FILE_ATTRIBUTES, which has every bit set, so the reparse-point test
        // below drops the name instead of counting it.
        const DWORD attributes = GetFileAttributesW(wide(folder + "\\" + n).c_str());
        if (parseDatedName(wide(n)) && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
            !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            dated.push_back(n);
    }
    return dated;
}

// Day of week and milliseconds stay zero. Nothing here checks ranges, so the caller must pass a
// real date and time.
SYSTEMTIME at(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second)
{
    SYSTEMTIME t = {};
    t.wYear = year, t.wMonth = month, t.wDay = day, t.wHour = hour, t.wMinute = minute, t.wSecond = second;
    return t;
}

// The folder a run made in `folder`: the one backup there that `before` lacks.
std::string madeFolder(const std::vector<std::string>& before, const std::string& folder)
{
    // If `before` lacks several names, the first one listed is returned. An empty string means
    // none yet, which the polling thread in NothingRemovedAfterAFailedRun relies on.
    for (const std::string& name : backupsIn(folder))
        if (std::find(before.begin(), before.end(), name) == before.end())
            return name;
    return "";
}

// Makes the folder a finished backup, as its run would: every file in it listed in a manifest.
void finishAsARun(const std::string& folder)
{
    // Call this after the folder's last file is written: the manifest records the files as they
    // are now, and anything added later counts as not made by the run.
    Manifest manifest;
    manifest.command = L"backup (a test's old backup)";
    manifest.started = manifest.ended = L"2026-01-01 00:00:00";
    // The same database that backupInto names. Pruning treats each database as a set of its own,
    // so another path here would take the folder out of reach of --keep.
    manifest.database = L"C:\\DB\\demo.db";
    std::wstring problem;
    DWORD error = 0;
    EXPECT_TRUE(listFiles(wide(folder), &manifest.files, &problem)) << utf8(problem);
    EXPECT_TRUE(writeManifest(wide(folder), manifest, &error)) << folder << ": error " << error;
}

}  // namespace

TEST(DatedFolders, NamesForClockValues)
{
    // Sequence 1 adds no suffix, while 2 and 17 append _2 and _17. Fields are padded with zeros:
    // 2027-01-01 at 00:00:05 gives 2027-01-01_000005, so names sort by time as plain text.
    const struct {
        SYSTEMTIME time;
        int sequence;
        const char* name;
    } rows[] = {
        { at(2026, 12, 24, 3, 0, 0), 1, "2026-12-24_030000" },
        { at(2027, 1, 1, 0, 0, 5), 1, "2027-01-01_000005" },
        { at(2026, 2, 28, 23, 59, 59), 1, "2026-02-28_235959" },
        { at(2028, 2, 29, 12, 7, 9), 1, "2028-02-29_120709" },
        { at(2026, 12, 24, 3, 0, 0), 2, "2026-12-24_030000_2" },
        { at(2026, 12, 24, 3, 0, 0), 17, "2026-12-24_030000_17" },
    };
    for (const auto& row : rows) {
        const std::string name = utf8(datedName(row.time, row.sequence));
        EXPECT_EQ(row.name, name);
        DatedKey key;
        EXPECT_TRUE(parseDatedName(wide(name), &key)) << name << " is not of its own form";
        // A name without a suffix must read back as sequence 1, not 0.
        EXPECT_EQ(row.sequence, key.sequence) << name;
    }
    // Two runs in one second: the second gets a name of its own.
    const std::string out = freshFolder("backups-same-second");
    DWORD error = 0;
    // This makes the folder on disk, so the second call, given the same time, finds the name taken
    // and moves on to sequence 2. Passing the time in means the test need not hit one clock second
    // twice.
    const std::wstring first = makeDatedFolder(wide(out), at(2026, 12, 24, 3, 0, 0), &error);
    const std::wstring second = makeDatedFolder(wide(out), at(2026, 12, 24, 3, 0, 0), &error);
    EXPECT_EQ(out + "\\2026-12-24_030000", utf8(first));
    EXPECT_EQ(out + "\\2026-12-24_030000_2", utf8(second));
}

TEST(DatedFolders, OnlyNamesExactlyOfTheForm)
{
    // Suffixes _2 and _99 pass, but _1, _02 and _100 do not, so a sequence has a single spelling.
    // Dates are held to the calendar: 2000-02-29 passes because 2000 divides by 400, while
    // 2100-02-29 fails. Hour 24, minute 60 and second 60 are out of range.
    const struct {
        const char* name;
        bool dated;
    } rows[] = {
        { "2026-12-24_030000", true },      { "2026-12-24_030000_2", true },
        { "2026-12-24_030000_99", true },   { "2024-02-29_000000", true },
        { "2000-02-29_000000", true },      { "2100-02-29_000000", false },
        { "2200-02-29_120000", false },     { "2026-12-24_03000", false },
        { "2026-12-24_0300000", false },    { "2026-12-24_030000x", false },
        { "2026-12-24_030000_1", false },   { "2026-12-24_030000_02", false },
        { "2026-12-24_030000_100", false }, { "2026-12-24_030000-failed", false },
        { "x2026-12-24_030000", false },    { "2026-12-24 030000", false },
        { "2026_12_24_030000", false },     { "2026-13-01_000000", false },
        { "2026-02-29_000000", false },     { "2026-04-31_000000", false },
        { "2026-12-00_000000", false },     { "2026-12-24_240000", false },
        { "2026-12-24_036000", false },     { "2026-12-24_030060", false },
        { "２026-12-24_030000", false },    { "", false },
    };
    // The row that begins with a full-width 2 reaches the parser as one wide character outside
    // ASCII; a parser that took any Unicode digit would accept it and fail here.
    for (const auto& row : rows)
        EXPECT_EQ(row.dated, parseDatedName(wide(row.name))) << "\"" << row.name << "\"";
}

TEST(DatedFolders, WhichOnesAreRemoved)
{
    // Not in date order: the 20th stands before the 19th, so a decision that trusted the order of
    // its input would fail. The 21st appears twice, told apart by the sequence alone.
    const std::vector<std::wstring> seven = { L"2026-12-18_030000", L"2026-12-20_030000",   L"2026-12-19_030000",
                                              L"2026-12-21_030000", L"2026-12-21_030000_2", L"2026-12-22_030000",
                                              L"2026-12-24_030000" };
    const struct {
        const char* label;
        int keep;
        std::wstring made;
        std::vector<std::wstring> removed;  // newest first
    } rows[] = {
        { "keep 3",
          3,
          L"2026-12-24_030000",
          { L"2026-12-21_030000", L"2026-12-20_030000", L"2026-12-19_030000", L"2026-12-18_030000" } },
        { "keep 1",
          1,
          L"2026-12-24_030000",
          { L"2026-12-22_030000", L"2026-12-21_030000_2", L"2026-12-21_030000", L"2026-12-20_030000",
            L"2026-12-19_030000", L"2026-12-18_030000" } },
        { "keep all of them", 7, L"2026-12-24_030000", {} },
        { "keep more than there are", 30, L"2026-12-24_030000", {} },
        { "the clock went back: the new one stays beside the newest two",
          2,
          L"2026-12-18_030000",
          { L"2026-12-21_030000_2", L"2026-12-21_030000", L"2026-12-20_030000", L"2026-12-19_030000" } },
    };
    // The present is read from a name, an hour after the newest backup, so the outcome does not
    // depend on the day the test runs.
    BackupTime now;
    parseDatedName(L"2026-12-24_040000", nullptr, &now);
    for (const auto& row : rows) {
        // `times`, `pinned` and the decisions run parallel to `seven`: entry i of each speaks of
        // seven[i].
        std::vector<BackupTime> times;
        std::vector<bool> pinned;
        for (const std::wstring& name : seven) {
            // The element is added first and filled through its address at once; the pointer must
            // not be kept, as the next emplace_back may move the storage.
            times.emplace_back();
            parseDatedName(name, nullptr, &times.back());
            // The backup just made is pinned, so it stays whatever its date. In the last row, keep
            // 2 holds the 24th and the 22nd, and the pinned 18th stays as a third, leaving four to
            // remove. In the first row the made one is the newest and fills one of the three
            // places.
            pinned.push_back(name == row.made);
        }
        KeepRules rules;
        rules.last = row.keep;
        const std::vector<KeepDecision> decisions = decideKeeping(times, pinned, rules, now);
        std::vector<std::pair<std::wstring, bool>> sorted;
        for (size_t i = 0; i < seven.size(); ++i)
            sorted.push_back({ seven[i], decisions[i].keep });
        // Reverse iterators sort newest first, as the rows list them. Text order serves because
        // the date part has a fixed width and 2026-12-21_030000_2 sorts after its own prefix. It
        // would not serve for _10 beside _2.
        std::sort(sorted.rbegin(), sorted.rend());
        std::vector<std::wstring> removed;
        for (const auto& s : sorted)
            if (!s.second)
                removed.push_back(s.first);
        EXPECT_EQ(row.removed, removed) << row.label;
    }
}

// Pruning keeps the newest N finished backups and leaves every other thing: names that only
// resemble the form, a file of the form, a link of the form, what a link inside a removed
// folder points to, and the link itself.
TEST(DatedFolders, PruningLeavesEverythingButOldBackups)
{
    const std::string out = freshFolder("backups-prune");
    const std::string outside = freshFolder("backups-prune-outside");
    writeFile(outside + "\\precious.txt", "not a backup");
    // The link's target reads as a finished backup: were the link counted, it would be pruned through.
    writeFile(outside + "\\demo.db", "a copy elsewhere");
    // This comes after both files are written, so the link's target passes for a finished backup
    // of the same database.
    finishAsARun(outside);
    const std::vector<std::string> old = { "2026-01-01_000000", "2026-01-02_000000", "2026-01-03_000000",
                                           "2026-01-03_000000_2", "2026-01-04_000000" };
    for (const std::string& name : old) {
        CreateDirectoryW(wide(out + "\\" + name).c_str(), nullptr);
        writeFile(out + "\\" + name + "\\demo.db", "copy");
    }
    // The oldest backup gets a subfolder holding a read-only file. DeleteFileW refuses such a
    // file, so pruning has to clear the attribute before this folder can go.
    CreateDirectoryW(wide(out + "\\2026-01-01_000000\\inner").c_str(), nullptr);
    writeFile(out + "\\2026-01-01_000000\\inner\\read-only.db", "copy");
    SetFileAttributesW(wide(out + "\\2026-01-01_000000\\inner\\read-only.db").c_str(), FILE_ATTRIBUTE_READONLY);
    // A second loop, run once inner\read-only.db exists: a file missing from the manifest would
    // count as foreign and hold its folder back.
    for (const std::string& name : old)
        finishAsARun(out + "\\" + name);
    const std::vector<std::string> foreign = {
        "2026-01-01_00000",  "2026-01-01_000000x", "2026-01-01_000000_1",
        "2026-13-01_000000", "backup-old",         "2026-01-01_000000-failed"
    };
    for (const std::string& name : foreign)
        CreateDirectoryW(wide(out + "\\" + name).c_str(), nullptr);
    // Dated before all the backups, as is the link below, so either would be among the first to go
    // if it were counted.
    writeFile(out + "\\2025-12-31_000000", "a file of the dated form");
    writeFile(out + "\\summary.txt", "a file");
    ASSERT_TRUE(makeDirectoryLink(out + "\\2025-12-30_000000", outside)) << "no directory link could be made";
    // Made after the manifest was written, so the link is not listed there and pruning must treat
    // it as foreign.
    ASSERT_TRUE(makeDirectoryLink(out + "\\2026-01-02_000000\\to-outside", outside));
    const std::vector<std::string> before = folderNames(out);

    // Five old backups and the new one make six. Keeping 3 holds the new one, 2026-01-04 and
    // 2026-01-03_000000_2; the other three are due for removal, of which 2026-01-02 is held back
    // by its link.
    const ProgramRun r = backup(out, { "--dated", "--keep", "3", "--yes" });
    EXPECT_EQ(0u, r.exitCode) << said(r);
    const std::string made = madeFolder(before, out);
    ASSERT_FALSE(made.empty()) << joined(folderNames(out));
    // The new one and the two newest old ones; the folder with a link its run did not make
    // stays, with the link, and says why.
    std::vector<std::string> kept = backupsIn(out);
    // This must stop the test when the name is absent: the erase below would otherwise be given
    // end(), which is undefined.
    ASSERT_NE(kept.end(), std::find(kept.begin(), kept.end(), "2026-01-02_000000")) << said(r);
    EXPECT_TRUE(contains(r.err, "warning: cannot remove " + out + "\\2026-01-02_000000: " + out +
                                    "\\2026-01-02_000000: not made by the backup: to-outside"))
        << said(r);
    EXPECT_TRUE(exists(out + "\\2026-01-02_000000\\to-outside\\precious.txt")) << "the link was removed";
    // The files the run listed go even though the folder stays for the link's sake.
    EXPECT_FALSE(exists(out + "\\2026-01-02_000000\\demo.db")) << "its run's copy stayed";
    kept.erase(std::find(kept.begin(), kept.end(), "2026-01-02_000000"));
    // Order counts in this comparison. The new folder is expected last, which holds while the
    // machine's clock is past 2026-01-04.
    EXPECT_EQ(joined({ "2026-01-03_000000_2", "2026-01-04_000000", made }), joined(kept));
    for (const std::string& name : foreign)
        EXPECT_TRUE(exists(out + "\\" + name)) << name << " was removed";
    EXPECT_TRUE(exists(out + "\\2025-12-31_000000")) << "the file of the dated form was removed";
    EXPECT_TRUE(exists(out + "\\2025-12-30_000000")) << "the link of the dated form was removed";
    EXPECT_EQ("not a backup", readFile(outside + "\\precious.txt")) << "the link was followed";
    EXPECT_EQ("a copy elsewhere", readFile(outside + "\\demo.db")) << "the link was pruned through";
    EXPECT_TRUE(exists(outside + "\\qantrel-manifest.txt")) << "the link was pruned through";
    // 2026-01-02_000000 is not in this list, because it was emptied of its run's files but not
    // removed.
    for (const char* gone : { "2026-01-01_000000", "2026-01-03_000000" })
        EXPECT_TRUE(contains(r.out, "qantrel backup: removed " + out + "\\" + gone)) << said(r);
    removeLink(out + "\\2026-01-02_000000\\to-outside");
    removeTree(out);
}

// A backup that failed, or whose copy is not valid, removes nothing; its own folder never
// counts among the backups: empty it goes, else it is renamed out of the dated form.
TEST(DatedFolders, NothingRemovedAfterAFailedRun)
{
    const std::string out = freshFolder("backups-failed");
    for (const char* name : { "2026-01-01_000000", "2026-01-02_000000" })
        CreateDirectoryW(wide(out + "\\" + name).c_str(), nullptr);
    const std::vector<std::string> before = folderNames(out);
    const ProgramRun failed = backup(out, { "--dated", "--keep", "1", "--yes" },
                                     { "QANTREL_INSPECT_ERROR=磁盘已满" });
    EXPECT_EQ(1u, failed.exitCode) << said(failed);
    // The history file is the one thing the failed run may leave: no dated folder, and no lock
    // file either. It comes last because its name sorts after the digits.
    EXPECT_EQ(joined(before) + " qantrel-history.csv", joined(folderNames(out))) << said(failed);
    EXPECT_TRUE(contains(failed.out, "removed the failed backup's empty folder")) << said(failed);

    // A copy is in the folder (dropped there while the inspector waits) and it is not valid.
    RunOptions options;
    // Built by hand instead of through backup(), so the password has to be added here. The delay
    // leaves time to drop a file into the folder, and with the inspector's own copies turned off,
    // the demo.db found later can only be the dropped one.
    options.env = { kPassword, "QANTREL_INSPECT_FAIL=DBValidate", "QANTREL_INSPECT_DELAY_MS=600",
                    "QANTREL_INSPECT_QUESTIONS=none", "QANTREL_INSPECT_COPIES=none" };
    // Looks every 5 ms, up to 400 times, so it gives up after about two seconds. It then ends
    // silently, and the search for the -failed folder below reports the miss. It uses `before` and
    // `out` by reference, so both must outlive it.
    std::thread dropper([&] {
        for (int i = 0; i < 400; ++i, Sleep(5)) {
            const std::string made = madeFolder(before, out);
            if (!made.empty()) {
                writeFile(out + "\\" + made + "\\demo.db", "a copy");
                return;
            }
        }
    });
    const ProgramRun invalid = runQantrel(backupInto(out, { "--dated", "--keep", "1", "--verify", "--no" }),
                                          options);
    // Joined before any assertion that could leave the test: destroying a thread that is still
    // joinable ends the whole program.
    dropper.join();
    EXPECT_EQ(1u, invalid.exitCode) << said(invalid);
    const std::vector<std::string> after = folderNames(out);
    EXPECT_EQ(joined(before), joined(backupsIn(out))) << said(invalid);
    // "-failed" is 7 characters. The size test comes first because size() - 7 is unsigned and
    // would wrap round for a shorter name.
    const auto failedFolder = std::find_if(after.begin(), after.end(), [](const std::string& n) {
        return n.size() > 7 && n.compare(n.size() - 7, 7, "-failed") == 0;
    });
    // Must stop the test when nothing is found, since the iterator is dereferenced next.
    ASSERT_NE(after.end(), failedFolder) << joined(after);
    EXPECT_EQ("a copy", readFile(out + "\\" + *failedFolder + "\\demo.db"));
    EXPECT_TRUE(contains(invalid.out, "the failed backup's folder is kept as " + out + "\\" + *failedFolder))
        << said(invalid);
    removeTree(out);
}

// --verify validates the copy just made: the database file in the backup's folder, with the
// backup's user, password and engine.
TEST(DatedFolders, VerifyValidatesTheCopy)
{
    const std::string out = freshFolder("backups-verify");
    const struct {
        const char* label;
        std::vector<std::string> args;
        std::string copy;  // empty: the dated folder made in `out`
    } rows[] = {
        { "into --out", backupInto(out, { "--verify", "--yes", "--engine", "dbeng50 -c 8M" }), out + "\\demo.db" },
        { "into a dated folder", backupInto(out, { "--dated", "--verify", "--yes", "--engine", "dbeng50 -c 8M" }),
          "" },
        { "into the default folder",
          { "backup", "--db-dir", "C:\\DB", "--db-file", "demo.db", "--user", "dba", "--verify", "--yes",
            "--engine", "dbeng50 -c 8M" },
          "C:\\DB\\BACKUP\\demo.db" },
    };
    for (const auto& row : rows) {
        // Taken anew for each row, so that madeFolder finds this row's folder and not one from a
        // row before.
        const std::vector<std::string> before = folderNames(out);
        DeleteFileW(wide(inspectorLog()).c_str());
        RunOptions options;
        // With the expected password at hand, the inspector can log that the two match without
        // writing the password itself; the check below looks for those words.
        options.env = { kPassword, "QANTREL_INSPECT_LOG=" + inspectorLog(), "QANTREL_INSPECT_PASSWORD=Pa55-w0rd" };
        const ProgramRun r = runQantrel(row.args, options);
        EXPECT_EQ(0u, r.exitCode) << row.label << "\n" << said(r);
        const std::string copy = row.copy.empty() ? out + "\\" + madeFolder(before, out) + "\\demo.db" : row.copy;
        const std::string inspected = utf8FromAnsi(readFile(inspectorLog()));
        const size_t validate = inspected.find("DBValidate(ValidateRecord");
        // Stops here when there is no validation: substr would throw for a start of npos.
        ASSERT_NE(std::string::npos, validate) << row.label << ": no validation\n" << inspected;
        // Cuts out the DBValidate call alone, up to its result. The backup request in the same log
        // carries connection details too, and they must not satisfy the checks below.
        const std::string request = inspected.substr(validate, inspected.find("-> returns", validate) - validate);
        // The closing quote after the path matters: it proves that DBF ends with the copy's name
        // and that nothing follows it.
        EXPECT_TRUE(contains(request, "\"UID=dba;PWD=*** (the expected password);DBF=" + copy + "\""))
            << row.label << ": " << request;
        EXPECT_TRUE(contains(request, "\"dbeng50 -c 8M\"")) << row.label << ": " << request;
        EXPECT_TRUE(contains(r.out, "qantrel backup: the copy is valid")) << said(r);
    }
    removeTree(out);
}

// The summary: the same names in the same order, whole after every run, replaced (a new file
// put in its place, never the old one rewritten) and not appended, nothing left beside it.
TEST(DatedFolders, SummaryIsWholeAndReplaced)
{
    const std::string out = freshFolder("backups-summary");
    const std::string summary = out + "\\last-backup.txt";
    // Splits at CR LF. For "a=1\r\nb=2\r\n" it yields two lines and `start` ends at 10, the size
    // of the text; a last line without its CR LF leaves `start` short and fails.
    auto lines = [](const std::string& text) {
        std::vector<std::string> all;
        size_t start = 0;
        for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
            all.push_back(text.substr(start, end - start));
        EXPECT_EQ(start, text.size()) << "a line without CR LF at the end: " << text;
        return all;
    };
    // Puts a space after each name, the last included, which is why `form` below ends in one.
    auto names = [](const std::vector<std::string>& all) {
        std::string text;
        for (const std::string& line : all)
            text += line.substr(0, line.find('=')) + " ";
        return text;
    };
    // The numbered lines checked below follow this order, counted from 0: result is 3, reason 6,
    // folder 7 and last_success 8. A name added in the middle shifts them.
    const std::string form =
        "command started ended result exit code reason folder last_success dry_run good_copies ";

    // The inspector stands in for the tools library, so these runs are dry runs: none is a
    // success, and the last success an earlier summary recorded is carried over by each.
    writeFile(summary, "command=backup\r\nresult=succeeded\r\nlast_success=2026-12-20 02:30:00\r\n");
    const ProgramRun good = backup(out, { "--dated", "--yes", "--summary", summary });
    ASSERT_EQ(0u, good.exitCode) << said(good);
    std::vector<std::string> first = lines(readFile(summary));
    EXPECT_EQ(form, names(first));
    EXPECT_EQ("command=backup", first[0]);
    EXPECT_EQ("result=succeeded", first[3]);
    EXPECT_EQ("exit=0", first[4]);
    EXPECT_EQ("code=0x00000000", first[5]);
    EXPECT_EQ("reason=", first[6]);
    // The run picks the folder's name from the clock, so only the first digit of its year is fixed
    // here.
    EXPECT_TRUE(contains(first[7], "folder=" + out + "\\2")) << first[7];
    // 7 is the length of "folder=", leaving the bare path.
    EXPECT_TRUE(exists(first[7].substr(7))) << first[7];
    EXPECT_EQ(19u + 8u, first[1].size()) << first[1];  // started=2026-12-24 03:00:00
    EXPECT_EQ("last_success=2026-12-20 02:30:00", first[8]) << "a dry run taken for a success";
    // A second name for the first summary's file: a summary replaced whole leaves it as it was.
    ASSERT_TRUE(CreateHardLinkW(wide(out + "\\first-summary.txt").c_str(), wide(summary).c_str(), nullptr))
        << "error " << GetLastError();
    const std::string firstText = readFile(summary);

    // Without --dated the copy would go straight into --out, so no folder is made and the folder
    // line stays empty.
    const ProgramRun bad = backup(out, { "--yes", "--summary", summary },
                                  { "QANTREL_INSPECT_ERROR=数据库正在使用" });
    ASSERT_EQ(1u, bad.exitCode) << said(bad);
    std::vector<std::string> second = lines(readFile(summary));
    EXPECT_EQ(form, names(second)) << "replaced, not appended";
    EXPECT_EQ("result=failed", second[3]);
    EXPECT_EQ("exit=1", second[4]);
    EXPECT_EQ("code=0x20000506", second[5]);
    EXPECT_EQ("reason=数据库正在使用 (0x20000506)", second[6]);
    EXPECT_EQ("folder=", second[7]);
    EXPECT_EQ(first[8], second[8]) << "the last success was not carried over";
    EXPECT_EQ(firstText, readFile(out + "\\first-summary.txt")) << "the summary was rewritten in place";

    // A usage error ends before any tools call: the code line is empty, unlike the 0x00000000 of
    // the good run. The summary is still replaced and still carries the last success.
    const ProgramRun usage = backup(out, { "--keep", "2", "--summary", summary });
    ASSERT_EQ(2u, usage.exitCode) << said(usage);
    std::vector<std::string> third = lines(readFile(summary));
    EXPECT_EQ(form, names(third));
    EXPECT_EQ("exit=2", third[4]);
    EXPECT_EQ("code=", third[5]);
    EXPECT_TRUE(contains(third[6], "the keeping rules need --dated")) << third[6];
    EXPECT_EQ(first[8], third[8]);
    for (const std::string& name : folderNames(out))
        EXPECT_FALSE(contains(name, ".tmp") || contains(name, ".new"))
            << name << ": a file written beside was left";
    removeTree(out);
}
