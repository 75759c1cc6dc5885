// The request inspector's copies of a backup, seen through qantrel.exe: a database copy of
// the size QANTREL_INSPECT_COPY_BYTES asks for, with the content copies.h gives, hashed by
// qantrel.exe for its manifest as this test hashes it; and the log naming a copy in a
// Chinese folder as it is.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "cli_harness.h"
#include "manifest.h"
#include "sha256.h"

namespace {

const std::string kPassword = "QANTREL_PASSWORD=Pa55-w0rd";

std::string inspectorLog() { return workFolder() + "\\copies-inspector.log"; }

ProgramRun backupInto(const std::string& out, const std::vector<std::string>& env,
                      const std::vector<std::string>& more = {})
{
    DeleteFileW(wide(inspectorLog()).c_str());
    std::vector<std::string> args = { "backup", "--db-dir", "C:\\DB", "--db-file", "demo.db",
                                      "--user", "dba",      "--out",  out,         "--yes" };
    args.insert(args.end(), more.begin(), more.end());
    RunOptions options;
    options.env = env;
    options.env.push_back(kPassword);
    options.env.push_back("QANTREL_INSPECT_LOG=" + inspectorLog());
    return runQantrel(args, options);
}

// copies.h's content, recomputed: byte i is byte (i mod 4) of (i div 4) * 2654435761 mod 2^32.
std::string countedContent(size_t count)
{
    std::string bytes(count, '\0');
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<char>((static_cast<uint32_t>(i / 4) * 2654435761u) >> (8 * (i % 4)));
    return bytes;
}

// Where two byte strings part, as a failure shows it.
std::string firstDifference(const std::string& got, const std::string& wanted)
{
    if (got.size() != wanted.size())
        return "got " + std::to_string(got.size()) + " bytes, wanted " + std::to_string(wanted.size());
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != wanted[i])
            return "byte " + std::to_string(i) + ": got " + std::to_string(static_cast<uint8_t>(got[i])) +
                   ", wanted " + std::to_string(static_cast<uint8_t>(wanted[i]));
    return "";
}

}  // namespace

TEST(InspectorCopies, DatabaseCopyOfTheSizeAsked)
{
    const size_t MiB = 1024 * 1024;
    const std::string out = freshFolder("copies-sized");
    // Around a word and around the inspector's mebibyte pieces.
    for (size_t count :
         { size_t(0), size_t(1), size_t(3), size_t(4), size_t(5), MiB - 1, MiB, MiB + 6, 2 * MiB + 3 }) {
        DeleteFileW(wide(out + "\\demo.db").c_str());
        const ProgramRun r = backupInto(out, { "QANTREL_INSPECT_COPY_BYTES=" + std::to_string(count) });
        EXPECT_EQ(0u, r.exitCode) << count << " bytes\n" << said(r);
        const std::string copy = readFile(out + "\\demo.db");
        EXPECT_EQ("", firstDifference(copy, countedContent(count))) << count << " bytes asked";
        EXPECT_TRUE(contains(utf8FromAnsi(readFile(inspectorLog())), "  copy written: " + out + "\\demo.db\n"))
            << count << " bytes\n"
            << utf8FromAnsi(readFile(inspectorLog()));
        // The transaction log's copy stays the text that names the request.
        EXPECT_TRUE(
            contains(readFile(out + "\\demo.log"), "stand-in for the transaction log copy of C:\\DB\\demo.db"))
            << count << " bytes: " << readFile(out + "\\demo.log");
    }
    // Anything but decimal digits that 64 bits hold: no copy, and the log says why.
    for (const char* value : { "12x", "-1", " 5", "0x10", "99999999999999999999" }) {
        DeleteFileW(wide(out + "\\demo.db").c_str());
        backupInto(out, { std::string("QANTREL_INSPECT_COPY_BYTES=") + value });
        const std::string log = utf8FromAnsi(readFile(inspectorLog()));
        EXPECT_TRUE(contains(log, "  copy NOT written: " + out + "\\demo.db (QANTREL_INSPECT_COPY_BYTES=" + value +
                                      " is not a byte count)\n"))
            << value << "\n"
            << log;
        EXPECT_FALSE(exists(out + "\\demo.db")) << value << ": a copy was written";
    }
}

// qantrel.exe's manifest digest of a copy of mebibytes (its SHA instructions where the
// processor has them) is the digest this test makes by the portable path.
TEST(InspectorCopies, ManifestDigestOfACountedCopy)
{
    const std::string out = freshFolder("copies-dated");
    const size_t count = 3 * 1024 * 1024 + 5;
    const ProgramRun r = backupInto(out, { "QANTREL_INSPECT_COPY_BYTES=" + std::to_string(count) }, { "--dated" });
    ASSERT_EQ(0u, r.exitCode) << said(r);
    std::vector<std::string> folders = folderNames(out);
    folders.erase(std::remove(folders.begin(), folders.end(), "qantrel-history.csv"), folders.end());
    ASSERT_EQ(1u, folders.size()) << joined(folders);
    Manifest manifest;
    ASSERT_EQ(ManifestRead::whole, readManifest(wide(out + "\\" + folders[0]), &manifest))
        << readFile(out + "\\" + folders[0] + "\\qantrel-manifest.txt");
    Sha256 portable(Sha256Path::Portable);
    const std::string content = countedContent(count);
    portable.add(content.data(), content.size());
    const std::string wanted = portable.hex();
    bool listed = false;
    for (const ListedFile& file : manifest.files)
        if (file.name == L"demo.db") {
            listed = true;
            EXPECT_EQ(count, file.size);
            EXPECT_EQ(wanted, file.sha256) << "the manifest's digest of demo.db";
        }
    EXPECT_TRUE(listed) << readFile(out + "\\" + folders[0] + "\\qantrel-manifest.txt");
}

// The copies' paths arrive in the ANSI code page and the log is UTF-8: a Chinese folder
// reads as Chinese in a log file (written back in the ANSI code page) and in a console.
TEST(InspectorCopies, ChineseFolderNamedAsItIs)
{
    for (const char* name : { "备份", "数据库 备份" }) {
        const std::string out = freshFolder(name);
        const ProgramRun r = backupInto(out, {});
        EXPECT_EQ(0u, r.exitCode) << name << "\n" << said(r);
        const std::string log = utf8FromAnsi(readFile(inspectorLog()));
        for (const char* file : { "demo.db", "demo.log" }) {
            EXPECT_TRUE(contains(log, "  copy written: " + out + "\\" + file + "\n"))
                << name << ", " << file << "\n"
                << log;
            EXPECT_TRUE(exists(out + "\\" + file)) << out << "\\" << file;
        }
    }
    const std::string out = freshFolder("备份");
    const std::string command = quote(kitFolder() + "\\qantrel.exe") +
                                " backup --db-dir C:\\DB --db-file demo.db --user dba --yes --out " + quote(out);
    for (UINT codePage : { 936u, 65001u }) {
        RunOptions options;
        options.env = { kPassword };
        std::string screen;
        EXPECT_EQ(0u, runInConsole(codePage, command, options, screen)) << "code page " << codePage << "\n"
                                                                        << screen;
        EXPECT_TRUE(contains(screen, "  copy written: " + out + "\\demo.db"))
            << "a console of code page " << codePage << "\n"
            << screen;
    }
}
