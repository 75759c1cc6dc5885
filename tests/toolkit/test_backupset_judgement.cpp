// How the backup set judges a folder: whose database it is a backup of, whether its files are
// still the ones its run made (so pruning may take them), and whether they are intact.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "backupset.h"
#include "backupset_fixtures.h"
#include "cli_harness.h"
#include "manifest.h"

namespace {





// The file's last-write time moved by `seconds`.
void shiftLastWrite(const std::string& path, int seconds)
{
    HANDLE file = CreateFileW(wide(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    FILETIME written;
    GetFileTime(file, nullptr, nullptr, &written);
    ULARGE_INTEGER t = { { written.dwLowDateTime, written.dwHighDateTime } };
    t.QuadPart += static_cast<long long>(seconds) * 10000000;
    written.dwLowDateTime = t.LowPart, written.dwHighDateTime = t.HighPart;
    SetFileTime(file, nullptr, nullptr, &written);
    CloseHandle(file);
}

// The file's bytes written over in place (the same file, the same index), from `at` on.
void overwriteInPlace(const std::string& path, long at, const std::string& bytes)
{
    HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    SetFilePointer(file, at, nullptr, FILE_BEGIN);
    DWORD wrote = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr);
    CloseHandle(file);
}

}  // namespace

// A listed file that is no longer the very file its run made keeps the whole backup from
// pruning, whichever one fact gives it away: its identity, its size or its last-write time.
TEST(BackupSetJudgement, PruningLeavesAFileChangedSinceItsRun)
{
    const struct {
        const char* label;
        std::function<void(const std::string& old)> spoil;
    } rows[] = {
        // CopyFile keeps the size and the last-write time: only the identity differs.
        { "a copy with the same size and last-write time in place of the listed file",
          [](const std::string& old) {
              const std::string path = old + "\\demo.db";
              CopyFileW(wide(path).c_str(), wide(path + ".copy").c_str(), FALSE);
              DeleteFileW(wide(path).c_str());
              MoveFileW(wide(path + ".copy").c_str(), wide(path).c_str());
          } },
        // The same file, the same size: only the last-write time tells (a database engine
        // started on the copy writes its pages in place).
        { "the listed file rewritten in place, same size, later last-write time",
          [](const std::string& old) {
              overwriteInPlace(old + "\\demo.db", 0, "THE");
              shiftLastWrite(old + "\\demo.db", 60);
          } },
        // A manifest without last-write times (the first form reads so): only the size tells.
        { "a manifest without times, the listed file grown in place",
          [](const std::string& old) {
              rewriteManifest(old, [](Manifest& m) {
                  for (ListedFile& f : m.files)
                      f.lastWrite = 0;
              });
              overwriteInPlace(old + "\\demo.db", 1000, "appended");
          } },
    };
    for (const auto& row : rows) {
        const std::string out = freshFolder("judgement-changed");
        const std::string old = finishedBackup(out, "2026-01-01_000000");
        row.spoil(old);
        const ProgramRun r = backup(out, { "--keep", "1" });
        EXPECT_EQ(0u, r.exitCode) << row.label << "\n" << said(r);
        for (const char* listed : { "demo.db", "demo.log", "qantrel-manifest.txt" })
            EXPECT_TRUE(exists(old + "\\" + listed)) << row.label << ": " << listed << " went\n" << said(r);
        EXPECT_TRUE(contains(r.err, "demo.db: not the file the backup made")) << row.label << "\n" << said(r);
        removeTree(out);
    }
}

// One database however its path is written: case (beyond ASCII too), slashes, blanks around
// it and a trailing backslash; another folder or another name is another database.
TEST(BackupSetJudgement, OneDatabaseHoweverItsPathIsWritten)
{
    const struct {
        const wchar_t* a;
        const wchar_t* b;
        bool same;
    } rows[] = {
        { L"C:\\DB\\demo.db", L"C:\\DB\\demo.db", true },
        { L"C:\\DB\\demo.db", L"c:\\db\\DEMO.DB", true },
        { L"C:\\Daten\\Ärger.db", L"c:\\daten\\ärger.db", true },
        { L"C:\\ДАННЫЕ\\Склад.db", L"c:\\данные\\склад.db", true },
        { L"C:\\DB\\demo.db", L"C:/DB/demo.db", true },
        { L"C:\\DB\\demo.db", L"  C:\\DB\\demo.db\t", true },
        { L"C:\\DB\\demo.db", L"C:\\DB\\demo.db\\", true },
        { L"C:\\DB\\demo.db", L"C:\\DB2\\demo.db", false },
        { L"C:\\DB\\demo.db", L"C:\\DB\\demo.db2", false },
        { L"C:\\Daten\\Ärger.db", L"C:\\Daten\\Arger.db", false },
        { L"", L"", false },
        { L"  ", L"", false },
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.same, sameDatabase(row.a, row.b)) << "'" << utf8(row.a) << "' and '" << utf8(row.b) << "'";
        EXPECT_EQ(row.same, sameDatabase(row.b, row.a)) << "'" << utf8(row.b) << "' and '" << utf8(row.a) << "'";
    }
}

