// A backup set that never loses a good copy: a folder counts only once its run has written
// the manifest; one run at a time in a directory; pruning removes only the files a run made,
// never through a link; check tells finished, incomplete and damaged apart; a stop from
// outside and a summary that cannot be replaced are both recorded.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "backupset.h"
#include "backupset_fixtures.h"
#include "cli_harness.h"
#include "manifest.h"
#include "sha256.h"

namespace {









// A Unix program's handle tells nothing of its end: wait until the name shows, or goes.
bool nameShows(const std::string& path, bool wanted)
{
    for (int i = 0; i < 400 && exists(path) != wanted; ++i)
        Sleep(5);
    return exists(path) == wanted;
}

// Under Wine: a Unix symbolic link, which Windows programs see as the plain file or the
// folder it points to (removeUnixLink, in the harness, removes the link only).
bool makeUnixLink(const std::string& link, const std::string& target)
{
    return runUnix(L"Z:\\bin\\ln", "/bin/ln -s " + unixPath(target) + " " + unixPath(link)) &&
           nameShows(link, true);
}


// Another file in place of `path`: made before the old one goes, so that it cannot take the
// old one's file index.
void replaceFile(const std::string& path, const std::string& bytes)
{
    writeFile(path + ".other", bytes);
    DeleteFileW(wide(path).c_str());
    MoveFileW(wide(path + ".other").c_str(), wide(path).c_str());
}

std::string line(const std::string& text, const std::string& start)
{
    const size_t at = text.find(start);
    return at == std::string::npos ? "" : text.substr(at, text.find_first_of("\r\n", at) - at);
}

}  // namespace

