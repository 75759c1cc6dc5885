// The operation log's line as a reader takes it: time, process and thread in every line, a
// UTF-8 file with one byte order mark, every text one field whatever it holds, long texts
// cut with a mark at a whole character of the code page, and the arguments line kept to
// size with every argument.
#include "logreader.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <regex>

TEST_F(OperationLog, EveryLineCarriesTimeProcessAndThreadAndTheFileIsUtf8WithAByteOrderMark)
{
    ASSERT_EQ(1, callExport("BACKUPDB", { "C:\\DB", "demo.db", "u1", "p;w", "", "" }, 0));
    const std::string raw = readFile(path_);
    EXPECT_EQ(kBom, raw.substr(0, 3));
    EXPECT_NE(std::string::npos, raw.find("\tBACKUPDB\trefused\t\xE5\xAF\x86\xE7\xA0\x81")) << "密码 in UTF-8";
    ASSERT_EQ(0, callExport("BACKUPDB", backupArgs(), 0));
    const std::string twice = readFile(path_);
    EXPECT_EQ(std::string::npos, twice.find(kBom, 3)) << "one byte order mark, at the start only";
    const std::regex time(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})");
    for (const LogLine& l : lines()) {
        EXPECT_TRUE(std::regex_match(l.time, time)) << l.time;
        EXPECT_EQ(std::to_string(GetCurrentProcessId()), l.pid);
        EXPECT_EQ(std::to_string(GetCurrentThreadId()), l.tid);
    }
}

// Texts of the tools library that would break a line or a field: a reader gets each back
// as one field, controls as spaces. With QANTREL_LOG_SAMPLE set, the log and the texts a
// reader must get are left in the test's folder for a reader in Python.
TEST_F(OperationLog, EveryTextReadsAsOneFieldWhateverItHolds)
{
    const struct {
        const char* what;
        std::string text;  // as the tools library sends it
        std::string read;  // as a reader of the log gets it
    } rows[] = {
        { "CR LF", "第一行\r\n第二行", "第一行  第二行" },
        { "a lone LF and a lone CR", "a\nb\rc", "a b c" },
        { "a tab", "a\tb", "a b" },
        { "DEL and other controls", "a\x7F\x01\x1B[0m\x1F", "a   [0m " },
        { "a quote that opens and never closes", "\"C:\\DATA\\sales.db is locked",
          "\"C:\\DATA\\sales.db is locked" },
        { "quotes at the start and inside", "\"a\" and \"\"b\"", "\"a\" and \"\"b\"" },
        { "blanks before a quote", "   \"x", "   \"x" },
        { "a quote inside only", "3.5\" disk", "3.5\" disk" },
        { "a quote alone", "\"", "\"" },
        { "a stray lead byte before a line feed", "\x81\n第二行", "? 第二行" },
        { "a stray lead byte before a quote", "\x81\"x", "?\"x" },
        { "a stray lead byte at the end", "abc\x81", "abc?" },
    };
    std::vector<std::string> expected;
    for (const auto& row : rows) {
        std::memset(g_host.script.entries, 0, sizeof g_host.script.entries);
        addAction(kEntryBackup, kActCallback, 22, row.text.c_str());
        ASSERT_EQ(0, callExport("BACKUPDB", backupArgs(), 0)) << row.what;
        expected.push_back(row.read);
    }
    const auto read = textsOf(lines(), "message");
    EXPECT_EQ(expected.size(), read.size()) << "message lines";
    for (size_t i = 0; i < std::min(read.size(), expected.size()); ++i)
        EXPECT_TEXT_EQ(expected[i], read[i]) << rows[i].what;

    if (getenv("QANTREL_LOG_SAMPLE")) {
        CopyFileA(path_.c_str(), "log-sample.tsv", FALSE);
        std::ofstream texts("log-sample.expected", std::ios::binary);
        for (const std::string& text : expected)
            texts << utf8(text) << "\n";
    }
}

