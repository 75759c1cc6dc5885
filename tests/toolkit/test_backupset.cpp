// A backup set that never loses a good copy: a folder counts only once its run has written
// the manifest; one run at a time in a directory; pruning removes only the files a run made,
// never through a link; check tells finished, incomplete and damaged apart; a stop from
// outside and a summary that cannot be replaced are both recorded.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "backupset.h"
#include "cli_harness.h"
#include "manifest.h"
#include "sha256.h"

namespace {

const std::string kPassword = "QANTREL_PASSWORD=Pa55-w0rd";

std::vector<std::string> backupInto(const std::string& out, const std::vector<std::string>& more)
{
    std::vector<std::string> args = { "backup", "--db-dir", "C:\\DB", "--db-file", "demo.db", "--user",
                                      "dba",    "--out",    out,      "--dated",   "--yes" };
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

std::vector<std::string> inspectorEnv(std::vector<std::string> env)
{
    env.push_back(kPassword);
    env.push_back("QANTREL_INSPECT_QUESTIONS=none");
    return env;
}

ProgramRun backup(const std::string& out, const std::vector<std::string>& more,
                  const std::vector<std::string>& env = {})
{
    RunOptions options;
    options.env = inspectorEnv(env);
    return runQantrel(backupInto(out, more), options);
}

ProgramRun check(const std::string& out, const std::vector<std::string>& more = {})
{
    std::vector<std::string> args = { "check", "--out", out };
    args.insert(args.end(), more.begin(), more.end());
    return runQantrel(args);
}

std::vector<std::string> datedIn(const std::string& folder)
{
    std::vector<std::string> dated;
    for (const std::string& n : folderNames(folder))
        if (parseDatedName(wide(n)))
            dated.push_back(n);
    return dated;
}

std::vector<std::string> finishedIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const std::wstring& n : finishedBackupNames(wide(folder)))
        names.push_back(utf8(n));
    std::sort(names.begin(), names.end());
    return names;
}

// An old backup as a run leaves it: its copies, then its manifest.
std::string finishedBackup(const std::string& out, const std::string& name, bool verified = false)
{
    const std::string folder = out + "\\" + name;
    CreateDirectoryW(wide(folder).c_str(), nullptr);
    writeFile(folder + "\\demo.db", "the database copy of " + name);
    writeFile(folder + "\\demo.log", "the log copy of " + name);
    Manifest manifest;
    manifest.command = L"backup (a test's old backup)";
    manifest.started = manifest.ended = L"2026-01-01 00:00:00";
    manifest.database = L"C:\\DB\\demo.db";
    manifest.verified = verified;
    std::wstring problem;
    DWORD error = 0;
    EXPECT_TRUE(listFiles(wide(folder), &manifest.files, &problem)) << utf8(problem);
    EXPECT_TRUE(writeManifest(wide(folder), manifest, &error)) << "error " << error;
    return folder;
}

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

// qantrel.exe started and left running, without standard handles; the caller waits or kills.
PROCESS_INFORMATION startQantrel(const std::vector<std::string>& args, const std::vector<std::string>& env)
{
    std::wstring block = environmentBlock(env);
    std::string command = quote(kitFolder() + "\\qantrel.exe");
    for (const std::string& a : args)
        command.append(" ").append(quote(a));
    std::wstring line = wide(command);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, DETACHED_PROCESS | CREATE_UNICODE_ENVIRONMENT,
                   &block[0], wide(kitFolder()).c_str(), &startup, &process);
    return process;
}

DWORD waitFor(PROCESS_INFORMATION& process)
{
    DWORD code = 999;
    if (WaitForSingleObject(process.hProcess, 20000) != WAIT_OBJECT_0)
        TerminateProcess(process.hProcess, 998);
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return code;
}

// The dated folder a run has made in `out` since `before`, waited for up to five seconds.
std::string folderAppearing(const std::string& out, const std::vector<std::string>& before,
                            const char* holding = "")
{
    for (int i = 0; i < 1000; ++i, Sleep(5))
        for (const std::string& name : datedIn(out))
            if (std::find(before.begin(), before.end(), name) == before.end() &&
                (!*holding || exists(out + "\\" + name + "\\" + holding)))
                return name;
    return "";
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
    ASSERT_TRUE(parseManifest(text, &back)) << text;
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
        { "another form", "form=qantrel-manifest 2" + text.substr(text.find("\r\n")) },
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
        EXPECT_FALSE(parseManifest(row.text, &back)) << row.label << ":\n" << row.text;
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
        EXPECT_TRUE(contains(r.err, "warning: cannot remove " + old + ": ")) << row.label << "\n" << said(r);
        EXPECT_TRUE(contains(r.err, row.name)) << row.label << ": the warning does not name it\n" << said(r);
        // A listed name that is not the run's file, or a manifest that is not the one read:
        // the backup stays whole, still a backup to check.
        for (const char* listed : { "demo.db", "demo.log", "qantrel-manifest.txt" }) {
            if (row.inPlace) {
                EXPECT_TRUE(exists(old + "\\" + listed)) << row.label << ": " << listed << " went\n" << said(r);
            } else {
                EXPECT_FALSE(exists(old + "\\" + listed)) << row.label << ": " << listed << " stayed\n" << said(r);
            }
        }
        const size_t finished = row.inPlace ? 2 : 1;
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

// Two listed files that stay for different reasons: the warning gives the first one's.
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
    EXPECT_TRUE(
        contains(r.err, "warning: cannot remove " + old + ": " + old + "\\demo.db: cannot open it (error 32)\r\n"))
        << said(r);
    EXPECT_TRUE(contains(r.err, "left in place: " + old + "\\demo.log: cannot open it (error 32)")) << said(r);
    // The withdrawn manifest stays with them: check tells a removal stopped halfway.
    const ProgramRun c = runQantrel({ "check", "--out", out });
    EXPECT_TRUE(contains(c.out + c.err, "stopped halfway")) << said(c);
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
        { "2026-01-09_000000", "incomplete", "its removal by --keep was stopped halfway: the rest may go",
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
        EXPECT_EQ(std::string(row.name) + "  " + row.state + "  " + row.detail, line(all.out, row.name))
            << said(all);
    EXPECT_TRUE(contains(all.out, "qantrel check: 3 finished, 3 incomplete, 3 damaged in " + out)) << said(all);
    EXPECT_TRUE(contains(all.err, "qantrel check: 3 damaged")) << said(all);
    const ProgramRun quiet = check(out, { "--quiet" });
    EXPECT_EQ(1u, quiet.exitCode) << said(quiet);
    EXPECT_FALSE(contains(quiet.out, "2026-01-01_000000")) << said(quiet);
    EXPECT_TRUE(contains(quiet.out, "2026-01-05_000000  damaged")) << said(quiet);
    EXPECT_TRUE(contains(quiet.out, "3 finished, 3 incomplete, 3 damaged"))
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
        EXPECT_EQ(0, countFinishedBackups(wide(out))) << row.label;
        removeTree(out);
    }
}
