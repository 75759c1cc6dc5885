/*
 * Test helpers that run the program's backup and check commands, build finished backup folders by
 * hand, and look at what a backup folder holds. Command lines and environments are put together
 * first and then passed to runQantrel, whose ProgramRun goes back to the test. Hand-made backups
 * need no program run: files are written, listed and recorded in a manifest, which a test can
 * later alter. Paths are UTF-8 strings here and are widened at the calls that need wide ones.
 */
#include "backupset_fixtures.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "backupset.h"
#include "files.h"
#include "sha256.h"

const char kInspectorPassword[] = "QANTREL_PASSWORD=Pa55-w0rd";

// The extra arguments go last, after --yes. No password is among them; backup() supplies it
// through the environment.
std::vector<std::string> backupInto(const std::string& out, const std::vector<std::string>& more)
{
    std::vector<std::string> args = { "backup", "--db-dir", "C:\\DB", "--db-file", "demo.db", "--user",
                                      "dba",    "--out",    out,      "--dated",   "--yes" };
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

std::vector<std::string> inspectorEnv(std::vector<std::string> env)
{
    env.push_back(kInspectorPassword);
    env.push_back("QANTREL_INSPECT_QUESTIONS=none");
    return env;
}

ProgramRun backup(const std::string& out, const std::vector<std::string>& more, const std::vector<std::string>& env)
{
    RunOptions options;
    options.env = inspectorEnv(env);
    return runQantrel(backupInto(out, more), options);
}

ProgramRun check(const std::string& out, const std::vector<std::string>& more)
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

// Sorted by bytes, so a test can compare the result with a fixed list whatever order
// finishedBackupNames gives.
std::vector<std::string> finishedIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const std::wstring& n : finishedBackupNames(wide(folder)))
        names.push_back(utf8(n));
    std::sort(names.begin(), names.end());
    return names;
}

// Creates one folder level only, so out must already exist. Both copies are written before
// listFiles runs, so that the manifest can record them. A failed expectation is reported, but the
// path is still returned.
std::string finishedBackup(const std::string& out, const std::string& name, bool verified,
                           const std::wstring& database)
{
    const std::string folder = out + "\\" + name;
    CreateDirectoryW(wide(folder).c_str(), nullptr);
    writeFile(folder + "\\demo.db", "the database copy of " + name);
    writeFile(folder + "\\demo.log", "the log copy of " + name);
    Manifest manifest;
    manifest.command = L"backup (a test's old backup)";
    manifest.started = manifest.ended = L"2026-01-01 00:00:00";
    manifest.database = database;
    manifest.verified = verified;
    std::wstring problem;
    DWORD error = 0;
    EXPECT_TRUE(listFiles(wide(folder), &manifest.files, &problem)) << utf8(problem);
    EXPECT_TRUE(writeManifest(wide(folder), manifest, &error)) << "error " << error;
    return folder;
}

// A failed ASSERT leaves only this function; the calling test runs on.
void rewriteManifest(const std::string& folder, const std::function<void(Manifest&)>& change)
{
    Manifest manifest;
    ASSERT_EQ(ManifestRead::whole, readManifest(wide(folder), &manifest));
    change(manifest);
    DWORD error = 0;
    ASSERT_TRUE(writeManifest(wide(folder), manifest, &error)) << error;
}

// If the file can't be opened or its facts can't be read, only the name is filled in and no test
// failure is raised.
ListedFile listedAs(const std::string& path, const std::wstring& name)
{
    ListedFile listed;
    listed.name = name;
    HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    FileFacts facts;
    DWORD error = 0;
    if (file != INVALID_HANDLE_VALUE && factsOf(file, &facts)) {
        listed.identity = facts.identity;
        listed.lastWrite = facts.lastWrite;
        sha256OfFile(file, &listed.sha256, &listed.size, &error);
    }
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    return listed;
}

// Polls up to 1000 times with 5 ms sleeps, so it gives up after some 5 seconds or more and returns
// an empty string. An empty holding accepts any new dated folder; it must not be null.
std::string folderAppearing(const std::string& out, const std::vector<std::string>& before, const char* holding)
{
    for (int i = 0; i < 1000; ++i, Sleep(5))
        for (const std::string& name : datedIn(out))
            if (std::find(before.begin(), before.end(), name) == before.end() &&
                (!*holding || exists(out + "\\" + name + "\\" + holding)))
                return name;
    return "";
}