// A listed file of another size than its manifest says is damaged, grown or shrunk, both for
// check and for the size check of --keep, which then neither counts nor removes it.
TEST(BackupSetJudgement, AnotherSizeIsDamageEitherWay)
{
    const struct {
        const char* label;
        std::string bytes;  // written over demo.db
        const char* detail;
    } rows[] = {
        { "shrunk", "short", "demo.db is 5 bytes, listed 38" },
        { "grown", "the database copy of 2026-01-03_000000 and more", "demo.db is 47 bytes, listed 38" },
    };
    for (const auto& row : rows) {
        const std::string out = freshFolder("judgement-size");
        finishedBackup(out, "2026-01-01_000000");
        finishedBackup(out, "2026-01-02_000000");
        const std::string newest = finishedBackup(out, "2026-01-03_000000");
        writeFile(newest + "\\demo.db", row.bytes);
        const ProgramRun c = runQantrel({ "check", "--out", out });
        EXPECT_EQ(1u, c.exitCode) << row.label << "\n" << said(c);
        EXPECT_TRUE(contains(c.out, "2026-01-03_000000  damaged     " + std::string(row.detail)))
            << row.label << "\n"
            << said(c);
        const ProgramRun r = backup(out, { "--keep", "2" });
        EXPECT_EQ(0u, r.exitCode) << row.label << "\n" << said(r);
        EXPECT_TRUE(contains(r.err, "2026-01-03_000000 is not intact")) << row.label << "\n" << said(r);
        EXPECT_TRUE(exists(newest + "\\qantrel-manifest.txt")) << row.label << ": the damaged one went\n"
                                                               << said(r);
        EXPECT_TRUE(exists(out + "\\2026-01-02_000000\\demo.db")) << row.label << ": the intact one went\n"
                                                                  << said(r);
        removeTree(out);
    }
}

