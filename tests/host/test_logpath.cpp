// QANTREL_LOG may name a file by a path of any length the system opens: beyond MAX_PATH the
// module opens it in its \\?\ form, up to 32,767 characters. A longer one is no log at all,
// and the call is as without one.
#include "harness.h"
#include "logfile_hooks.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

class LogPath : public HostTest {
protected:
    void TearDown() override
    {
        SetEnvironmentVariableW(L"QANTREL_LOG", nullptr);
        removeFolders();
        HostTest::TearDown();
    }

    // Nested folders in the temporary folder until the path of a file in the deepest is about
    // nChars long; returns that file's path.
    std::wstring deepFile(size_t nChars)
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        std::wstring folder = std::wstring(temp) + L"qantrel-long-path";
        makeFolder(folder);
        while (folder.size() + 1 + 200 + 12 < nChars) {
            folder += L"\\" + std::wstring(200, L'd');
            makeFolder(folder);
        }
        const size_t nName = nChars > folder.size() + 1 + 4 ? nChars - folder.size() - 1 - 4 : 1;
        file_ = folder + L"\\" + std::wstring(nName, L'f') + L".log";
        return file_;
    }

    void makeFolder(const std::wstring& folder)
    {
        CreateDirectoryW((L"\\\\?\\" + folder).c_str(), nullptr);
        folders_.push_back(folder);
    }

    void removeFolders()
    {
        if (!file_.empty())
            DeleteFileW((L"\\\\?\\" + file_).c_str());
        for (auto it = folders_.rbegin(); it != folders_.rend(); ++it)
            RemoveDirectoryW((L"\\\\?\\" + *it).c_str());
        folders_.clear();
        file_.clear();
    }

    static std::string read(const std::wstring& path)
    {
        HANDLE file = CreateFileW((L"\\\\?\\" + path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return "";
        std::string text(1 << 16, '\0');
        DWORD read = 0;
        ReadFile(file, &text[0], static_cast<DWORD>(text.size()), &read, nullptr);
        CloseHandle(file);
        text.resize(read);
        return text;
    }

    // The start of a long path and its length, for a failure message.
    static std::string shortened(const std::wstring& path)
    {
        std::string text = "\"";
        text.append(utf8(path.substr(0, 24))).append("...\" (").append(std::to_string(path.size()));
        return text.append(" characters)");
    }

    std::vector<std::wstring> folders_;
    std::wstring file_;
};

}  // namespace

TEST_F(LogPath, APathLongerThanMaxPathGetsTheCallsLines)
{
    const struct {
        const char* what;
        size_t chars;
        bool prefixed;  // given in the \\?\ form already
    } rows[] = {
        { "under MAX_PATH", 200, false },
        { "over MAX_PATH", 300, false },
        { "over 519 characters", 600, false },
        { "2,000 characters", 2000, false },
        { "2,000 characters in the \\\\?\\ form", 2000, true },
    };
    for (const auto& row : rows) {
        startRow(row.what);
        const std::wstring path = deepFile(row.chars);
        ASSERT_NEAR(static_cast<double>(row.chars), static_cast<double>(path.size()), 12.0) << row.what;
        SetEnvironmentVariableW(L"QANTREL_LOG", ((row.prefixed ? L"\\\\?\\" : L"") + path).c_str());
        EXPECT_EQ(0, callExport("ERASEDB", { "C:\\DB", "demo.db" }, 0)) << row.what;
        const std::string log = read(path);
        EXPECT_NE(std::string::npos, log.find("\tERASEDB\tcall\tlpszDbPath=\"C:\\DB\""))
            << row.what << ", " << path.size() << " characters: " << log.size() << " bytes logged";
        EXPECT_NE(std::string::npos, log.find("\tERASEDB\tresult\t0\r\n")) << row.what;
    }
}

// At MAX_PATH characters a path no longer fits the plain form with its terminator: from 260
// on, the log is opened in the \\?\ form, whether the path is given in full or relative to
// the current folder, and gets every line.
TEST_F(LogPath, FromMaxPathCharactersOnTheLogIsOpenedInTheLongForm)
{
    const struct {
        size_t chars;  // of the full path
        bool relative;
        bool longForm;
    } rows[] = {
        { 259, false, false }, { 260, false, true }, { 261, false, true },
        { 259, true, false },  { 260, true, true },
    };
    watchLogFileCalls();
    for (const auto& row : rows) {
        const std::string what = std::to_string(row.chars) + " characters" +
                                 (row.relative ? ", relative to the current folder" : "");
        startRow(what);
        const std::wstring path = deepFile(row.chars);
        ASSERT_EQ(row.chars, path.size()) << what;
        wchar_t temp[MAX_PATH], previous[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        GetCurrentDirectoryW(MAX_PATH, previous);
        const std::wstring given = row.relative ? path.substr(wcslen(temp)) : path;
        if (row.relative) {
            ASSERT_TRUE(SetCurrentDirectoryW(temp)) << what;
        }
        SetEnvironmentVariableW(L"QANTREL_LOG", given.c_str());
        takeLogFileCalls();
        EXPECT_EQ(0, callExport("ERASEDB", { "C:\\DB", "demo.db" }, 0)) << what;
        SetCurrentDirectoryW(previous);
        const auto calls = takeLogFileCalls();
        const auto open = std::find_if(calls.begin(), calls.end(),
                                       [](const LogFileCall& c) { return c.kind == LogFileCall::kOpen; });
        ASSERT_NE(calls.end(), open) << what << ": the log was not opened";
        const std::wstring expected = row.longForm ? L"\\\\?\\" + path : given;
        EXPECT_TRUE(expected == open->name)
            << what << ": opened " << shortened(open->name) << ", wanted " << shortened(expected);
        const std::string log = read(path);
        EXPECT_NE(std::string::npos, log.find("\tERASEDB\tresult\t0\r\n"))
            << what << ": " << log.size() << " bytes logged";
    }
}

// A relative path is taken from the current folder, and a path with '/' for '\' is read as
// the file functions read it, however long.
TEST_F(LogPath, ALongRelativePathAndForwardSlashesAreReadAsTheFileFunctionsReadThem)
{
    const std::wstring path = deepFile(700);
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryW(temp));
    std::wstring relative = path.substr(wcslen(temp));
    for (wchar_t& ch : relative)
        if (ch == L'\\')
            ch = L'/';
    SetEnvironmentVariableW(L"QANTREL_LOG", relative.c_str());
    EXPECT_EQ(0, callExport("ERASEDB", { "C:\\DB", "demo.db" }, 0));
    SetCurrentDirectoryW(previous);
    EXPECT_NE(std::string::npos, read(path).find("\tERASEDB\tresult\t0\r\n")) << relative.size() << " characters";
}

TEST_F(LogPath, APathBeyondTheSystemsLimitIsNoLogAndChangesNothing)
{
    for (size_t chars : { 32768u, 40000u }) {
        startRow(std::to_string(chars) + " characters");
        const std::wstring path = L"C:\\" + std::wstring(chars - 3, L'x');
        SetEnvironmentVariableW(L"QANTREL_LOG", path.c_str());
        EXPECT_EQ(0, callExport("ERASEDB", { "C:\\DB", "demo.db" }, 0)) << chars;
        EXPECT_EQ(0u, g_host.lastError) << chars;
        EXPECT_EQ(1, countOf("call DBErase")) << chars;
    }
}