TEST_F(OperationLog, ALongTextIsCutWithAMarkAndTheArgumentsLineKeepsEveryArgument)
{
    const std::string huge(65536, 'm');
    const std::string splitAtTheCut = std::string(2047, 'm') + "数据";
    addAction(kEntryBackup, kActCallback, 22, huge.c_str());
    addAction(kEntryBackup, kActCallback, 22, splitAtTheCut.c_str());
    ASSERT_EQ(0, callExport("BACKUPDB", backupArgs(), 1));
    const std::vector<std::string> cutTexts = { std::string(2048, 'm') + " [...cut]",
                                                std::string(2047, 'm') + " [...cut]" };
    EXPECT_TEXT_EQ(cutTexts, textsOf(lines(), "message"));

    // The arguments line keeps to 2048 bytes: the longest values are cut alike, just enough.
    const std::string longPath = "C:\\" + std::string(2997, 'p');
    const std::string longUser(3000, 'u');
    const auto line = [](const std::string& dbPath, const std::string& userId) {
        return "lpszDbPath=\"" + dbPath + "\" lpszDbFile=\"demo.db\" lpszUserId=\"" + userId +
               "\" lpszPassword=*** lpszOutputDir=\"C:\\B\" lpszEngine=\"" + kEngineDefault + "\" nInteractive=0";
    };
    const auto cutTo = [](const std::string& text, size_t bytes) {
        return text.substr(0, bytes - 9) + " [...cut]";
    };
    const size_t oneCut = 2048 - line("", "u1").size(), twoCuts = (2048 - line("", "").size()) / 2;
    const struct {
        const char* what;
        std::vector<const char*> args;
        std::string expected;
    } rows[] = {
        { "one long value",
          { longPath.c_str(), "demo.db", "u1", kPassword, "C:\\B", "" },
          line(cutTo(longPath, oneCut), "u1") },
        { "two long values",
          { longPath.c_str(), "demo.db", longUser.c_str(), kPassword, "C:\\B", "" },
          line(cutTo(longPath, twoCuts), cutTo(longUser, twoCuts)) },
    };
    for (const auto& row : rows) {
        startRow(row.what);
        callExport("BACKUPDB", row.args, 0);
        const auto calls = textsOf(lines(), "call");
        ASSERT_EQ(1u, calls.size()) << row.what;
        EXPECT_TEXT_EQ(row.expected, calls[0]) << row.what;
        EXPECT_LE(calls[0].size(), 2048u) << row.what;
    }
}

// The module's texts are code page 936 whatever the system's code page, and the tools
// library's texts are in the system's ANSI code page: each reaches the log as it reads.
TEST_F(OperationLogAnyCodePage, OwnTextsAreReadIn936AndToolsTextsInTheAnsiCodePage)
{
    const struct {
        UINT codePage;
        std::wstring toolsText;
    } rows[] = {
        { 936, L"备份完成" },         { 1252, L"Sauvegarde terminée, 2 fichiers copiés" },
        { 932, L"バックアップ完了" }, { 950, L"備份完成" },
        { 949, L"資料 完了" },        { 65001, L"Sauvegarde terminée, 备份完成" },
    };
    const auto row = std::find_if(std::begin(rows), std::end(rows),
                                  [](const auto& r) { return r.codePage == GetACP(); });
    ASSERT_NE(std::end(rows), row) << "no row for code page " << GetACP();
    const std::string toolsText = inCodePage(row->toolsText, CP_ACP);
    addAction(kEntryValidate, kActCallback, 18, toolsText.c_str());
    ASSERT_EQ(0, callExport("VALIDATEDB", kValidCalls[2].args, 0));
    const auto all = lines();
    const std::vector<std::string> toolsLine = { inCodePage(row->toolsText, 936) },
                                   ownLine = { "Validate数据库成功!" };
    EXPECT_TEXT_EQ(toolsLine, textsOf(all, "message")) << "code page " << row->codePage;
    EXPECT_TEXT_EQ(ownLine, textsOf(all, "succeeded")) << "code page " << row->codePage;
}

// A long text is cut at a whole character of the system's code page, UTF-8's sequences of
// three bytes included: no replacement character, no '?' where a character was cut.
TEST_F(OperationLogAnyCodePage, ALongTextIsCutAtAWholeCharacterOfTheCodePage)
{
    // A character of three bytes in UTF-8, two in the East Asian code pages, one elsewhere.
    const std::wstring wide(1400, GetACP() == 1252 ? L'\x00E9' : L'\x65E5');  // é or 日
    const std::string message = inCodePage(wide, CP_ACP);
    const std::string path = "C:\\" + inCodePage(wide, CP_ACP);
    addAction(kEntryBackup, kActCallback, 22, message.c_str());
    callExport("BACKUPDB", backupArgs(), 0);
    callExport("BACKUPDB", { path.c_str(), "demo.db", "u1", kPassword, "", "" }, 0);
    const std::string raw = readFile(path_);
    const size_t replacement = raw.find("\xEF\xBF\xBD");
    EXPECT_EQ(std::string::npos, replacement)
        << "code page " << GetACP() << ": a replacement character at byte " << replacement << " of the log";
    const size_t cutBroken = raw.find("? [...cut]");
    EXPECT_EQ(std::string::npos, cutBroken)
        << "code page " << GetACP() << ": a broken character before the cut at byte " << cutBroken;
    EXPECT_NE(std::string::npos, raw.find(" [...cut]")) << "the texts were cut";
}