// A manifest that lists its database's copy empty, or lists none, is no backup of it: check
// calls it damaged, and --keep neither counts it nor removes it, inside the count or beyond.
TEST(BackupSetJudgement, AnEmptyOrMissingCopyIsNoBackup)
{
    const struct {
        const char* label;
        std::function<void(const std::string& folder)> spoil;  // before the manifest is written
    } rows[] = {
        { "the copy listed empty", [](const std::string& f) { writeFile(f + "\\demo.db", ""); } },
        { "no copy listed", [](const std::string& f) { DeleteFileW(wide(f + "\\demo.db").c_str()); } },
        { "only a copy of another name",
          [](const std::string&
                 f) { MoveFileW(wide(f + "\\demo.db").c_str(), wide(f + "\\demo.db.old").c_str()); } },
    };
    for (const auto& row : rows) {
        // Hollow ones where the rule keeps (the newest) and beyond it (the oldest).
        const std::string out = freshFolder("judgement-hollow");
        const char* const hollow[] = { "2025-12-31_000000", "2026-01-03_000000" };
        for (const char* name :
             { "2025-12-31_000000", "2026-01-01_000000", "2026-01-02_000000", "2026-01-03_000000" })
            finishedBackup(out, name);
        for (const char* name : hollow) {
            const std::string folder = out + "\\" + name;
            row.spoil(folder);
            rewriteManifest(folder, [&](Manifest& m) {
                std::wstring problem;
                EXPECT_TRUE(listFiles(wide(folder), &m.files, &problem)) << row.label << ": " << utf8(problem);
            });
        }
        const ProgramRun c = runQantrel({ "check", "--out", out });
        EXPECT_EQ(1u, c.exitCode) << row.label << "\n" << said(c);
        // Three: the new backup and the two intact old ones.
        const ProgramRun r = backup(out, { "--keep", "3" });
        EXPECT_EQ(0u, r.exitCode) << row.label << "\n" << said(r);
        for (const char* name : hollow) {
            EXPECT_TRUE(contains(c.out, std::string(name) + "  damaged     no copy of demo.db (or an empty one)"))
                << row.label << "\n"
                << said(c);
            EXPECT_TRUE(contains(r.err, std::string(name) + " is not intact")) << row.label << "\n" << said(r);
            EXPECT_TRUE(exists(out + "\\" + name + "\\qantrel-manifest.txt"))
                << row.label << ": the hollow " << name << " went\n"
                << said(r);
        }
        EXPECT_TRUE(exists(out + "\\2026-01-01_000000\\demo.db")) << row.label << ": an intact one went\n"
                                                                  << said(r);
        removeTree(out);
    }
}

// The room a dated backup needs is judged by the last backup of its own database, never by
// another database's in the same directory, whichever is newer or bigger.
TEST(BackupSetJudgement, RoomJudgedByTheDatabasesOwnLastBackup)
{
    const struct {
        const char* label;
        unsigned long long ours, other;  // the listed size of each one's database copy
        bool otherNewer;
        DWORD exitCode;
    } rows[] = {
        { "ours small, another's newer and bigger than the room", 100, 5000000, true, 0 },
        { "ours bigger than the room, another's newer and small", 5000000, 100, true, 12 },
        { "ours small, another's older and bigger", 100, 5000000, false, 0 },
        { "ours bigger than the room, another's older and small", 5000000, 100, false, 12 },
        { "ours exactly the room", 1000000, 100, false, 0 },
    };
    for (const auto& row : rows) {
        const std::string out = freshFolder("judgement-room");
        const std::string ours = finishedBackup(out, "2026-01-02_000000");
        const std::string other = finishedBackup(out, row.otherNewer ? "2026-01-03_000000" : "2026-01-01_000000");
        // Each lists only its database's copy, of the size the row gives.
        const auto listOnly = [](const wchar_t* database, const wchar_t* copy, unsigned long long size) {
            return [=](Manifest& m) {
                m.database = database;
                m.files = { m.files[0] };
                m.files[0].name = copy;
                m.files[0].size = size;
            };
        };
        rewriteManifest(ours, listOnly(L"C:\\DB\\demo.db", L"demo.db", row.ours));
        MoveFileW(wide(other + "\\demo.db").c_str(), wide(other + "\\stock.db").c_str());
        rewriteManifest(other, listOnly(L"C:\\DB\\stock.db", L"stock.db", row.other));
        const ProgramRun r = backup(out, {}, { "QANTREL_TEST_FREE_BYTES=1000000" });
        EXPECT_EQ(row.exitCode, r.exitCode) << row.label << "\n" << said(r);
        if (row.exitCode == 12) {
            EXPECT_TRUE(contains(r.err, "1000000 bytes free, the copy needs 5000000 (the last backup's size)"))
                << row.label << "\n"
                << said(r);
        }
        removeTree(out);
    }
}