TEST(BackupSet, Sha256OfKnownTexts)
{
    const struct {
        std::string text;
        const char* digest;
    } rows[] = {
        { "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
        { "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        { "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
          "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1" },
        { std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0" },
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.digest, sha256Hex(row.text)) << row.text.size() << " bytes";
        // The same bytes in uneven pieces: the block boundary must not matter.
        Sha256 pieces;
        for (size_t at = 0, step = 1; at < row.text.size(); at += step, step = step % 97 + 13)
            pieces.add(row.text.data() + at, std::min(step, row.text.size() - at));
        EXPECT_EQ(row.digest, pieces.hex()) << row.text.size() << " bytes in pieces";
    }
}

// Only a whole manifest makes a backup: any cut or odd line makes it partial.
TEST(BackupSet, ManifestWholeOrPartial)
{
    Manifest m;
    m.command = L"backup --db-dir C:\\DB";
    m.started = L"2026-12-24 03:00:00";
    m.ended = L"2026-12-24 03:00:07";
    m.database = L"C:\\DB\\数据.db";
    m.verified = true;
    m.files.push_back({ L"数据.db", 1234, sha256Hex("x"), { 0x5a000000, 0x1234567890ULL } });
    m.files.push_back({ L"sub\\demo.log", 0, sha256Hex(""), { 1, 2 } });
    const std::string text = manifestText(m);
    Manifest back;
    ASSERT_EQ(ManifestRead::whole, parseManifest(text, &back)) << text;
    EXPECT_EQ(text, manifestText(back)) << "read back differs";
    EXPECT_TRUE(back.verified);
    ASSERT_EQ(2u, back.files.size());
    EXPECT_TRUE(back.files[0].identity == m.files[0].identity) << std::hex << back.files[0].identity.index;
    const size_t lastLine = text.rfind("files=");
    const struct {
        const char* label;
        std::string text;
    } rows[] = {
        { "cut before its last line", text.substr(0, lastLine) },
        { "cut inside its last line", text.substr(0, text.size() - 3) },
        { "without its first line", text.substr(text.find("\r\n") + 2) },
        { "a count that differs", text.substr(0, lastLine) + "files=3\r\n" },
        { "another form", "form=qantrel-manifest 3" + text.substr(text.find("\r\n")) },
        { "a file line cut", text.substr(0, text.find("\tsub\\")) + "\r\nfiles=2\r\n" },
        { "a short digest", text.substr(0, text.find("file=") + 10) + text.substr(text.find("file=") + 11) },
        { "verified neither yes nor no", [&] {
              std::string t = text;
              t.replace(t.find("verified=yes"), 12, "verified=ja");
              return t;
          }() },
        { "empty", "" },
    };
    for (const auto& row : rows)
        EXPECT_EQ(ManifestRead::partial, parseManifest(row.text, &back)) << row.label << ":\n" << row.text;
    // The first form, without the last-write time, still reads.
    std::string formOne = "form=qantrel-manifest 1" + text.substr(text.find("\r\n"));
    for (size_t at = 0; (at = formOne.find("\t0000000000000000\t", at)) != std::string::npos;)
        formOne.erase(at, 17);
    EXPECT_EQ(ManifestRead::whole, parseManifest(formOne, &back)) << formOne;
}

// A manifest whose names leave its folder, or name one file twice, is never acted on.
TEST(BackupSet, ManifestNamesStayInTheirFolder)
{
    const char* const unsafe[] = { "..\\victim.txt",
                                   "sub\\..\\..\\victim.txt",
                                   "C:\\victim.txt",
                                   "\\victim.txt",
                                   "\\\\server\\share\\x",
                                   "demo.db:stream",
                                   "CON",
                                   "nul.txt",
                                   "COM1.log",
                                   "sub/x",
                                   "sub\\\\x",
                                   ".\\x",
                                   "x.",
                                   "" };
    for (const char* name : unsafe) {
        Manifest m;
        m.command = m.started = m.ended = L"x";
        m.database = L"C:\\DB\\demo.db";
        m.files.push_back({ wide(name), 1, sha256Hex("x"), { 1, 2 } });
        Manifest back;
        EXPECT_NE(ManifestRead::whole, parseManifest(manifestText(m), &back)) << name;
    }
    Manifest twice;
    twice.command = twice.started = twice.ended = L"x";
    twice.files.push_back({ L"demo.db", 1, sha256Hex("x"), { 1, 2 } });
    twice.files.push_back({ L"DEMO.db", 1, sha256Hex("x"), { 1, 3 } });
    Manifest back;
    EXPECT_EQ(ManifestRead::unsafe, parseManifest(manifestText(twice), &back));
    for (const char* name : { "demo.db", "sub\\demo.log", "数据.db", "a b\\c.d" })
        EXPECT_TRUE(staysInFolder(wide(name))) << name;
}

// The inspector writes a copy for each file the backup request asks for, naming the request.
TEST(BackupSet, InspectorWritesTheCopiesAsked)
{
    const std::string out = freshFolder("backupset-copies");
    const ProgramRun r = backup(out, { "--verify" });
    ASSERT_EQ(0u, r.exitCode) << said(r);
    const std::vector<std::string> made = datedIn(out);
    ASSERT_EQ(1u, made.size()) << joined(folderNames(out));
    const std::string folder = out + "\\" + made[0];
    EXPECT_EQ("demo.db demo.log qantrel-manifest.txt", joined(folderNames(folder)));
    EXPECT_TRUE(contains(readFile(folder + "\\demo.db"),
                         "database copy of C:\\DB\\demo.db, made for DBBackup into " + folder))
        << readFile(folder + "\\demo.db");
    EXPECT_TRUE(contains(readFile(folder + "\\demo.log"), "transaction log copy of C:\\DB\\demo.db"));
    const std::string manifest = readFile(folder + "\\qantrel-manifest.txt");
    EXPECT_TRUE(contains(manifest, "\tdemo.db\r\n")) << manifest;
    EXPECT_TRUE(contains(manifest, "\r\nverified=yes\r\n")) << manifest;
    EXPECT_TRUE(contains(manifest, std::to_string(readFile(folder + "\\demo.log").size()) + "\t" +
                                       sha256Hex(readFile(folder + "\\demo.log")) + "\t"))
        << manifest;
    EXPECT_TRUE(contains(r.out, "finished " + folder + " (2 files listed in qantrel-manifest.txt)")) << said(r);
    removeTree(out);
}

// One run at a time in a directory: the second waits for the first, or ends with exit 7.
TEST(BackupSet, OneRunAtATime)
{
    const std::string out = freshFolder("backupset-lock");
    // Two real runs at once: the second makes its folder only once the first has finished.
    ProgramRun first, second;
    std::thread a([&] { first = backup(out, { "--keep", "2" }, { "QANTREL_INSPECT_DELAY_MS=700" }); });
    folderAppearing(out, {});
    second = backup(out, { "--keep", "2", "--lock-wait", "10" }, { "QANTREL_INSPECT_DELAY_MS=100" });
    a.join();
    EXPECT_EQ(0u, first.exitCode) << said(first);
    EXPECT_EQ(0u, second.exitCode) << said(second);
    EXPECT_TRUE(contains(second.out, "waiting up to 10 s for another run in " + out)) << said(second);
    const std::vector<std::string> finished = finishedIn(out);
    ASSERT_EQ(2u, finished.size()) << joined(folderNames(out));
    Manifest older;
    ASSERT_EQ(ManifestRead::whole, readManifest(wide(out + "\\" + finished[0]), &older));
    std::string firstEnded = utf8(older.ended);  // 2026-12-24 03:00:07 beside 2026-12-24_030007
    firstEnded[10] = '_';
    firstEnded.erase(std::remove(firstEnded.begin() + 11, firstEnded.end(), ':'), firstEnded.end());
    EXPECT_GE(finished[1].substr(0, 17), firstEnded) << "the second run made its folder while the first ran";

    // The lock held by someone else: rows of how long the run waits.
    const struct {
        const char* label;
        const char* wait;
        DWORD heldMs;  // 0: all along
        DWORD exitCode;
    } rows[] = {
        { "held a moment, waited for", "5", 300, 0 },
        { "held all along, no wait", "0", 0, 7 },
        { "held all along, waited a second", "1", 0, 7 },
    };
    for (const auto& row : rows) {
        HANDLE lock = CreateFileW(wide(out + "\\qantrel.lock").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_ALWAYS, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, lock) << row.label;
        std::thread release([&] {
            if (row.heldMs) {
                Sleep(row.heldMs);
                CloseHandle(lock);
            }
        });
        const std::vector<std::string> before = datedIn(out);
        const DWORD start = GetTickCount();
        const ProgramRun r = backup(out, { "--lock-wait", row.wait, "--summary", out + "\\last.txt" });
        const DWORD took = GetTickCount() - start;
        release.join();
        if (!row.heldMs)
            CloseHandle(lock);
        EXPECT_EQ(row.exitCode, r.exitCode) << row.label << "\n" << said(r);
        if (row.exitCode == 7) {
            EXPECT_TRUE(contains(r.err, "another run has held " + out + "\\qantrel.lock for " + row.wait + " s"))
                << row.label << "\n"
                << said(r);
            EXPECT_EQ(joined(before), joined(datedIn(out))) << row.label << ": a folder was made";
            EXPECT_TRUE(contains(readFile(out + "\\last.txt"), "result=failed\r\nexit=7\r\n")) << row.label;
            EXPECT_GE(took + 100, std::stoul(row.wait) * 1000) << row.label << ": did not wait";
        }
    }
    removeTree(out);
}

// A run killed while it copies leaves a folder without a manifest: the next run neither
// counts nor removes it, and keeps every finished backup that --keep allows.
TEST(BackupSet, RunKilledMidCopy)
{
    const std::string out = freshFolder("backupset-killed");
    for (const char* old : { "2026-01-01_000000", "2026-01-02_000000", "2026-01-03_000000" })
        finishedBackup(out, old);
    const std::vector<std::string> before = datedIn(out);
    PROCESS_INFORMATION stopped = startQantrel(backupInto(out, {}),
                                               inspectorEnv({ "QANTREL_INSPECT_COPY_DELAY_MS=5000" }));
    ASSERT_TRUE(stopped.hProcess) << "qantrel.exe did not start";
    const std::string killed = folderAppearing(out, before, "demo.db");
    TerminateProcess(stopped.hProcess, 1);
    waitFor(stopped);
    ASSERT_FALSE(killed.empty()) << joined(folderNames(out));
    EXPECT_FALSE(exists(out + "\\" + killed + "\\qantrel-manifest.txt"));

    const ProgramRun next = backup(out, { "--keep", "4" });
    EXPECT_EQ(0u, next.exitCode) << said(next);
    std::vector<std::string> kept = before;
    kept.push_back(killed);
    const std::vector<std::string> now = datedIn(out);
    ASSERT_EQ(5u, now.size()) << joined(now) << "\n" << said(next);
    for (const std::string& name : kept)
        EXPECT_TRUE(std::find(now.begin(), now.end(), name) != now.end()) << name << " was removed\n" << said(next);
    EXPECT_TRUE(exists(out + "\\" + killed + "\\demo.db")) << "the stopped run's copy was touched";
    const ProgramRun checked = check(out);
    EXPECT_EQ(10u, checked.exitCode) << said(checked);
    EXPECT_TRUE(contains(checked.out, killed + "  incomplete  no manifest")) << said(checked);
    removeTree(out);
}

// A failed run whose folder cannot be renamed keeps its dated name, and is still never
// counted: the next good run keeps the finished backups around it.
TEST(BackupSet, FailedFolderThatCannotBeRenamed)
{
    const std::string out = freshFolder("backupset-unrenamed");
    finishedBackup(out, "2026-01-01_000000");
    finishedBackup(out, "2026-01-02_000000");
    const std::vector<std::string> before = datedIn(out);
    std::string blocked;
    std::thread blocker([&] {
        blocked = folderAppearing(out, before);
        if (!blocked.empty())
            writeFile(out + "\\" + blocked + "-failed", "a file where the failed folder would go");
    });
    const ProgramRun failed = backup(out, { "--keep", "2", "--verify" },
                                     { "QANTREL_INSPECT_FAIL=DBValidate", "QANTREL_INSPECT_DELAY_MS=400" });
    blocker.join();
    ASSERT_FALSE(blocked.empty()) << said(failed);
    EXPECT_EQ(1u, failed.exitCode) << said(failed);
    EXPECT_TRUE(contains(failed.err, "cannot rename the failed backup's folder " + out + "\\" + blocked))
        << said(failed);
    EXPECT_TRUE(contains(failed.err, "never counted as a backup")) << said(failed);
    // The failed run itself removed nothing.
    EXPECT_TRUE(exists(out + "\\2026-01-01_000000\\demo.db")) << "a failed run pruned\n" << said(failed);

    const ProgramRun good = backup(out, { "--keep", "2" });
    EXPECT_EQ(0u, good.exitCode) << said(good);
    const std::vector<std::string> finished = finishedIn(out);
    ASSERT_EQ(2u, finished.size()) << joined(folderNames(out));
    EXPECT_EQ("2026-01-02_000000", finished[0]) << "a valid backup was removed in place of the invalid one";
    EXPECT_TRUE(exists(out + "\\" + blocked + "\\demo.db")) << "the failed run's folder was touched";
    EXPECT_FALSE(exists(out + "\\2026-01-01_000000"));
    removeTree(out);
}

// What is in an old backup besides what its run made stays, and what links point to is
// never reached: links beside the listed files, and links in place of them.
TEST(BackupSet, PruningRemovesOnlyWhatTheRunMade)
{
    const std::string outside = freshFolder("backupset-outside");
    writeFile(outside + "\\precious.txt", "not a backup");
    CreateDirectoryW(wide(outside + "\\folder").c_str(), nullptr);
    writeFile(outside + "\\folder\\inside.txt", "not a backup either");
    const struct {
        const char* label;
        const char* name;    // in the old backup's folder
        bool inPlace;        // a listed file removed and this put in its place
        const char* target;  // a link's target below `outside`; null: a plain file
    } rows[] = {
        { "a link to a file outside, beside", "to-file.txt", false, "precious.txt" },
        { "a link to a folder outside, beside", "to-folder", false, "folder" },
        { "a link to a file outside, in place of a listed file", "demo.db", true, "precious.txt" },
        { "a link to a folder outside, in place of a listed file", "demo.db", true, "folder" },
        { "a foreign file beside", "notes.txt", false, nullptr },
        { "another file in place of a listed file", "demo.log", true, nullptr },
        { "a link in place of the manifest, to a copy of it outside", "qantrel-manifest.txt", true,
          "qantrel-manifest.txt" },
    };
    for (const auto& row : rows) {
        const std::string out = freshFolder("backupset-links");
        const std::string old = finishedBackup(out, "2026-01-01_000000");
        const std::string placed = old + "\\" + row.name;
        CopyFileW(wide(old + "\\qantrel-manifest.txt").c_str(), wide(outside + "\\qantrel-manifest.txt").c_str(),
                  FALSE);
        if (row.inPlace && row.target)
            DeleteFileW(wide(placed).c_str());
        if (row.target)
            ASSERT_TRUE(makeUnixLink(placed, outside + "\\" + row.target)) << row.label;
        else
            replaceFile(placed, "someone else's");
        const ProgramRun r = backup(out, { "--keep", "1" });
        EXPECT_EQ(0u, r.exitCode) << row.label << "\n" << said(r);
        EXPECT_EQ("not a backup", readFile(outside + "\\precious.txt")) << row.label << "\n" << said(r);
        EXPECT_EQ("not a backup either", readFile(outside + "\\folder\\inside.txt")) << row.label << "\n"
                                                                                     << said(r);
        EXPECT_TRUE(exists(outside + "\\qantrel-manifest.txt")) << row.label << ": the copy outside went\n"
                                                                << said(r);
        EXPECT_TRUE(exists(placed)) << row.label << ": removed\n" << said(r);
        // A link in place of the manifest makes no backup at all: never counted, never touched.
        const bool manifestLink = std::string(row.name) == "qantrel-manifest.txt";
        if (!manifestLink) {
            EXPECT_TRUE(contains(r.err, "warning: cannot remove " + old + ": ")) << row.label << "\n" << said(r);
            EXPECT_TRUE(contains(r.err, row.name)) << row.label << ": the warning does not name it\n" << said(r);
        }
        // A listed name that is not the run's file, or a manifest that is not the one read:
        // the backup stays whole, still a backup to check.
        for (const char* listed : { "demo.db", "demo.log", "qantrel-manifest.txt" }) {
            if (row.inPlace) {
                EXPECT_TRUE(exists(old + "\\" + listed)) << row.label << ": " << listed << " went\n" << said(r);
            } else {
                EXPECT_FALSE(exists(old + "\\" + listed)) << row.label << ": " << listed << " stayed\n" << said(r);
            }
        }
        const size_t finished = row.inPlace && !manifestLink ? 2 : 1;
        EXPECT_EQ(finished, finishedIn(out).size()) << row.label;
        if (row.target)
            removeUnixLink(placed);
        removeTree(out);
    }
    removeTree(outside);
}

// An old backup copied back from elsewhere (another disk, a restore from tape): its files
// are not the ones the run made, so pruning leaves it whole, says why, and check still
// finds it a complete backup.
TEST(BackupSet, PruningLeavesACopiedBackupWhole)
{
    const std::string out = freshFolder("backupset-copied");
    const std::string old = finishedBackup(out, "2026-01-01_000000");
    for (const char* listed : { "demo.db", "demo.log" })
        replaceFile(old + "\\" + listed, readFile(old + "\\" + listed));
    const ProgramRun r = backup(out, { "--keep", "1" });
    EXPECT_EQ(0u, r.exitCode) << said(r);
    EXPECT_TRUE(contains(r.err, "a copy or a restore of it") &&
                contains(r.err, "nothing of the backup was removed"))
        << said(r);
    for (const char* listed : { "demo.db", "demo.log", "qantrel-manifest.txt" })
        EXPECT_TRUE(exists(old + "\\" + listed)) << listed << " went\n" << said(r);
    const ProgramRun c = runQantrel({ "check", "--out", out });
    EXPECT_TRUE(contains(c.out, "2026-01-01_000000  complete")) << said(c);
    removeTree(out);
}

// Two listed files that another program holds: the backup stays whole, the warning gives the
// first one's reason and names the other.
TEST(BackupSet, RemovalReportsTheFirstFailure)
{
    const std::string out = freshFolder("backupset-first-failure");
    const std::string old = finishedBackup(out, "2026-01-01_000000");
    // demo.db (listed first) held open by a reader that lets nobody delete it ...
    HANDLE held = CreateFileW(wide(old + "\\demo.db").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    // ... and demo.log (listed next) held so too.
    HANDLE heldToo = CreateFileW(wide(old + "\\demo.log").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, heldToo);
    const ProgramRun r = backup(out, { "--keep", "1" });
    CloseHandle(held);
    CloseHandle(heldToo);
    EXPECT_EQ(0u, r.exitCode) << said(r);
    EXPECT_TRUE(contains(r.err, "warning: cannot remove " + old + ": " + old +
                                    "\\demo.db: cannot open it (error 32); nothing of the backup was removed\r\n"))
        << said(r);
    EXPECT_TRUE(contains(r.err, "left in place: " + old + "\\demo.log: cannot open it (error 32)")) << said(r);
    // Nothing of it went: check still finds a whole backup, which the next run may remove.
    const ProgramRun c = runQantrel({ "check", "--out", out });
    EXPECT_TRUE(contains(c.out, "2026-01-01_000000  complete")) << said(c);
    removeTree(out);
}

// check: one line for each dated folder, and an exit code for a monitor.
TEST(BackupSet, CheckTellsEachFolder)
{
    const std::string out = freshFolder("backupset-check");
    const struct {
        const char* name;
        const char* state;
        const char* detail;
        void (*spoil)(const std::string& folder);
    } rows[] = {
        { "2026-01-01_000000", "complete  ", "2 files", [](const std::string&) {} },
        { "2026-01-02_000000", "verified  ", "2 files", [](const std::string&) {} },
        { "2026-01-03_000000", "incomplete", "no manifest: the run failed, was stopped, or is still running",
          [](const std::string& f) { DeleteFileW(wide(f + "\\qantrel-manifest.txt").c_str()); } },
        { "2026-01-04_000000", "incomplete", "the manifest is partial or unreadable",
          [](const std::string& f) {
              const std::string text = readFile(f + "\\qantrel-manifest.txt");
              writeFile(f + "\\qantrel-manifest.txt", text.substr(0, text.size() / 2));
          } },
        { "2026-01-05_000000", "damaged   ", "demo.db is 10 bytes, listed 38",
          [](const std::string& f) { writeFile(f + "\\demo.db", readFile(f + "\\demo.db").substr(0, 10)); } },
        { "2026-01-06_000000", "damaged   ", "demo.log changed (its SHA-256 differs)",
          [](const std::string& f) {
              std::string text = readFile(f + "\\demo.log");
              text[3] ^= 0x20;
              writeFile(f + "\\demo.log", text);
          } },
        { "2026-01-07_000000", "damaged   ", "demo.db missing",
          [](const std::string& f) { DeleteFileW(wide(f + "\\demo.db").c_str()); } },
        { "2026-01-08_000000", "complete  ", "2 files; not listed: notes.txt",
          [](const std::string& f) { writeFile(f + "\\notes.txt", "an operator's note"); } },
        { "2026-01-09_000000", "left over ", "its removal by --keep stopped halfway; left over: demo.log",
          [](const std::string& f) {
              MoveFileW(wide(f + "\\qantrel-manifest.txt").c_str(), wide(f + "\\qantrel-manifest.txt.removing").c_str());
              DeleteFileW(wide(f + "\\demo.db").c_str());
          } },
    };
    for (const auto& row : rows) {
        const std::string folder = finishedBackup(out, row.name, std::string(row.state) == "verified  ");
        row.spoil(folder);
    }
    const ProgramRun all = check(out);
    EXPECT_EQ(1u, all.exitCode) << said(all);
    for (const auto& row : rows)
        EXPECT_EQ("  " + std::string(row.name) + "  " + row.state + "  " + row.detail,
                  line(all.out, "  " + std::string(row.name)))
            << said(all);
    EXPECT_TRUE(
        contains(all.out, "qantrel check: 3 finished, 2 incomplete, 3 damaged, 0 failed, 1 left over in " + out))
        << said(all);
    EXPECT_TRUE(contains(all.err, "qantrel check: 3 damaged")) << said(all);
    const ProgramRun quiet = check(out, { "--quiet" });
    EXPECT_EQ(1u, quiet.exitCode) << said(quiet);
    EXPECT_FALSE(contains(quiet.out, "2026-01-01_000000")) << said(quiet);
    EXPECT_TRUE(contains(quiet.out, "2026-01-05_000000  damaged")) << said(quiet);
    EXPECT_TRUE(contains(quiet.out, "3 finished, 2 incomplete, 3 damaged"))
        << "the count of a report with problems\n"
        << said(quiet);

    // The exit code names the worst: removing the damaged, then the incomplete.
    const struct {
        std::vector<const char*> removed;
        DWORD exitCode;
    } steps[] = {
        { { "2026-01-05_000000", "2026-01-06_000000", "2026-01-07_000000" }, 10 },
        { { "2026-01-03_000000", "2026-01-04_000000", "2026-01-09_000000" }, 0 },
    };
    for (const auto& step : steps) {
        for (const char* name : step.removed)
            removeTree(out + "\\" + name);
        const ProgramRun r = check(out);
        EXPECT_EQ(step.exitCode, r.exitCode) << said(r);
    }
    const ProgramRun missing = check(out + "\\nowhere");
    EXPECT_EQ(1u, missing.exitCode) << said(missing);
    // A directory without a single finished backup is no good news for a monitor.
    const std::string none = freshFolder("backupset-check-none");
    const ProgramRun empty = check(none);
    EXPECT_EQ(1u, empty.exitCode) << said(empty);
    EXPECT_TRUE(contains(empty.err, "no finished backup in " + none)) << said(empty);
    CreateDirectoryW(wide(none + "\\2026-01-01_000000").c_str(), nullptr);
    const ProgramRun onlyLeftovers = check(none);
    EXPECT_EQ(1u, onlyLeftovers.exitCode) << said(onlyLeftovers);
    removeTree(none);
    removeTree(out);
}

// The summary is replaced whole or the run says it was not: a reader holding it is waited
// for, an operator's file beside it is never touched, four writers at once all land.
TEST(BackupSet, SummaryReplacedWholeAlways)
{
    const std::string out = freshFolder("backupset-summary");
    const std::string summary = out + "\\last.txt";
    const std::string log = out + "\\qantrel.log";
    auto version = [&](const std::vector<std::string>& env = {}) {
        RunOptions options;
        options.env = env;
        return runQantrel({ "version", "--summary", summary, "--log", log }, options);
    };
    writeFile(summary + ".new", "an operator's own file");
    ASSERT_EQ(0u, version().exitCode);

    // A reader that lets others read only: a short hold is waited for, a long one is not.
    const struct {
        const char* label;
        DWORD heldMs;
        DWORD exitCode;  // the version 0 fails the run: 1, or 9 when that is not recorded
    } rows[] = {
        { "held 300 ms", 300, 1 },
        { "held 1.5 s", 1500, 9 },
    };
    for (const auto& row : rows) {
        const std::string before = readFile(summary);
        HANDLE reader = CreateFileW(wide(summary).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                    nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, reader);
        std::thread release([&] {
            Sleep(row.heldMs);
            CloseHandle(reader);
        });
        DeleteFileW(wide(log).c_str());
        const ProgramRun r = version({ "QANTREL_INSPECT_VERSION=0" });
        release.join();
        EXPECT_EQ(row.exitCode, r.exitCode) << row.label << "\n" << said(r);
        const std::string after = readFile(summary);
        const std::string logged = readFile(log);
        if (row.exitCode == 1) {
            EXPECT_NE(before, after) << row.label << ": not replaced";
            continue;
        }
        EXPECT_EQ(before, after) << row.label;
        EXPECT_TRUE(contains(r.err, "the summary " + summary + " could not be replaced: ")) << row.label << said(r);
        EXPECT_TRUE(contains(r.err, "the run's outcome (exit 1) is not recorded there")) << said(r);
        const size_t told = logged.find("\tfailed\tthe summary ");
        EXPECT_NE(std::string::npos, told) << logged;
        EXPECT_LT(told, logged.find("\texit\t9\r\n")) << "not said before the exit line:\n" << logged;
    }

    // Four at once, each with a temporary name of its own.
    std::vector<ProgramRun> runs(4);
    std::vector<std::thread> writers;
    for (ProgramRun& r : runs)
        writers.emplace_back([&] { r = version(); });
    for (std::thread& w : writers)
        w.join();
    for (const ProgramRun& r : runs)
        EXPECT_EQ(0u, r.exitCode) << said(r);
    EXPECT_TRUE(contains(readFile(summary), "result=succeeded\r\n")) << readFile(summary);
    EXPECT_EQ("an operator's own file", readFile(summary + ".new"));
    EXPECT_EQ("last.txt last.txt.new qantrel.log", joined(folderNames(out))) << "something was left beside";
    removeTree(out);
}

// A failed run carries the last success over; a success puts its own end.
TEST(BackupSet, SummaryCarriesTheLastSuccess)
{
    const std::string out = freshFolder("backupset-last-success");
    const std::string summary = out + "\\last.txt";
    auto version = [&](const std::vector<std::string>& env) {
        RunOptions options;
        options.env = env;
        return runQantrel({ "version", "--summary", summary }, options);
    };
    writeFile(summary, "command=version\r\nended=2026-01-01 00:00:00\r\nresult=succeeded\r\n");  // the form before
    const struct {
        const char* label;
        std::vector<std::string> env;
        DWORD exitCode;
        bool ownEnd;  // last_success is this run's end; else what the summary before held
    } rows[] = {
        { "a failure after a summary of the form before", { "QANTREL_INSPECT_VERSION=0" }, 1, false },
        { "a success", {}, 0, true },
        { "a failure carries the success over", { "QANTREL_INSPECT_VERSION=0" }, 1, false },
        { "and again", { "QANTREL_INSPECT_VERSION=0" }, 1, false },
    };
    std::string lastSuccess = "last_success=2026-01-01 00:00:00";
    for (const auto& row : rows) {
        const ProgramRun r = version(row.env);
        EXPECT_EQ(row.exitCode, r.exitCode) << row.label << "\n" << said(r);
        const std::string text = readFile(summary);
        if (row.ownEnd)
            lastSuccess = "last_success=" + line(text, "ended=").substr(6);
        EXPECT_EQ(lastSuccess, line(text, "last_success=")) << row.label << "\n" << text;
    }
    removeTree(out);
}

// Every option with a value is taken once: a second is refused before anything is done.
TEST(BackupSet, OptionsGivenTwiceAreRefused)
{
    const std::string out = freshFolder("backupset-twice");
    const struct {
        const char* name;
        std::vector<std::string> args;
    } rows[] = {
        { "keep", { "--keep", "5", "--keep", "1" } },
        { "keep", { "--keep=5", "--keep=1" } },
        { "log", { "--log", out + "\\a.log", "--log", out + "\\b.log" } },
        { "summary", { "--summary", out + "\\a.txt", "--summary", out + "\\b.txt" } },
        { "lock-wait", { "--lock-wait", "1", "--lock-wait=2" } },
        { "password-file", { "--password-file", out + "\\p", "--password-file", out + "\\q" } },
    };
    for (const auto& row : rows) {
        const ProgramRun r = backup(out, row.args);
        EXPECT_EQ(2u, r.exitCode) << row.name << "\n" << said(r);
        EXPECT_TRUE(contains(r.err, "option '--" + std::string(row.name) + "' given twice\r\n")) << said(r);
        EXPECT_EQ(1u, std::count(r.err.begin(), r.err.end(), '\n') - 1) << "one message, then the hint\n"
                                                                        << said(r);
        EXPECT_TRUE(datedIn(out).empty()) << row.name << ": a backup was made";
    }
    removeTree(out);
}

// A stop from outside, delivered as the console delivers it: the system's control routine
// run on a thread of the process. The run records it and ends with exit 8; its folder has
// no manifest and counts for nothing.
TEST(BackupSet, StopFromOutsideIsRecorded)
{
    const auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernelbase.dll"), "CtrlRoutine")));
    ASSERT_TRUE(routine) << "no CtrlRoutine in kernelbase.dll";
    const struct {
        const char* label;
        DWORD event;
        const char* words;
    } rows[] = {
        { "Ctrl+C", CTRL_C_EVENT, "Ctrl+C" },
        { "Ctrl+Break", CTRL_BREAK_EVENT, "Ctrl+Break" },
        { "the console closed", CTRL_CLOSE_EVENT, "the console closed" },
        { "logoff", CTRL_LOGOFF_EVENT, "logoff" },
        { "shutdown", CTRL_SHUTDOWN_EVENT, "shutdown" },
    };
    for (const auto& row : rows) {
        const std::string out = freshFolder("backupset-stopped");
        const std::string summary = out + "\\last.txt", log = out + "\\qantrel.log";
        PROCESS_INFORMATION run = startQantrel(backupInto(out, { "--summary", summary, "--log", log }),
                                               inspectorEnv({ "QANTREL_INSPECT_DELAY_MS=5000" }));
        ASSERT_TRUE(run.hProcess) << row.label;
        const std::string folder = folderAppearing(out, {});
        Sleep(100);
        HANDLE stop = CreateRemoteThread(run.hProcess, nullptr, 0, routine,
                                         reinterpret_cast<void*>(static_cast<uintptr_t>(row.event)), 0, nullptr);
        EXPECT_TRUE(stop) << row.label << ": error " << GetLastError();
        if (stop)
            CloseHandle(stop);
        const DWORD start = GetTickCount();
        const DWORD code = waitFor(run);
        EXPECT_EQ(8u, code) << row.label;
        EXPECT_LT(GetTickCount() - start, 3000u) << row.label << ": the tools call was waited for";
        const std::string text = readFile(summary);
        EXPECT_TRUE(contains(text, "result=interrupted\r\nexit=8\r\n")) << row.label << "\n" << text;
        EXPECT_TRUE(contains(text, "reason=interrupted (" + std::string(row.words))) << row.label << "\n" << text;
        const std::string logged = readFile(log);
        const size_t interrupted = logged.find("\tqantrel.exe\tinterrupted\t" + std::string(row.words));
        EXPECT_NE(std::string::npos, interrupted) << row.label << "\n" << logged;
        EXPECT_LT(interrupted, logged.find("\tqantrel.exe\texit\t8\r\n")) << row.label << "\n" << logged;
        ASSERT_FALSE(folder.empty()) << row.label;
        EXPECT_FALSE(exists(out + "\\" + folder + "\\qantrel-manifest.txt")) << row.label;
        EXPECT_EQ(0u, finishedIn(out).size()) << row.label;
        removeTree(out);
    }
}

// A stop after the manifest is written stops only the removal of old backups: the backup made
// counts, and the stop is named as the removal's (its last success: Records.CarryOverRule).
TEST(BackupSet, StopDuringTheRemovalKeepsTheBackupMade)
{
    const auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernelbase.dll"), "CtrlRoutine")));
    ASSERT_TRUE(routine);
    const std::string out = freshFolder("backupset-stopped-removing");
    const std::string summary = out + "\\last.txt";
    SYSTEMTIME day = {};
    day.wYear = 2025, day.wMonth = 1, day.wDay = 1;
    for (int i = 0; i < 300; ++i, day.wSecond = static_cast<WORD>(i % 60), day.wMinute = static_cast<WORD>(i / 60))
        finishedBackup(out, utf8(datedName(day)));
    const std::vector<std::string> before = datedIn(out);
    PROCESS_INFORMATION run = startQantrel(backupInto(out, { "--summary", summary, "--keep", "1" }),
                                           inspectorEnv({}));
    ASSERT_TRUE(run.hProcess);
    const std::string made = folderAppearing(out, before, "qantrel-manifest.txt");
    HANDLE stop = CreateRemoteThread(run.hProcess, nullptr, 0, routine,
                                     reinterpret_cast<void*>(static_cast<uintptr_t>(CTRL_C_EVENT)), 0, nullptr);
    if (stop)
        CloseHandle(stop);
    const DWORD code = waitFor(run);
    ASSERT_FALSE(made.empty());
    const std::string text = readFile(summary);
    EXPECT_EQ(8u, code) << text;
    EXPECT_TRUE(contains(text, "only the removal of old backups was stopped")) << text;
    EXPECT_GT(datedIn(out).size(), 1u) << "the removal was not stopped: a test too slow to stop it";
    const std::vector<std::string> finished = finishedIn(out);
    EXPECT_NE(finished.end(), std::find(finished.begin(), finished.end(), made)) << made;
    removeTree(out);
}

namespace {



}  // namespace

// The ways a removal could reach past what its run made: each leaves its target intact.
TEST(BackupSet, PruningNeverReachesPastTheRunsFiles)
{
    const std::string outside = freshFolder("backupset-reach-outside");
    const struct {
        const char* label;
        // What is done to the old backup's folder; returns the path that must survive, with its bytes.
        std::function<std::pair<std::string, std::string>(const std::string& out, const std::string& old)> spoil;
    } rows[] = {
        { "the listed file moved away, a link left in its place",
          [&](const std::string&, const std::string& old) {
              const std::string moved = outside + "\\moved.db";
              MoveFileW(wide(old + "\\demo.db").c_str(), wide(moved).c_str());
              EXPECT_TRUE(makeUnixLink(old + "\\demo.db", moved));
              return std::make_pair(moved, readFile(moved));
          } },
        { "the listed file deleted and a new one written under its name",
          [&](const std::string&, const std::string& old) {
              DeleteFileW(wide(old + "\\demo.db").c_str());
              writeFile(old + "\\demo.db", "a new file, perhaps on the old one's index");
              return std::make_pair(old + "\\demo.db", std::string("a new file, perhaps on the old one's index"));
          } },
        { "a manifest line naming ..\\victim.txt with the victim's identity",
          [&](const std::string& out, const std::string& old) {
              const std::string victim = out + "\\..\\victim.txt";
              writeFile(victim, "beside the output folder");
              rewriteManifest(old, [&](Manifest& m) { m.files.push_back(listedAs(victim, L"..\\victim.txt")); });
              return std::make_pair(victim, std::string("beside the output folder"));
          } },
    };
    for (const auto& row : rows) {
        const std::string out = freshFolder("backupset-reach");
        const std::string old = finishedBackup(out, "2026-01-01_000000");
        const auto survivor = row.spoil(out, old);
        const ProgramRun r = backup(out, { "--keep", "1" });
        EXPECT_EQ(0u, r.exitCode) << row.label << "\n" << said(r);
        EXPECT_EQ(survivor.second, readFile(survivor.first)) << row.label << ": reached\n" << said(r);
        EXPECT_TRUE(exists(old + "\\demo.log")) << row.label << ": the backup was taken apart\n" << said(r);
        removeUnixLink(old + "\\demo.db");
        removeTree(out);
        DeleteFileW(wide(out + "\\..\\victim.txt").c_str());
    }
    removeTree(outside);
}

// A link in a folder is never listed into a manifest: the run fails instead of listing its target.
TEST(BackupSet, ListingRefusesLinksAndWhatItCannotRead)
{
    const std::string outside = freshFolder("backupset-list-outside");
    writeFile(outside + "\\foreign.db", "someone else's");
    const struct {
        const char* label;
        std::function<HANDLE(const std::string& folder)> spoil;  // returns a handle to close after
        const char* problem;
    } rows[] = {
        { "a Unix link to a file elsewhere",
          [&](const std::string& folder) {
              EXPECT_TRUE(makeUnixLink(folder + "\\extra.db", outside + "\\foreign.db"));
              return INVALID_HANDLE_VALUE;
          },
          "extra.db is a link" },
        { "a file held open with no sharing",
          [&](const std::string& folder) {
              return CreateFileW(wide(folder + "\\demo.log").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                                 nullptr);
          },
          "cannot read " },
    };
    for (const auto& row : rows) {
        const std::string folder = freshFolder("backupset-list");
        writeFile(folder + "\\demo.db", "copy");
        writeFile(folder + "\\demo.log", "log");
        HANDLE held = row.spoil(folder);
        std::vector<ListedFile> files;
        std::wstring problem;
        EXPECT_FALSE(listFiles(wide(folder), &files, &problem)) << row.label;
        EXPECT_TRUE(contains(utf8(problem), row.problem)) << row.label << ": " << utf8(problem);
        if (held != INVALID_HANDLE_VALUE)
            CloseHandle(held);
        removeUnixLink(folder + "\\extra.db");
        removeTree(folder);
    }
    EXPECT_EQ("someone else's", readFile(outside + "\\foreign.db"));
    removeTree(outside);
    // What Windows marks a link (a symbolic link, a junction, a mount point), and nothing else.
    EXPECT_TRUE(isLinkAttribute(FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_FALSE(isLinkAttribute(FILE_ATTRIBUTE_SPARSE_FILE | FILE_ATTRIBUTE_DIRECTORY));
}

// A backup that holds no copy of its database is no backup: the run fails, and a manifest
// without that copy never counts, so the older backups stay.
TEST(BackupSet, ABackupHoldsItsDatabase)
{
    const std::string out = freshFolder("backupset-holds");
    finishedBackup(out, "2026-01-01_000000");
    const ProgramRun none = backup(out, { "--keep", "1" }, { "QANTREL_INSPECT_COPIES=none" });
    EXPECT_EQ(1u, none.exitCode) << said(none);
    EXPECT_TRUE(contains(none.err, "holds no copy of demo.db")) << said(none);
    EXPECT_TRUE(exists(out + "\\2026-01-01_000000\\demo.db")) << said(none);

    // An old backup whose manifest lists no copy of the database never counts towards --keep.
    const std::string hollow = finishedBackup(out, "2026-01-02_000000");
    DeleteFileW(wide(hollow + "\\demo.db").c_str());
    rewriteManifest(hollow, [](Manifest& m) { m.files.erase(m.files.begin()); });
    const ProgramRun good = backup(out, { "--keep", "2" });
    EXPECT_EQ(0u, good.exitCode) << said(good);
    EXPECT_TRUE(exists(out + "\\2026-01-01_000000\\demo.db")) << "the intact backup went\n" << said(good);
    EXPECT_TRUE(contains(good.err, "2026-01-02_000000 is not intact")) << said(good);
    const ProgramRun c = check(out);
    EXPECT_TRUE(contains(c.out, "2026-01-02_000000  damaged     no copy of demo.db")) << said(c);
    removeTree(out);
}

// Two databases in one backup directory: each keeps its own newest N, nothing of the other goes.
TEST(BackupSet, EachDatabaseItsOwnSet)
{
    const std::string out = freshFolder("backupset-two");
    finishedBackup(out, "2026-01-01_000000", false, L"C:\\DB\\stock.db");
    finishedBackup(out, "2026-01-02_000000", false, L"c:/db/DEMO.db");  // the same database, written otherwise
    finishedBackup(out, "2026-01-03_000000", false, L"C:\\DB\\stock.db");
    finishedBackup(out, "2026-01-04_000000", false, L"C:\\DB2\\demo.db");  // the same name in another folder
    finishedBackup(out, "2026-01-05_000000", false, L"C:\\DB\\demo.db\\");
    const ProgramRun r = backup(out, { "--keep", "2" });
    EXPECT_EQ(0u, r.exitCode) << said(r);
    EXPECT_FALSE(exists(out + "\\2026-01-02_000000")) << said(r);
    for (const char* stays : { "2026-01-01_000000", "2026-01-03_000000", "2026-01-04_000000", "2026-01-05_000000" })
        EXPECT_TRUE(exists(out + "\\" + stays + "\\qantrel-manifest.txt")) << stays << "\n" << said(r);
    EXPECT_TRUE(contains(r.out, "left alone 3 backups of other databases")) << said(r);
    const ProgramRun c = check(out);
    const size_t stock = c.out.find("C:\\DB\\stock.db\r\n"), first = c.out.find("2026-01-01_000000"),
                 third = c.out.find("2026-01-03_000000"), fourth = c.out.find("2026-01-04_000000");
    EXPECT_TRUE(stock != std::string::npos && stock < first && first < third && third < fourth) << said(c);
    removeTree(out);
}

// A backup that is not intact never counts towards a rule and is never removed by one.
TEST(BackupSet, OnlyIntactCopiesCount)
{
    const struct {
        const char* label;
        std::vector<std::string> more;
        std::function<HANDLE(const std::string& newest)> spoil;
        const char* warning;
    } rows[] = {
        { "the newest old copy truncated", {},
          [](const std::string& f) {
              writeFile(f + "\\demo.db", "x");
              return INVALID_HANDLE_VALUE;
          },
          "demo.db is 1 bytes" },
        { "one byte changed, with --keep-check full", { "--keep-check", "full" },
          [](const std::string& f) {
              std::string bytes = readFile(f + "\\demo.db");
              bytes[0] ^= 1;
              writeFile(f + "\\demo.db", bytes);
              return INVALID_HANDLE_VALUE;
          },
          "changed (its SHA-256 differs)" },
        { "a copy held by another program", { "--keep-check", "full" },
          [](const std::string& f) {
              return CreateFileW(wide(f + "\\demo.db").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
          },
          "cannot read (error 32)" },
    };
    for (const auto& row : rows) {
        const std::string out = freshFolder("backupset-intact");
        finishedBackup(out, "2026-01-01_000000");
        finishedBackup(out, "2026-01-02_000000");
        const std::string newest = finishedBackup(out, "2026-01-03_000000");
        HANDLE held = row.spoil(newest);
        std::vector<std::string> more = { "--keep", "2", "--summary", out + "\\last.txt" };
        more.insert(more.end(), row.more.begin(), row.more.end());
        const ProgramRun r = backup(out, more);
        if (held != INVALID_HANDLE_VALUE)
            CloseHandle(held);
        EXPECT_EQ(0u, r.exitCode) << row.label << "\n" << said(r);
        EXPECT_TRUE(exists(newest + "\\qantrel-manifest.txt")) << row.label << ": the damaged one went\n"
                                                               << said(r);
        EXPECT_TRUE(exists(out + "\\2026-01-02_000000\\demo.db")) << row.label << ": the intact one went\n"
                                                                  << said(r);
        EXPECT_FALSE(exists(out + "\\2026-01-01_000000")) << row.label << ": beyond the two intact\n" << said(r);
        EXPECT_TRUE(contains(r.err, "2026-01-03_000000 is not intact")) << row.label << "\n" << said(r);
        EXPECT_TRUE(contains(r.err, row.warning)) << row.label << "\n" << said(r);
        EXPECT_TRUE(contains(readFile(out + "\\last.txt"), "\r\ngood_copies=2\r\n")) << row.label
                                                                                     << ": the new and "
                                                                                        "the intact old one";
        removeTree(out);
    }
}

// check reads past a file it cannot open: only that one is unreadable, with its own exit code.
TEST(BackupSet, CheckTellsUnreadableFromMissing)
{
    const std::string out = freshFolder("backupset-unreadable");
    const std::string folder = out + "\\2026-01-01_000000";
    CreateDirectoryW(wide(folder).c_str(), nullptr);
    for (const char* name : { "a.db", "b.db", "c.db", "demo.db" })
        writeFile(folder + "\\" + name, std::string("copy ") + name);
    Manifest manifest;
    manifest.command = manifest.started = manifest.ended = L"x";
    manifest.database = L"C:\\DB\\demo.db";
    std::wstring problem;
    DWORD error = 0;
    ASSERT_TRUE(listFiles(wide(folder), &manifest.files, &problem));
    ASSERT_TRUE(writeManifest(wide(folder), manifest, &error));
    HANDLE held = CreateFileW(wide(folder + "\\b.db").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    const ProgramRun r = check(out);
    CloseHandle(held);
    EXPECT_EQ(11u, r.exitCode) << said(r);
    EXPECT_TRUE(contains(r.out, "2026-01-01_000000  unreadable  b.db: cannot read (error 32)\r\n")) << said(r);
    EXPECT_FALSE(contains(r.out, "missing")) << said(r);
    const ProgramRun after = check(out);
    EXPECT_EQ(0u, after.exitCode) << said(after);
    removeTree(out);
}

// prune applies the rules without a backup; --dry-run prints the same decisions and removes nothing.
TEST(BackupSet, PruneAndItsDryRun)
{
    const std::string out = freshFolder("backupset-prune");
    for (const char* name : { "2026-01-01_000000", "2026-01-02_000000", "2026-01-03_000000", "2026-01-04_000000" })
        finishedBackup(out, name);
    finishedBackup(out, "2026-01-02_120000", false, L"C:\\DB\\stock.db");
    const std::vector<std::string> args = { "prune",     "--out",   out,      "--db-dir", "C:\\DB",
                                            "--db-file", "demo.db", "--keep", "2" };
    std::vector<std::string> dry = args;
    dry.insert(dry.end(), { "--dry-run", "--summary", out + "\\dry.txt" });
    const ProgramRun d = runQantrel(dry);
    EXPECT_EQ(0u, d.exitCode) << said(d);
    EXPECT_EQ(5u, datedIn(out).size()) << said(d);
    // A dry run removes nothing: every good copy is still there.
    EXPECT_TRUE(contains(readFile(out + "\\dry.txt"), "\r\ngood_copies=4\r\n")) << readFile(out + "\\dry.txt");
    const ProgramRun p = runQantrel(args);
    EXPECT_EQ(0u, p.exitCode) << said(p);
    std::string expected = d.out;
    const std::string wouldBe = "  would be removed (dry run)";
    for (size_t at; (at = expected.find(wouldBe)) != std::string::npos;)
        expected.replace(at, wouldBe.size(), "  removed");
    EXPECT_EQ(expected, p.out);
    EXPECT_TRUE(contains(p.out, "2026-01-04_000000  kept (last, newest)")) << said(p);
    EXPECT_TRUE(contains(p.out, "2026-01-01_000000  removed")) << said(p);
    EXPECT_EQ("2026-01-02_120000 2026-01-03_000000 2026-01-04_000000", joined(datedIn(out))) << said(p);
    const ProgramRun none = runQantrel({ "prune", "--out", out, "--db-dir", "C:\\DB", "--db-file", "demo.db" });
    EXPECT_EQ(2u, none.exitCode) << said(none);
    removeTree(out);
}

// A dated backup that will not fit fails before it copies anything.
TEST(BackupSet, RoomBeforeTheCopy)
{
    const std::string out = freshFolder("backupset-room");
    finishedBackup(out, "2026-01-01_000000");
    const std::vector<std::string> before = datedIn(out);
    const ProgramRun full = backup(out, {}, { "QANTREL_TEST_FREE_BYTES=10" });
    EXPECT_EQ(12u, full.exitCode) << said(full);
    EXPECT_TRUE(contains(full.err, "not room in " + out + ": 10 bytes free")) << said(full);
    EXPECT_EQ(joined(before), joined(datedIn(out))) << said(full);
    // The boundary: one byte short of the last backup's size fails, that size itself fits.
    unsigned long long needed = 0;
    for (const char* copy : { "\\demo.db", "\\demo.log" })
        needed += readFile(out + "\\2026-01-01_000000" + copy).size();
    const ProgramRun short1 = backup(out, {}, { "QANTREL_TEST_FREE_BYTES=" + std::to_string(needed - 1) });
    EXPECT_EQ(12u, short1.exitCode) << said(short1);
    const ProgramRun exact = backup(out, {}, { "QANTREL_TEST_FREE_BYTES=" + std::to_string(needed) });
    EXPECT_EQ(0u, exact.exitCode) << said(exact);
    const ProgramRun unchecked = backup(out, { "--no-space-check" }, { "QANTREL_TEST_FREE_BYTES=10" });
    EXPECT_EQ(0u, unchecked.exitCode) << said(unchecked);
    const ProgramRun roomy = backup(out, {}, { "QANTREL_TEST_FREE_BYTES=1000000" });
    EXPECT_EQ(0u, roomy.exitCode) << said(roomy);
    removeTree(out);
}

// The last run's lock being deleted also answers "access denied": it is waited for.
TEST(BackupSet, ALockBeingDeletedIsWaitedFor)
{
    const std::string out = freshFolder("backupset-lock-deleting");
    CreateDirectoryW(wide(out + "\\qantrel.lock").c_str(), nullptr);
    std::thread remover([&] {
        Sleep(300);
        RemoveDirectoryW(wide(out + "\\qantrel.lock").c_str());
    });
    const ProgramRun r = backup(out, { "--lock-wait", "5" });
    remover.join();
    EXPECT_EQ(0u, r.exitCode) << said(r);
    removeTree(out);
}

// One file another program holds keeps the whole backup, a backup still: nothing of it goes.
TEST(BackupSet, AHeldFileKeepsItsBackupWhole)
{
    const std::string out = freshFolder("backupset-one-held");
    const std::string old = finishedBackup(out, "2026-01-01_000000");
    HANDLE held = CreateFileW(wide(old + "\\demo.log").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    const ProgramRun r = backup(out, { "--keep", "1" });
    CloseHandle(held);
    EXPECT_EQ(0u, r.exitCode) << said(r);
    for (const char* listed : { "demo.db", "demo.log", "qantrel-manifest.txt" })
        EXPECT_TRUE(exists(old + "\\" + listed)) << listed << " went\n" << said(r);
    const ProgramRun c = check(out);
    EXPECT_TRUE(contains(c.out, "2026-01-01_000000  complete")) << said(c);
    removeTree(out);
}

// A manifest never leaves a copy out: a copy held by another program or a subfolder that
// cannot be listed while the run finishes fails the run, and no manifest is written.
TEST(BackupSet, AManifestNeverLeavesACopyOut)
{
    const struct {
        const char* label;
        bool hold;  // else a subfolder that cannot be listed
    } rows[] = { { "a copy held open during a --verify run", true },
                 { "a subfolder that cannot be listed", false } };
    for (const auto& row : rows) {
        const std::string out = freshFolder("backupset-left-out");
        finishedBackup(out, "2026-01-01_000000");
        const std::vector<std::string> before = datedIn(out);
        PROCESS_INFORMATION running = startQantrel(backupInto(out, { "--verify", "--keep", "1" }),
                                                   inspectorEnv({ "QANTREL_INSPECT_COPY_DELAY_MS=1500",
                                                                  "QANTREL_TEST_UNLISTABLE=sub" }));
        ASSERT_TRUE(running.hProcess) << row.label;
        const std::string made = folderAppearing(out, before, "demo.db");
        ASSERT_FALSE(made.empty()) << row.label;
        HANDLE held = INVALID_HANDLE_VALUE;
        // The copy may still be open for its writing: held as soon as the inspector lets it go.
        for (int i = 0; row.hold && held == INVALID_HANDLE_VALUE && i < 200; ++i, Sleep(5))
            held = CreateFileW(wide(out + "\\" + made + "\\demo.db").c_str(), GENERIC_READ, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        EXPECT_TRUE(!row.hold || held != INVALID_HANDLE_VALUE) << row.label << ": the copy could not be held";
        if (!row.hold)
            CreateDirectoryW(wide(out + "\\" + made + "\\sub").c_str(), nullptr);
        const DWORD code = waitFor(running);
        if (held != INVALID_HANDLE_VALUE)
            CloseHandle(held);
        EXPECT_EQ(1u, code) << row.label;
        for (const std::string& folder : { made, made + "-failed" })
            EXPECT_FALSE(exists(out + "\\" + folder + "\\qantrel-manifest.txt")) << row.label;
        EXPECT_TRUE(exists(out + "\\2026-01-01_000000\\demo.db")) << row.label << ": the old backup was pruned";
        removeTree(out);
    }
}

// Without --verify the manifest says the copy was not validated, and check says complete.
TEST(BackupSet, VerifiedOnlyWhenValidated)
{
    const std::string out = freshFolder("backupset-verified");
    for (const bool verify : { false, true }) {
        const ProgramRun r = backup(out,
                                    verify ? std::vector<std::string>{ "--verify" } : std::vector<std::string>{});
        ASSERT_EQ(0u, r.exitCode) << said(r);
    }
    const std::vector<std::string> made = datedIn(out);
    ASSERT_EQ(2u, made.size());
    EXPECT_TRUE(contains(readFile(out + "\\" + made[0] + "\\qantrel-manifest.txt"), "\r\nverified=no\r\n"));
    EXPECT_TRUE(contains(readFile(out + "\\" + made[1] + "\\qantrel-manifest.txt"), "\r\nverified=yes\r\n"));
    const ProgramRun c = check(out);
    EXPECT_TRUE(contains(c.out, made[0] + "  complete ")) << said(c);
    EXPECT_TRUE(contains(c.out, made[1] + "  verified ")) << said(c);
    removeTree(out);
}

// check while a run holds the directory says so beside the folder it is still writing.
TEST(BackupSet, CheckDuringARun)
{
    const std::string out = freshFolder("backupset-check-running");
    finishedBackup(out, "2026-01-01_000000");
    const std::vector<std::string> before = datedIn(out);
    PROCESS_INFORMATION running = startQantrel(backupInto(out, {}),
                                               inspectorEnv({ "QANTREL_INSPECT_COPY_DELAY_MS=1500" }));
    const std::string made = folderAppearing(out, before, "demo.db");
    const ProgramRun c = check(out);
    EXPECT_EQ(0u, waitFor(running));
    ASSERT_FALSE(made.empty());
    EXPECT_TRUE(contains(c.out, made +
                                    "  incomplete  no manifest: the run failed, was stopped, or is still running "
                                    "(a run holds the directory now)"))
        << said(c);
    removeTree(out);
}

// Failed runs' folders and removals stopped by a foreign file are named by check, and
// --keep-leftovers takes from them only what a run wrote.
TEST(BackupSet, LeftoversNamedAndRemoved)
{
    const std::string out = freshFolder("backupset-leftovers");
    finishedBackup(out, "2026-01-01_000000");
    // A failed run: its folder renamed -failed, with the list of what it wrote.
    const ProgramRun failed = backup(out, { "--verify" }, { "QANTREL_INSPECT_FAIL=DBValidate" });
    ASSERT_EQ(1u, failed.exitCode) << said(failed);
    std::string failedName;
    for (const std::string& name : folderNames(out))
        if (name.size() > 7 && name.compare(name.size() - 7, 7, "-failed") == 0)
            failedName = name;
    ASSERT_FALSE(failedName.empty()) << joined(folderNames(out));
    // A foreign file put into the old backup before --keep removes it: the folder is left over.
    writeFile(out + "\\2026-01-01_000000\\notes.txt", "an operator's note");
    const ProgramRun good = backup(out, { "--keep", "1" });
    ASSERT_EQ(0u, good.exitCode) << said(good);
    const ProgramRun c = check(out);
    EXPECT_TRUE(contains(c.out, "  " + failedName + "  failed      the run failed; it holds: demo.db, demo.log"))
        << said(c);
    EXPECT_TRUE(contains(c.out,
                         "  2026-01-01_000000  left over   its removal by --keep stopped halfway; left over: "
                         "notes.txt"))
        << said(c);
    // The failed folder is today's: a day's age is not reached. The old one is a year old.
    writeFile(out + "\\" + failedName + "\\foreign.txt", "not the run's");
    // An old failed run's folder holding only what that run wrote goes whole.
    const std::string oldFailed = out + "\\2026-01-02_000000-failed";
    CreateDirectoryW(wide(oldFailed).c_str(), nullptr);
    writeFile(oldFailed + "\\demo.db", "half a copy");
    Manifest written;
    written.command = written.started = L"backup";
    written.database = L"C:\\DB\\demo.db";
    std::wstring problem;
    DWORD error = 0;
    ASSERT_TRUE(listFiles(wide(oldFailed), &written.files, &problem));
    ASSERT_TRUE(writeManifest(wide(oldFailed), written, &error, kFailedListName));
    const ProgramRun tidy = backup(out, { "--keep-leftovers", "1" });
    EXPECT_FALSE(exists(oldFailed)) << said(tidy);
    EXPECT_TRUE(contains(tidy.out, "removed the leftover " + oldFailed)) << said(tidy);
    EXPECT_EQ(0u, tidy.exitCode) << said(tidy);
    EXPECT_TRUE(exists(out + "\\" + failedName + "\\demo.db")) << "a leftover younger than a day went\n"
                                                               << said(tidy);
    EXPECT_EQ("an operator's note", readFile(out + "\\2026-01-01_000000\\notes.txt")) << said(tidy);
    removeTree(out);
}

namespace {

// Whether a new file can be made in `folder` now; a Unix program's end is not waited for, so
// the caller polls for the change it made.
bool writable(const std::string& folder)
{
    // A new name each time: a probe made just before the folder froze may never go.
    static int probes = 0;
    HANDLE file = CreateFileW(wide(folder + "\\probe-" + std::to_string(++probes) + ".tmp").c_str(), GENERIC_WRITE,
                              0, nullptr, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

bool becomesWritable(const std::string& folder, bool wanted)
{
    for (int i = 0; i < 1000 && writable(folder) != wanted; ++i)
        Sleep(10);
    return writable(folder) == wanted;
}

}  // namespace

// An output folder nobody can write to is said to be so at once, not waited for as a held lock.
TEST(BackupSet, AFolderThatCannotBeWritten)
{
    const std::string out = freshFolder("backupset-read-only");
    const std::string chattr = "/usr/bin/chattr";
    ASSERT_TRUE(runUnix(L"Z:\\usr\\bin\\chattr", chattr + " +i " + unixPath(out)));
    EXPECT_TRUE(becomesWritable(out, false)) << "chattr +i made no difference";
    const ULONGLONG start = GetTickCount64();
    const ProgramRun r = backup(out, { "--lock-wait", "5" });
    const ULONGLONG took = GetTickCount64() - start;
    runUnix(L"Z:\\usr\\bin\\chattr", chattr + " -i " + unixPath(out));
    EXPECT_TRUE(becomesWritable(out, true));
    EXPECT_EQ(1u, r.exitCode) << said(r);
    EXPECT_TRUE(contains(r.err, "the backup directory " + out + " cannot be written")) << said(r);
    EXPECT_LT(took, 3000u) << "waited for a lock nobody held\n" << said(r);
    removeTree(out);
}

// A recovery killed halfway leaves its temporary copy beside the database: check names it.
TEST(BackupSet, CheckNamesARecoverysLeftover)
{
    const std::string out = freshFolder("backupset-recovery-left");
    const std::string data = freshFolder("backupset-recovery-data");
    finishedBackup(out, "2026-01-01_000000", false, wide(data + "\\demo.db"));
    writeFile(data + "\\demo.db.qantrel-recover-4242.tmp", "half a copy");
    const ProgramRun c = check(out);
    EXPECT_EQ(0u, c.exitCode) << said(c);
    EXPECT_TRUE(contains(c.out, data + "\\demo.db.qantrel-recover-4242.tmp  left over")) << said(c);
    EXPECT_TRUE(contains(c.out, "1 left over")) << said(c);
    removeTree(out);
    removeTree(data);
}

// Blanks around --out are trimmed as QANTREL.DLL trims its texts: both name one folder.
TEST(BackupSet, BlanksAroundTheBackupDirectory)
{
    const std::string out = freshFolder("backupset-blanks");
    const ProgramRun r = backup("  " + out + " ", { "--keep", "1" });
    EXPECT_EQ(0u, r.exitCode) << said(r);
    EXPECT_EQ(1u, finishedIn(out).size()) << said(r);
    removeTree(out);
}

// A recovery refused before it knew its database records no database of its own in the
// history: the report shows only the databases the backups name.
TEST(BackupSet, AReportHasNoSectionForARunWithoutADatabase)
{
    const std::string out = freshFolder("backupset-report-sections");
    finishedBackup(out, "2026-01-01_000000");
    finishedBackup(out, "2026-01-02_000000", false, L"C:\\DB\\stock.db");
    const ProgramRun refused = runQantrel({ "recover", "--out", out, "--latest", "--to", out + "\\t", "--no-validate" });
    EXPECT_EQ(1u, refused.exitCode) << said(refused);
    const ProgramRun r = runQantrel({ "report", "--out", out, "--html", out + "\\page.html" });
    EXPECT_EQ(0u, r.exitCode) << said(r);
    const std::string page = readFile(out + "\\page.html");
    for (const char* nameless : { "(database not recorded)", "未记录数据库" })  // in English or Chinese
        EXPECT_FALSE(contains(page, nameless)) << page.substr(0, 2000);
    EXPECT_TRUE(contains(page, "stock.db")) << page.substr(0, 2000);
    removeTree(out);
}

// The backups kept that a monitor reads are those of the run's own database, rules or none.
TEST(BackupSet, BackupsKeptCountOnlyTheDatabasesOwn)
{
    const std::string out = freshFolder("backupset-kept-own");
    finishedBackup(out, "2026-01-01_000000");
    finishedBackup(out, "2026-01-02_000000", false, L"C:\\DB\\stock.db");
    finishedBackup(out, "2026-01-03_000000", false, L"C:\\DB\\stock.db");
    const std::string metrics = out + "\\qantrel.prom";
    const ProgramRun r = backup(out, { "--metrics", metrics });
    EXPECT_EQ(0u, r.exitCode) << said(r);
    const std::string text = readFile(metrics);
    EXPECT_TRUE(contains(text, "qantrel_backups_kept{command=\"backup\",database=\"C:\\\\DB\\\\demo.db\","
                               "qantrel_job=\"backup\"} 2\n"))
        << text;
    removeTree(out);
}

// With no metrics or summary before it, a run takes the last backup's size from the newest
// finished backup of its database, whatever order the directory lists the folders in.
TEST(BackupSet, LastBackupSizeFromTheNewestFinishedBackup)
{
    const std::string out = freshFolder("backupset-newest-size");
    const char* const names[] = { "2026-01-03_000000", "2026-01-01_000000", "2026-01-05_000000", "2026-01-02_000000",
                                  "2026-01-04_000000" };
    for (const char* name : names) {
        const std::string folder = finishedBackup(out, name);
        writeFile(folder + "\\demo.db", std::string(1000 + 100 * (name[9] - '0'), 'x'));  // the day in its size
        rewriteManifest(folder, [&](Manifest& m) {
            std::wstring problem;
            listFiles(wide(folder), &m.files, &problem);
        });
    }
    const std::string metrics = out + "\\qantrel.prom";
    const ProgramRun r = backup(out, { "--metrics", metrics }, { "QANTREL_INSPECT_ERROR=disk full" });
    EXPECT_EQ(1u, r.exitCode) << said(r);
    const std::string text = readFile(metrics);
    const std::string newest = std::to_string(1500 + std::string("the log copy of 2026-01-05_000000").size());
    EXPECT_TRUE(contains(text, "qantrel_last_backup_size_bytes{command=\"backup\",database=\"C:\\\\DB\\\\demo.db\","
                               "qantrel_job=\"backup\"} " + newest + "\n"))
        << text;
    removeTree(out);
}

// check's metrics count a removal stopped by a foreign file as a leftover.
TEST(BackupSet, CheckMetricsCountLeftovers)
{
    const std::string out = freshFolder("backupset-check-leftover");
    finishedBackup(out, "2026-01-02_000000");
    const std::string half = finishedBackup(out, "2026-01-01_000000");
    MoveFileW(wide(half + "\\qantrel-manifest.txt").c_str(), wide(half + "\\qantrel-manifest.txt.removing").c_str());
    const std::string metrics = out + "\\check.prom";
    const ProgramRun c = check(out, { "--metrics", metrics });
    EXPECT_EQ(0u, c.exitCode) << said(c);
    EXPECT_TRUE(contains(readFile(metrics), "state=\"leftover\"} 1\n")) << readFile(metrics);
    removeTree(out);
}