// What the system's code page can say that a reader would take for the end of a line or a
// field becomes a space: controls in every code page, and in UTF-8 also NEL and the Unicode
// line and paragraph separators.
TEST_F(OperationLogAnyCodePage, LineBreaksOfTheCodePageInToolsTextsBecomeSpaces)
{
    const struct {
        UINT codePage;
        std::wstring toolsText;
        std::wstring read;
    } rows[] = {
        { 936, L"备份\r\n完成", L"备份  完成" },
        { 1252, L"Sauvegarde\nterminée", L"Sauvegarde terminée" },
        { 932, L"バックアップ\t完了", L"バックアップ 完了" },
        { 950, L"備份\r完成", L"備份 完成" },
        { 949, L"資料\x0B完了", L"資料 完了" },
        { 65001, L"第一行\x2028第二行\x2029第三行\x0085完", L"第一行 第二行 第三行 完" },
    };
    const auto row = std::find_if(std::begin(rows), std::end(rows),
                                  [](const auto& r) { return r.codePage == GetACP(); });
    ASSERT_NE(std::end(rows), row) << "no row for code page " << GetACP();
    const std::string toolsText = inCodePage(row->toolsText, CP_ACP);
    ASSERT_TEXT_EQ(row->toolsText, wide(toolsText, CP_ACP)) << "the text is one of code page " << GetACP();
    addAction(kEntryValidate, kActCallback, 18, toolsText.c_str());
    ASSERT_EQ(0, callExport("VALIDATEDB", kValidCalls[2].args, 0));
    const auto messages = textsOf(lines(), "message");
    ASSERT_EQ(1u, messages.size());
    EXPECT_TEXT_EQ(row->read, wide(messages[0]))
        << "code page " << row->codePage << " (read back in code page 936: '?' stands for a character it lacks)";
}

// A double-byte character whose trail byte is 0x40 ('@' on its own) is a whole character, in
// a text of the tools library and in an argument: 一 is A4 40 in 950, the ideographic space
// 81 40 in 932, 丂 81 40 in 936. Code pages with no such character have a row of their own.
TEST_F(OperationLogAnyCodePage, ATrailByteOf0x40IsPartOfItsCharacter)
{
    const struct {
        UINT codePage;
        std::wstring text;
    } rows[] = {
        { 936, L"丂@丂" },     { 950, L"一二三@" }, { 932, L"全角\x3000空白" },
        { 949, L"資料@完了" }, { 1252, L"é@" },     { 65001, L"一\x3000@" },
    };
    const auto row = std::find_if(std::begin(rows), std::end(rows),
                                  [](const auto& r) { return r.codePage == GetACP(); });
    ASSERT_NE(std::end(rows), row) << "no row for code page " << GetACP();
    const std::string text = inCodePage(row->text, CP_ACP);
    ASSERT_TEXT_EQ(row->text, wide(text, CP_ACP)) << "the text is one of code page " << GetACP();
    const std::string folder = "C:\\" + text;
    EXPECT_EQ(0, callExport("VALIDATEDB", { folder.c_str(), "demo.db", "u1", kPassword, "" }, 0))
        << "code page " << row->codePage << ": the argument was refused";
    addAction(kEntryValidate, kActCallback, 18, text.c_str());
    ASSERT_EQ(0, callExport("VALIDATEDB", kValidCalls[2].args, 0)) << "code page " << row->codePage;
    const auto all = lines();
    const auto calls = textsOf(all, "call");
    ASSERT_EQ(2u, calls.size()) << "code page " << row->codePage;
    EXPECT_NE(std::wstring::npos, wide(calls[0]).find(L"lpszDbPath=\"C:\\" + row->text + L"\""))
        << "code page " << row->codePage << ": " << utf8(calls[0]);
    const auto messages = textsOf(all, "message");
    ASSERT_EQ(1u, messages.size()) << "code page " << row->codePage;
    EXPECT_TEXT_EQ(row->text, wide(messages[0]))
        << "code page " << row->codePage << " (read back in code page 936: '?' stands for a character it lacks)";
}