// The backup a run has just made is never removed by its own rules, even when an older one
// sorts after it (a clock set back, a folder dated ahead by mistake).
TEST(BackupSetJudgement, TheRunsOwnBackupStaysWhenAnotherSortsAfterIt)
{
    const struct {
        const char* label;
        std::vector<std::string> rules;
    } rows[] = {
        { "--keep 1", { "--keep", "1" } },
        { "--keep-daily 1", { "--keep-daily", "1" } },
        { "--keep-within 1d", { "--keep-within", "1d" } },
    };
    for (const auto& row : rows) {
        const std::string out = freshFolder("judgement-pinned");
        finishedBackup(out, "2099-01-01_000000");
        const ProgramRun r = backup(out, row.rules);
        EXPECT_EQ(0u, r.exitCode) << row.label << "\n" << said(r);
        std::vector<std::wstring> finished = finishedBackupNames(wide(out));
        std::sort(finished.begin(), finished.end());
        ASSERT_EQ(2u, finished.size()) << row.label << ": " << joined(folderNames(out)) << "\n" << said(r);
        EXPECT_EQ(L"2099-01-01_000000", finished[1]) << row.label;
        removeTree(out);
    }
}

namespace {

// The dated name of the day `daysAgo` before today, at midnight local time.
std::string daysAgoName(int daysAgo)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    now.wHour = now.wMinute = now.wSecond = now.wMilliseconds = 0;
    FILETIME file;
    SystemTimeToFileTime(&now, &file);
    ULARGE_INTEGER t = { { file.dwLowDateTime, file.dwHighDateTime } };
    t.QuadPart -= static_cast<unsigned long long>(daysAgo) * 24 * 3600 * 10000000;
    file.dwLowDateTime = t.LowPart, file.dwHighDateTime = t.HighPart;
    SYSTEMTIME then;
    FileTimeToSystemTime(&file, &then);
    return utf8(datedName(then));
}

// A failed run's folder as qantrel.exe leaves it: renamed -failed, with the list of what it wrote.
std::string failedFolder(const std::string& out, const std::string& name, const std::wstring& database)
{
    const std::string folder = out + "\\" + name + "-failed";
    CreateDirectoryW(wide(folder).c_str(), nullptr);
    writeFile(folder + "\\demo.db", "half a copy");
    Manifest written;
    written.command = written.started = L"backup";
    written.database = database;
    std::wstring problem;
    DWORD error = 0;
    EXPECT_TRUE(listFiles(wide(folder), &written.files, &problem)) << utf8(problem);
    EXPECT_TRUE(writeManifest(wide(folder), written, &error, kFailedListName)) << error;
    return folder;
}

}  // namespace

// --keep-leftovers DAYS takes a leftover of the run's database once its day is DAYS or more
// before today, and never one of another database, however old.
TEST(BackupSetJudgement, LeftoversGoByTheirAgeAndTheirDatabase)
{
    const struct {
        const char* label;
        int daysAgo;
        const char* days;
        const wchar_t* database;
        bool removed;
    } rows[] = {
        { "today's, DAYS 1", 0, "1", L"C:\\DB\\demo.db", false },
        { "yesterday's, DAYS 1", 1, "1", L"C:\\DB\\demo.db", true },
        { "yesterday's, DAYS 2", 1, "2", L"C:\\DB\\demo.db", false },
        { "seven days old, DAYS 7", 7, "7", L"C:\\DB\\demo.db", true },
        { "a year old, of the database written otherwise", 366, "30", L"c:/db/DEMO.DB", true },
        { "a year old, of another database", 366, "30", L"C:\\DB\\stock.db", false },
    };
    for (const auto& row : rows) {
        const std::string out = freshFolder("judgement-leftovers");
        const std::string failed = failedFolder(out, daysAgoName(row.daysAgo), row.database);
        // A removal stopped halfway: the manifest withdrawn, a copy left.
        const std::string halfway = finishedBackup(out, daysAgoName(row.daysAgo) + "_2");
        rewriteManifest(halfway, [&](Manifest& m) { m.database = row.database; });
        MoveFileW(wide(halfway + "\\qantrel-manifest.txt").c_str(),
                  wide(halfway + "\\qantrel-manifest.txt.removing").c_str());
        DeleteFileW(wide(halfway + "\\demo.log").c_str());
        const ProgramRun r = backup(out, { "--keep-leftovers", row.days });
        EXPECT_EQ(0u, r.exitCode) << row.label << "\n" << said(r);
        for (const std::string& folder : { failed, halfway }) {
            EXPECT_EQ(!row.removed, exists(folder)) << row.label << ": " << folder << "\n" << said(r);
            EXPECT_EQ(row.removed, contains(r.out, "removed the leftover " + folder)) << row.label << "\n"
                                                                                      << said(r);
        }
        removeTree(out);
    }
}

