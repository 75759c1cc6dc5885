// The toolkit a host developer gets: the header and import library from C and C++, and the
// request inspector's decoding (qantrel.exe has tests of its own, test_cli.cpp and beside).
// Runs from the toolkit folder: QANTREL.DLL and the inspector as DBTL50T.DLL.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qantrel.h"
#include "tools/records.h"

// Declared extern "C" because the function is compiled as C and the linker must look for its
// undecorated C++-free name.
extern "C" int qantrel_called_from_c(void);

namespace {

// Path of the folder that holds the running test program, without a trailing backslash: a null
// module means the executable, and the text from the last backslash on is cut.
std::string folder()
{
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string p = path;
    return p.substr(0, p.rfind('\\'));
}

// Reads in binary mode, so line ends reach the comparisons as they are on disk. A file that cannot
// be opened gives an empty string, which then fails the caller's search for text.
std::string readFile(const std::string& path)
{
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

const char kSecret[] = "Pa55-w0rd";

}  // namespace

TEST(Header, CallsThroughTheImportLibraryFromCAndCpp)
{
    // The variable is set in this process, where the DLLs are loaded too, and is removed at the
    // end so that later tests do not write to this log.
    SetEnvironmentVariableA("QANTREL_INSPECT_LOG", (folder() + "\\header-test.log").c_str());
    EXPECT_EQ(0, qantrel_called_from_c());
    EXPECT_EQ(0x00050000, DBTVER(0));
    // Null for every text must come back as failure 1, not crash; the complete request on the next
    // line returns 0.
    EXPECT_EQ(1, VALIDATEDB(nullptr, nullptr, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(0, TRUNCLOG("C:\\DB", "demo.db", "dba", kSecret, nullptr, 0));
    SetEnvironmentVariableA("QANTREL_INSPECT_LOG", nullptr);
}

// The inspector must never pass for the real tools library.
TEST(Inspector, SaysItDoesNoWorkAndFailsWhenItsQuestionIsAnsweredNo)
{
    const std::string path = folder() + "\\DBTL50T.DLL";
    DWORD handle = 0;
    // The size is 0 when the file has no version data or is missing. The extra byte keeps the
    // buffer from being empty, and the assertion below then reports the failure.
    std::vector<char> data(GetFileVersionInfoSizeA(path.c_str(), &handle) + 1);
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, static_cast<DWORD>(data.size()), data.data()));
    char* description = nullptr;
    UINT length = 0;
    // The key joins language 0409 and code page 04B0. The pointer returned lies inside data, so
    // data must outlive its use.
    ASSERT_TRUE(VerQueryValueA(data.data(), "\\StringFileInfo\\040904B0\\FileDescription",
                               reinterpret_cast<void**>(&description), &length));
    EXPECT_NE(nullptr, strstr(description, "NO database work")) << description;

    // Its question answered No, by a person or by its own helper, fails the request.
    const std::string log = folder() + "\\inspector-answers.log";
    SetEnvironmentVariableA("QANTREL_INSPECT_LOG", log.c_str());
    // Three spellings of one answer show that its case does not matter.
    for (const char* answer : { "no", "NO", "No" }) {
        // A new log for each answer, since the banner is expected at position 0.
        DeleteFileA(log.c_str());
        SetEnvironmentVariableA("QANTREL_INSPECT_ANSWER", answer);
        EXPECT_EQ(1, BACKUPDB("C:\\DB", "demo.db", "dba", kSecret, "", "", 0)) << answer;
        const std::string logged = readFile(log);
        EXPECT_EQ(0u, logged.find("=== QANTREL request inspector")) << "a banner first: " << logged;
        EXPECT_NE(std::string::npos, logged.find("answered no\n  -> returns 1")) << logged;
    }
    // The request is the same as in the loop, so the answer alone turns the result from 1 to 0.
    SetEnvironmentVariableA("QANTREL_INSPECT_ANSWER", "YES");
    DeleteFileA(log.c_str());
    EXPECT_EQ(0, BACKUPDB("C:\\DB", "demo.db", "dba", kSecret, "", "", 0));
    EXPECT_NE(std::string::npos, readFile(log).find("answered yes")) << readFile(log);
    SetEnvironmentVariableA("QANTREL_INSPECT_ANSWER", nullptr);
    SetEnvironmentVariableA("QANTREL_INSPECT_LOG", nullptr);
}

namespace {

// The callbacks get a text and no context pointer, so what they receive has to be kept in globals.
// Nothing clears these lists, and the counts checked below hold for one call of the entry point.
std::vector<std::string> g_messages;
std::vector<std::string> g_questions;

// The calling convention must match the one the library calls with, because a __stdcall function
// removes its own arguments from the stack. The text is copied into a string, so it need not
// outlive the call.
short __stdcall recordMessage(const char* text)
{
    g_messages.push_back(text);
    return 0;
}

// Returning 1 is what the inspector logs as "answered yes".
short __stdcall answerYes(const char* text)
{
    g_questions.push_back(text);
    return 1;
}

short __stdcall reportError(const char*) { return 0; }

}  // namespace

// Calls the inspector's entry point directly, with a record filled in by hand, so each value in
// the log can be predicted without QANTREL.DLL in between.
TEST(Inspector, DecodesAKnownBackupRecordIntoNamedFields)
{
    HMODULE inspector = LoadLibraryA((folder() + "\\DBTL50T.DLL").c_str());
    ASSERT_NE(nullptr, inspector);
    auto backup = reinterpret_cast<ToolsEntryPoint>(reinterpret_cast<void*>(GetProcAddress(inspector, "DBBackup")));
    ASSERT_NE(nullptr, backup);

    char output[256] = "C:\\DB\\BACKUP";
    char connection[256] = "UID=dba;PWD=Pa55-w0rd;DBF=C:\\DB\\demo.db";
    char engine[256] = "dbeng50 -c 8M";
    // Zeroing the record fixes the five reserved bytes, which the log prints as 00.
    BackupRecord rec = {};
    rec.wVersion = 9;
    rec.pszOutputDir = output;
    rec.pszConnection = connection;
    rec.pszEngine = engine;
    rec.pfnConfirm = answerYes;
    rec.pfnReportError = reportError;
    rec.pfnStatusMessage = recordMessage;
    rec.pfnStatusMessage2 = recordMessage;
    // 0x47 is 64 + 4 + 2 + 1, hence the bits 6, 2, 1 and 0 in the expected text.
    rec.byFlags = 0x47;

    const std::string log = folder() + "\\inspector-test.log";
    DeleteFileA(log.c_str());
    SetEnvironmentVariableA("QANTREL_INSPECT_LOG", log.c_str());
    EXPECT_EQ(0, backup(&rec));
    SetEnvironmentVariableA("QANTREL_INSPECT_LOG", nullptr);

    // The offsets show a packed record with 4-byte pointers: 2 bytes of version, seven pointers up
    // to +30, one byte of flags and five reserved make 36. The callback addresses differ between
    // builds and are therefore printed in.
    char expected[2048];
    std::snprintf(expected, sizeof expected,
                  "=== QANTREL request inspector standing in for DBTL50T.DLL: NO database work is done ===\n"
                  "DBBackup(BackupRecord, 36 bytes)\n"
                  "  +0   version                    9 (0x9)\n"
                  "  +2   output directory           \"C:\\DB\\BACKUP\"\n"
                  "  +6   connection                 \"UID=dba;PWD=***;DBF=C:\\DB\\demo.db\"\n"
                  "  +10  engine                     \"dbeng50 -c 8M\"\n"
                  "  +14  confirm callback           0x%08X\n"
                  "  +18  error callback             0x%08X\n"
                  "  +22  message callback           0x%08X\n"
                  "  +26  message callback 2         0x%08X\n"
                  "  +30  flags                      0x47  bits set: 0 1 2 6\n"
                  "  +31  reserved                   00 00 00 00 00\n"
                  "  question \"检查器: 继续备份吗?\" answered yes\n"
                  "  -> returns 0\n",
                  reinterpret_cast<unsigned>(answerYes), reinterpret_cast<unsigned>(reportError),
                  reinterpret_cast<unsigned>(recordMessage), reinterpret_cast<unsigned>(recordMessage));
    // The whole log is compared, so an extra line or an unmasked password fails as surely as a
    // missing field.
    EXPECT_EQ(expected, readFile(log));
    // One function serves both message callbacks, so this also checks the order in which the two
    // texts arrive. The outer parentheses keep the macro from splitting the list at its comma.
    EXPECT_EQ((std::vector<std::string>{ "检查器: 已收到请求", "检查器: 请求已记录" }), g_messages);
    EXPECT_EQ(1u, g_questions.size());
    FreeLibrary(inspector);
}
