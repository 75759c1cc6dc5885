// The password never in clear, whatever the command line: not in the run's log (qantrel.exe's
// lines and QANTREL.DLL's), the manifest, the summary, the metrics, standard output or error.
// Every buffer of qantrel.exe's that held it is wiped before it is freed, as in QANTREL.DLL.
// qantrel.exe's version is the toolkit's own.
#include <windows.h>

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "cli_harness.h"
#include "password.h"
#include "qantrel_version.h"

// ---- Freed blocks, scanned ----
// Every block this program frees goes through operator delete (qantrel.exe's pieces are linked
// in, statically). While a scan is on, a freed block that holds one of the looked-for byte
// strings is counted, and its first bytes kept for the failure message.

namespace {

struct FreedScan {
    bool on = false;
    const std::string* looked[6] = {};  // the password's bytes in the forms sought, and their starts
    int found = 0;
    char first[64] = {};  // the first offending block's first bytes, for the message
    size_t firstSize = 0;
};
FreedScan g_scan;

bool holds(const char* block, size_t size, const std::string& part)
{
    if (part.empty() || part.size() > size)
        return false;
    for (size_t i = 0; i + part.size() <= size; ++i)
        if (memcmp(block + i, part.data(), part.size()) == 0)
            return true;
    return false;
}

void scanFreed(void* p)
{
    if (!g_scan.on || !p)
        return;
    const size_t size = _msize(p);
    for (const std::string* part : g_scan.looked) {
        if (part && holds(static_cast<const char*>(p), size, *part)) {
            if (!g_scan.found++) {
                g_scan.firstSize = size;
                memcpy(g_scan.first, p, size < sizeof g_scan.first ? size : sizeof g_scan.first);
            }
            return;
        }
    }
}

void* allocate(size_t size)
{
    if (void* p = malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(size_t size) { return allocate(size); }
void* operator new[](size_t size) { return allocate(size); }
void operator delete(void* p) noexcept
{
    scanFreed(p);
    free(p);
}
void operator delete[](void* p) noexcept
{
    scanFreed(p);
    free(p);
}
void operator delete(void* p, size_t) noexcept
{
    scanFreed(p);
    free(p);
}
void operator delete[](void* p, size_t) noexcept
{
    scanFreed(p);
    free(p);
}

namespace {

std::string bytesOf(const std::wstring& text)
{
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof text[0]);
}

// The block as a message shows it: printable bytes, others as dots.
std::string shown(const char* bytes, size_t size)
{
    std::string text;
    for (size_t i = 0; i < size && i < sizeof g_scan.first; ++i)
        text.push_back(bytes[i] >= 0x20 && bytes[i] < 0x7F ? bytes[i] : '.');
    return text;
}

// Looks for the password (given in UTF-8) in every block freed while `work` runs.
template <class Work>
std::string freedHolding(const std::string& secret, Work work)
{
    const std::wstring secretWide = wide(secret);
    const std::string ansi = ansiFromUtf8(secret), utf16 = bytesOf(secretWide);
    // A buffer that grew leaves its first characters behind in the block it outgrew.
    const std::string ansiStart = ansi.substr(0, 8), utf8Start = secret.substr(0, 8),
                      utf16Start = bytesOf(secretWide.substr(0, 8));
    g_scan = FreedScan();
    const std::string* looked[] = { &ansi, &secret, &utf16, &ansiStart, &utf8Start, &utf16Start };
    std::copy(std::begin(looked), std::end(looked), g_scan.looked);
    g_scan.on = true;
    work();
    g_scan.on = false;
    if (!g_scan.found)
        return "";
    return std::to_string(g_scan.found) + " freed blocks held it; the first, of " + std::to_string(g_scan.firstSize) +
           " bytes: " + shown(g_scan.first, g_scan.firstSize);
}

std::string utf16WithMark(const std::string& utf8)
{
    return "\xFF\xFE" + bytesOf(wide(utf8));
}

// Long enough for the heap (beyond a string's own few bytes), short enough to read.
const char kLong[] = "Heap-Scan-Password-0123456789-abcdefghij";

}  // namespace

TEST(PasswordSecrets, NoFreedBlockHoldsThePasswordAnyCodePage)
{
    const std::string local = GetACP() == 936 ? "密码" : "Pässwörd";  // carried by the ANSI code page
    const std::string longLocal = local + kLong;
    std::string pastOneRead;  // more than one read of a file takes (4,096 bytes)
    while (pastOneRead.size() < 5000)
        pastOneRead += kLong;
    const struct {
        const char* label;
        std::string secret;  // UTF-8
        std::string bytes;   // the file's or pipe's bytes
    } rows[] = {
        { "ANSI, CRLF", kLong, std::string(kLong) + "\r\n" },
        { "ANSI, past one read", pastOneRead, pastOneRead + "\r\n" },
        { "ANSI with a second line", kLong, std::string(kLong) + "\r\nsecond line " + kLong + "x\r\n" },
        { "ANSI beyond ASCII, LF", longLocal, ansiFromUtf8(longLocal) + "\n" },
        { "UTF-8 with its mark", kLong, "\xEF\xBB\xBF" + std::string(kLong) + "\r\n" },
        { "UTF-8 without a mark", longLocal, longLocal + "\r\n" },
        { "UTF-8 short", local, local + "\r\n" },
        { "UTF-16 with its mark", kLong, utf16WithMark(std::string(kLong) + "\r\n") },
        { "UTF-16 beyond ASCII", longLocal, utf16WithMark(longLocal + "\n") },
        { "UTF-16 short", "Ab1", utf16WithMark("Ab1\r\n") },
        { "UTF-16 with a second line", kLong, utf16WithMark(std::string(kLong) + "\r\n" + kLong + "\r\n") },
    };
    for (const auto& row : rows) {
        std::string password;
        std::wstring problem;
        const std::string found = freedHolding(row.secret, [&] {
            password = passwordFromBytes(row.bytes, GetACP(), problem);
        });
        EXPECT_EQ(L"", problem) << row.label;
        EXPECT_EQ(ansiFromUtf8(row.secret), password) << row.label << ": the password read";
        EXPECT_EQ("", found) << row.label << ": passwordFromBytes";
        wipeText(password);
    }

    // The whole reading, from a file and from QANTREL_PASSWORD, the Password wiped at the end.
    const std::string file = workFolder() + "\\secrets-password.txt";
    for (const auto& row : rows) {
        writeFile(file, row.bytes);
        const std::wstring path = wide(file);
        std::string password;
        std::wstring problem;
        const std::string found = freedHolding(row.secret, [&] {
            Password read = readPassword(path, false);
            problem = read.problem;
            password = read.ansi;  // compared once the scan is over: the comparison allocates
            read.wipe();
        });
        EXPECT_EQ(L"", problem) << row.label;
        EXPECT_EQ(ansiFromUtf8(row.secret), password) << row.label;
        EXPECT_EQ("", found) << row.label << ": readPassword from the file";
        wipeText(password);
    }
    DeleteFileW(wide(file).c_str());
    const std::wstring setting = L"QANTREL_PASSWORD=" + wide(longLocal);
    _wputenv(setting.c_str());
    std::string password;
    const std::string found = freedHolding(longLocal, [&] {
        Password read = readPassword(L"", false);
        password = read.ansi;
        read.wipe();
    });
    _wputenv(L"QANTREL_PASSWORD=");
    EXPECT_EQ(ansiFromUtf8(longLocal), password);
    EXPECT_EQ("", found) << "readPassword from QANTREL_PASSWORD";
    wipeText(password);
}

// The check itself: a block freed with the password in it is found.
TEST(PasswordSecrets, TheScanFindsAFreedPassword)
{
    const std::string found = freedHolding(kLong, [] { std::string copy(kLong); });
    EXPECT_NE("", found) << "a copy freed unwiped was not found";
}

TEST(PasswordSecrets, MaskingRows)
{
    const struct {
        const wchar_t* text;
        const wchar_t* password;
        const wchar_t* masked;
    } passwordRows[] = {
        { L"dbeng50.exe -gk Zq9SecretPW", L"Zq9SecretPW", L"dbeng50.exe -gk ***" },
        { L"aXaXa", L"aXa", L"***" },                 // overlapping: one run
        { L"xSECRETySECRET", L"SECRET", L"x***y***" },  // two runs
        { L"SECRETSECRET", L"SECRET", L"***" },
        { L"no password here", L"", L"no password here" },
        { L"SECRE", L"SECRET", L"SECRE" },
        { L"qantrel validate: failed", L" ", L"qantrel validate: failed" },  // blank: never sent
    };
    for (const auto& row : passwordRows)
        EXPECT_EQ(std::wstring(row.masked), maskPassword(row.text, row.password)) << utf8(row.text);
    const struct {
        const wchar_t* value;
        const wchar_t* masked;
    } valueRows[] = {
        { L"dbeng50 -c UID=dba;PWD=Pwd4Secret", L"dbeng50 -c UID=dba;PWD=***" },
        { L"UID=dba;pwd=Pwd4Secret;ENG=demo", L"UID=dba;pwd=***;ENG=demo" },
        { L"Password=a b c;PassWord=d", L"Password=***;PassWord=***" },
        { L"PWD=;UID=dba", L"PWD=;UID=dba" },
        { L"C:\\DB", L"C:\\DB" },
    };
    for (const auto& row : valueRows)
        EXPECT_EQ(std::wstring(row.masked), maskPasswordValues(row.value)) << utf8(row.value);
}

// ---- The command lines ----

namespace {

std::vector<std::string> with(std::vector<std::string> head, const std::vector<std::string>& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Every file in a folder and its folders, read whole, with its path.
void readTree(const std::string& folder, std::vector<std::pair<std::string, std::string>>& files)
{
    for (const std::string& name : folderNames(folder)) {
        const std::string path = folder + "\\" + name;
        if (GetFileAttributesW(wide(path).c_str()) & FILE_ATTRIBUTE_DIRECTORY)
            readTree(path, files);
        else
            files.push_back({ path, readFile(path) });
    }
}

// The text without its lines that hold `part`.
std::string withoutLines(const std::string& text, const std::string& part)
{
    std::string kept;
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size() - 1) + 1;
        const std::string line = text.substr(start, end - start);
        if (!contains(line, part))
            kept += line;
        start = end;
    }
    return kept;
}

}  // namespace

TEST(PasswordSecrets, NeverInClearWhateverTheCommandLine)
{
    const std::vector<std::string> db = { "--db-dir", "C:\\DB", "--db-file", "demo.db" };
    const struct {
        const char* label;
        std::vector<std::string> args;  // after the command and the database
        const char* password;           // QANTREL_PASSWORD; null: none set
        std::vector<std::string> secrets;
        DWORD exitCode;
        const char* inErr;  // null: nothing looked for
        // QANTREL.DLL's call line shows every argument but the password and the engine line as
        // given, the run's password in another one too (the user's name or a folder's as often
        // as not); in an engine line the caller gave, the password is *** too.
        bool dllCallLineAsGiven;
    } rows[] = {
        { "a password option as the value of --user",
          { "--user", "--password=Hunter2Secret" },
          "RunPw1",
          { "Hunter2Secret" },
          2,
          "option '--user' needs a value, and the argument after it is an option",
          false },
        { "a password beginning with --",
          { "--user", "dba", "--password", "--Dash2Secret" },
          "RunPw1",
          { "Dash2Secret" },
          2,
          "the password is not taken on the command line",
          false },
        { "a password option joined to --user",
          { "--user=--pwd=Eq10Secret" },
          "RunPw1",
          { "Eq10Secret" },
          2,
          "the value of --user is a password option",
          false },
        { "the run's password in the engine line",
          { "--user", "dba", "--engine", "dbeng50.exe -gk Zq9SecretPW" },
          "Zq9SecretPW",
          { "Zq9SecretPW" },
          0,
          nullptr,
          false },
        { "a PWD= in the engine line",
          { "--user", "dba", "--engine", "dbeng50.exe -c UID=dba;PWD=Pwd4Secret" },
          "RunPw1",
          { "Pwd4Secret" },
          0,
          nullptr,
          false },
        { "a pwd= joined to --engine, any case",
          { "--user", "dba", "--engine=dbeng50.exe -c pwd=Pwd5Secret;ENG=demo" },
          "RunPw1",
          { "Pwd5Secret" },
          0,
          nullptr,
          false },
        { "the run's password as the user", { "--user", "Usr6SecretPW" }, "Usr6SecretPW", { "Usr6SecretPW" }, 0,
          nullptr, true },
        { "the run's password after a refused option",
          { "--user", "dba", "--engine", "--Eng7SecretPW" },
          "Eng7SecretPW",
          { "Eng7SecretPW" },
          2,
          "option '--engine' needs a value, and the argument after it is an option",
          false },
        { "--log's value an option",
          { "--user", "dba", "--log", "--quiet" },
          "RunPw1",
          {},
          2,
          "option '--log' needs a value",
          false },
        { "a value beginning with - joined by =", { "--user=-dba" }, "RunPw1", {}, 0, nullptr, false },
        { "--password= and the value apart",
          { "--user", "dba", "--password=", "Blank9Secret" },
          "RunPw1",
          { "Blank9Secret" },
          2,
          "the password is not taken on the command line",
          false },
        { "a password option in capitals, its value beginning with --",
          { "--user", "dba", "--PWD", "--Cap10Secret" },
          "RunPw1",
          { "Cap10Secret" },
          2,
          nullptr,
          false },
        { "a password option as --out's value",
          { "--user", "dba", "--out=--password=Out11Secret" },
          "RunPw1",
          { "Out11Secret" },
          2,
          "the value of --out is a password option",
          false },
    };
    for (const auto& row : rows) {
        const std::string folder = freshFolder("secrets-run");
        const std::string out = folder + "\\out";
        CreateDirectoryW(wide(out).c_str(), nullptr);
        const std::vector<std::string> args =
            with(with(with({ "backup" }, db), row.args),
                 { "--out", out, "--dated", "--yes", "--log", folder + "\\run.log", "--summary",
                   folder + "\\summary.txt", "--metrics", folder + "\\metrics.prom" });
        // The tools library is sent the engine line and the user as given: the stand-in's own
        // account of the request is kept apart from what qantrel.exe and QANTREL.DLL write.
        RunOptions options;
        options.env = { "QANTREL_INSPECT_LOG=" + workFolder() + "\\secrets-inspector.log" };
        if (row.password)
            options.env.push_back(std::string("QANTREL_PASSWORD=") + row.password);
        const ProgramRun r = runQantrel(args, options);
        EXPECT_EQ(row.exitCode, r.exitCode) << row.label << "\n" << said(r);
        if (row.inErr) {
            EXPECT_TRUE(contains(r.err, row.inErr)) << row.label << ": wanted \"" << row.inErr << "\"\n" << said(r);
        }
        std::vector<std::pair<std::string, std::string>> files;
        readTree(folder, files);
        files.push_back({ "standard output", r.out });
        files.push_back({ "standard error", r.err });
        bool manifest = false, log = false;
        for (auto& file : files) {
            if (row.dllCallLineAsGiven && contains(file.first, "run.log"))
                file.second = withoutLines(file.second, "\tcall\t");
            manifest = manifest || contains(file.first, "qantrel-manifest.txt");
            log = log || contains(file.first, "run.log");
            for (const std::string& secret : row.secrets) {
                const size_t at = file.second.find(secret);
                EXPECT_EQ(std::string::npos, at)
                    << row.label << ": " << secret << " in " << file.first << ": ..."
                    << file.second.substr(at < 60 ? 0 : at - 60, 60 + secret.size()) << "...";
            }
        }
        EXPECT_TRUE(log) << row.label << ": no log written";
        if (row.exitCode == 0) {
            EXPECT_TRUE(manifest) << row.label << ": no manifest written";
        }
        removeTree(folder);
    }
}

// ---- The toolkit's version ----

TEST(ToolkitVersion, QantrelExeHasTheToolkitsVersionAndTheDllItsOwn)
{
    const struct {
        const char* file;
        const char* block;  // the strings' language and code page
        const char* text;
        DWORD high, low;
    } rows[] = {
        { "qantrel.exe", "040904B0", QANTREL_TOOLKIT_VERSION_TEXT, 0x00010003, 0x00000000 },
        { "QANTREL.DLL", "080404B0", "1, 0, 0, 1", 0x00010000, 0x00000001 },
    };
    for (const auto& row : rows) {
        const std::string path = kitFolder() + "\\" + row.file;
        DWORD handle = 0;
        std::vector<char> data(GetFileVersionInfoSizeA(path.c_str(), &handle) + 1);
        ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, static_cast<DWORD>(data.size()), data.data())) << row.file;
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT size = 0;
        ASSERT_TRUE(VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &size)) << row.file;
        EXPECT_EQ(row.high, fixed->dwFileVersionMS) << row.file << std::hex << ": got 0x" << fixed->dwFileVersionMS;
        EXPECT_EQ(row.low, fixed->dwFileVersionLS) << row.file << std::hex << ": got 0x" << fixed->dwFileVersionLS;
        char* text = nullptr;
        const std::string name = std::string("\\StringFileInfo\\") + row.block + "\\FileVersion";
        ASSERT_TRUE(VerQueryValueA(data.data(), name.c_str(), reinterpret_cast<void**>(&text), &size))
            << row.file;
        EXPECT_STREQ(row.text, text) << row.file;
    }
    EXPECT_STREQ("1.3.0", QANTREL_TOOLKIT_VERSION_TEXT);
    const ProgramRun r = runQantrel({ "--version" });
    EXPECT_TRUE(contains(r.out, "qantrel.exe 1.3.0\r\nQANTREL.DLL 1.0.0.1")) << said(r);
}