// A listed file whose subfolder is gone too is missing, not unreadable: check calls the
// backup damaged, and pruning takes what is left of it.
TEST(BackupSetJudgement, AFileGoneWithItsSubfolderIsMissing)
{
    const std::string out = freshFolder("judgement-subfolder");
    const std::string old = out + "\\2026-01-01_000000";
    CreateDirectoryW(wide(old).c_str(), nullptr);
    CreateDirectoryW(wide(old + "\\logs").c_str(), nullptr);
    writeFile(old + "\\demo.db", "the database copy");
    writeFile(old + "\\logs\\demo.log", "the log copy");
    Manifest manifest;
    manifest.command = manifest.started = manifest.ended = L"backup";
    manifest.database = L"C:\\DB\\demo.db";
    std::wstring problem;
    DWORD error = 0;
    ASSERT_TRUE(listFiles(wide(old), &manifest.files, &problem)) << utf8(problem);
    ASSERT_TRUE(writeManifest(wide(old), manifest, &error)) << error;
    removeTree(old + "\\logs");
    const ProgramRun c = runQantrel({ "check", "--out", out });
    EXPECT_EQ(1u, c.exitCode) << said(c);
    EXPECT_TRUE(contains(c.out, "2026-01-01_000000  damaged     logs\\demo.log missing")) << said(c);
    const ProgramRun r = backup(out, { "--keep", "1" });
    EXPECT_EQ(0u, r.exitCode) << said(r);
    EXPECT_FALSE(exists(old)) << said(r);
    EXPECT_TRUE(contains(r.out, "removed " + old)) << said(r);
    removeTree(out);
}

// A tools library that reports success and leaves no copy of the database, or an empty one,
// or a folder of its name, made no backup: the run fails and the older backups stay.
TEST(BackupSetJudgement, SuccessWithoutACopyFailsTheRun)
{
    const struct {
        const char* label;
        std::vector<std::string> env;
        const char* said;
    } rows[] = {
        { "no copy", { "QANTREL_INSPECT_COPIES=none" }, "holds no copy of demo.db" },
        { "an empty copy", { "QANTREL_INSPECT_COPY_BYTES=0" }, "holds an empty copy of demo.db" },
    };
    for (const auto& row : rows) {
        const std::string out = freshFolder("judgement-no-copy");
        finishedBackup(out, "2026-01-01_000000");
        const ProgramRun r = backup(out, { "--keep", "1" }, row.env);
        EXPECT_EQ(1u, r.exitCode) << row.label << "\n" << said(r);
        EXPECT_TRUE(contains(r.err, row.said)) << row.label << "\n" << said(r);
        EXPECT_TRUE(exists(out + "\\2026-01-01_000000\\demo.db")) << row.label << ": pruned\n" << said(r);
        EXPECT_EQ(1u, finishedIn(out).size()) << row.label << "\n" << said(r);
        removeTree(out);
    }
}

// check --quiet leaves out the good news only: whatever is not well, unreadable too, still
// shows its folder's line and the count.
TEST(BackupSetJudgement, QuietCheckStillCountsWhatIsNotWell)
{
    const struct {
        const char* label;
        std::function<HANDLE(const std::string& folder)> spoil;  // returns a handle to close after
        const char* state;
        DWORD exitCode;
    } rows[] = {
        { "all well", [](const std::string&) { return INVALID_HANDLE_VALUE; }, nullptr, 0 },
        { "a copy another program holds",
          [](const std::string& f) {
              return CreateFileW(wide(f + "\\demo.db").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
          },
          "unreadable", 11 },
        { "a copy cut short",
          [](const std::string& f) {
              writeFile(f + "\\demo.db", "cut");
              return INVALID_HANDLE_VALUE;
          },
          "damaged", 1 },
        { "a manifest gone",
          [](const std::string& f) {
              DeleteFileW(wide(f + "\\qantrel-manifest.txt").c_str());
              return INVALID_HANDLE_VALUE;
          },
          "incomplete", 10 },
    };
    for (const auto& row : rows) {
        const std::string out = freshFolder("judgement-quiet");
        finishedBackup(out, "2026-01-01_000000");
        HANDLE held = row.spoil(finishedBackup(out, "2026-01-02_000000"));
        const ProgramRun r = runQantrel({ "check", "--out", out, "--quiet" });
        if (held != INVALID_HANDLE_VALUE)
            CloseHandle(held);
        EXPECT_EQ(row.exitCode, r.exitCode) << row.label << "\n" << said(r);
        EXPECT_FALSE(contains(r.out, "2026-01-01_000000")) << row.label << ": good news under --quiet\n" << said(r);
        if (row.state) {
            EXPECT_TRUE(contains(r.out, "2026-01-02_000000  " + std::string(row.state))) << row.label << "\n"
                                                                                         << said(r);
            EXPECT_TRUE(contains(r.out, "qantrel check: 1 finished, ")) << row.label << ": no count\n" << said(r);
        } else {
            EXPECT_EQ("", r.out) << row.label;
        }
        removeTree(out);
    }
}

namespace {



}  // namespace

// A run stopped before its manifest is written says its folder is no backup, never that the
// backup is finished.
TEST(BackupSetJudgement, AStopBeforeTheManifestSaysTheFolderIsNoBackup)
{
    const auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernelbase.dll"), "CtrlRoutine")));
    ASSERT_TRUE(routine) << "no CtrlRoutine in kernelbase.dll";
    const struct {
        const char* label;
        const char* env;
    } rows[] = {
        { "stopped during the tools call", "QANTREL_INSPECT_DELAY_MS=5000" },
        { "stopped while the copy is written", "QANTREL_INSPECT_COPY_DELAY_MS=5000" },
    };
    for (const auto& row : rows) {
        const std::string out = freshFolder("judgement-stopped");
        const std::string summary = out + "\\last.txt";
        PROCESS_INFORMATION run = startQantrel(backupInto(out, { "--summary", summary }), inspectorEnv({ row.env }));
        ASSERT_TRUE(run.hProcess) << row.label;
        const std::string folder = folderAppearing(out);
        Sleep(100);
        HANDLE stop = CreateRemoteThread(run.hProcess, nullptr, 0, routine,
                                         reinterpret_cast<void*>(static_cast<uintptr_t>(CTRL_C_EVENT)), 0, nullptr);
        EXPECT_TRUE(stop) << row.label << ": error " << GetLastError();
        if (stop)
            CloseHandle(stop);
        EXPECT_EQ(8u, waitFor(run)) << row.label;
        ASSERT_FALSE(folder.empty()) << row.label;
        const std::string text = readFile(summary);
        EXPECT_TRUE(contains(text, "reason=interrupted (Ctrl+C; " + out + "\\" + folder +
                                       " has no manifest and is never counted as a backup)"))
            << row.label << "\n"
            << text;
        EXPECT_FALSE(contains(text, "is finished")) << row.label << "\n" << text;
        removeTree(out);
    }
}

namespace {

// The failed run's folder in `out`, by its suffix.
std::string failedIn(const std::string& out)
{
    for (const std::string& name : folderNames(out))
        if (name.size() > 7 && name.compare(name.size() - 7, 7, "-failed") == 0)
            return out + "\\" + name;
    return "";
}

}  // namespace

// A failed run lists what it wrote, with its database, so that --keep-leftovers can later
// take exactly that and nothing else.
TEST(BackupSetJudgement, AFailedRunListsWhatItWrote)
{
    const std::string out = freshFolder("judgement-failed-list");
    const ProgramRun r = backup(out, { "--verify" }, { "QANTREL_INSPECT_FAIL=DBValidate" });
    ASSERT_EQ(1u, r.exitCode) << said(r);
    const std::string failed = failedIn(out);
    ASSERT_FALSE(failed.empty()) << joined(folderNames(out)) << "\n" << said(r);
    Manifest list;
    ASSERT_EQ(ManifestRead::whole, readManifest(wide(failed), &list, nullptr, kFailedListName))
        << joined(folderNames(failed));
    EXPECT_EQ(L"C:\\DB\\demo.db", list.database);
    std::vector<std::string> names;
    for (const ListedFile& f : list.files)
        names.push_back(utf8(f.name));
    EXPECT_EQ("demo.db demo.log", joined(names));
    removeTree(out);
}

// The failed run's list holds its command line as the manifest does: with the run's
// password masked wherever it stands.
TEST(BackupSetJudgement, AFailedRunsListNeverHoldsThePassword)
{
    const std::string out = freshFolder("judgement-failed-secret");
    RunOptions options;
    options.env = { "QANTREL_PASSWORD=Zq9SecretPW", "QANTREL_INSPECT_QUESTIONS=none",
                    "QANTREL_INSPECT_FAIL=DBValidate" };
    const ProgramRun r = runQantrel({ "backup", "--db-dir", "C:\\DB", "--db-file", "demo.db", "--user", "dba",
                                      "--engine", "dbeng50.exe -gk Zq9SecretPW", "--out", out, "--dated",
                                      "--verify", "--yes" },
                                    options);
    ASSERT_EQ(1u, r.exitCode) << said(r);
    const std::string failed = failedIn(out);
    ASSERT_FALSE(failed.empty()) << said(r);
    const std::string list = readFile(failed + "\\qantrel-failed-files.txt");
    EXPECT_TRUE(contains(list, "command=")) << list;
    EXPECT_FALSE(contains(list, "Zq9SecretPW")) << list;
    removeTree(out);
}

// A link of a dated name to a backup elsewhere (a Unix link, which Windows programs see as a
// plain folder, as on a Samba share) is no backup of the set: pruning never reaches through
// it, and check does not list it.
TEST(BackupSetJudgement, ALinkOfADatedNameIsNoBackup)
{
    const std::string elsewhere = freshFolder("judgement-link-target");
    const std::string target = finishedBackup(elsewhere, "2026-01-01_000000");
    const std::string out = freshFolder("judgement-link");
    const std::string link = out + "\\2026-01-01_000000";
    ASSERT_TRUE(runUnix(L"Z:\\bin\\ln", "/bin/ln -s " + unixPath(target) + " " + unixPath(link)));
    for (int i = 0; i < 400 && !exists(link); ++i)
        Sleep(5);
    ASSERT_TRUE(exists(link + "\\qantrel-manifest.txt"));
    const ProgramRun c = runQantrel({ "check", "--out", out });
    EXPECT_FALSE(contains(c.out, "2026-01-01_000000")) << said(c);
    const ProgramRun r = backup(out, { "--keep", "1" });
    EXPECT_EQ(0u, r.exitCode) << said(r);
    for (const char* listed : { "demo.db", "demo.log", "qantrel-manifest.txt" })
        EXPECT_TRUE(exists(target + "\\" + listed)) << listed << " went through the link\n" << said(r);
    removeUnixLink(link);
    removeTree(out);
    removeTree(elsewhere);
}
