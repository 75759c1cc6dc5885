// What a person reads, on a system of any ANSI code page: the module's own texts converted
// from 936, the tools library's and the host's read by the system's code page. The tests of
// the suite AnyCodePage run again under 1252, 932, 950, 949 and 65001 (tests/CMakeLists.txt).
#include "harness.h"

#include <cstring>

#include "../native/hosttexts.h"

namespace {

class AnyCodePage : public HostTest {
protected:
    static std::vector<Event> callbacks() { return eventsOf("callback"); }
};

std::wstring caption(const std::wstring& text) { return L"caption " + text; }

std::wstring box(const std::wstring& title, const std::wstring& text, int style)
{
    return L"box " + title + L"|" + text + L"|" + std::to_wstring(style);
}

// The text in the system's ANSI code page, as a host or the tools library would pass it.
std::string ansi(const std::wstring& text)
{
    std::string out(text.size() * 4 + 1, '\0');
    out.resize(WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), &out[0],
                                   static_cast<int>(out.size()), nullptr, nullptr));
    return out;
}

// A message of the tools library in words of the system's own language.
const struct {
    UINT codePage;
    const wchar_t* text;
} kToolsTexts[] = {
    { 936, L"正在备份数据库 sales.db" },
    { 950, L"正在備份資料庫 sales.db" },
    { 932, L"データベースをバックアップ中 ｿﾌﾄ" },
    { 949, L"데이터베이스 백업 중" },
    { 1252, L"Sauvegarde de la base « sales » terminée" },
    { 65001, L"备份 バックアップ 백업 Sauvegarde terminée" },
};

std::wstring toolsText()
{
    for (const auto& row : kToolsTexts)
        if (row.codePage == GetACP())
            return row.text;
    ADD_FAILURE() << "no tools text for code page " << GetACP();
    return L"";
}

}  // namespace

TEST_F(AnyCodePage, TheHostRunsUnderTheCodePageItWasStartedFor)
{
    const struct {
        const char* locale;
        UINT codePage;
    } rows[] = {
        { "zh_CN", 936 }, { "en_US", 1252 },  { "ja_JP", 932 }, { "zh_TW", 950 },
        { "ko_KR", 949 }, { "hi_IN", 65001 },  // a language without an ANSI code page: Wine takes UTF-8
    };
    const char* locale = getenv("QANTREL_LOCALE");
    const std::string name = locale ? locale : "zh_CN.UTF-8";
    UINT expected = 0;
    for (const auto& row : rows)
        if (name.rfind(row.locale, 0) == 0)
            expected = row.codePage;
    EXPECT_EQ(expected, GetACP()) << name;
}

// Each export's captions before it is first shown, then its outcome: success, and failure
// where DBToolsFini fails last of all.
TEST_F(AnyCodePage, EveryExportShowsItsCaptionsAndOutcomeInChinese)
{
    const struct {
        const char* name;
        std::vector<const char*> args;
        std::vector<std::wstring> captions;
        const wchar_t* title;
        const wchar_t* success;
        const wchar_t* failure;
    } rows[] = {
        { "BACKUPDB",
          backupArgs(),
          { L"正在备份数据库" },
          L"备份数据库",
          L"备份数据库文件成功!",
          L"备份数据库文件失败!" },
        { "RESTOREDB",
          backupArgs(),
          { L"正在恢复数据库" },
          L"恢复数据库",
          L"恢复数据库文件成功!",
          L"恢复数据库文件失败!" },
        { "UNLOADDB",
          { "D:\\DATA", "S.DB", "u1", "pw", "", "", "" },
          { L"正在卸载数据库数据", L"正在读取数据库信息", L"正在卸载数据库数据" },
          L"卸载数据",
          L"卸载数据库数据成功!",
          L"卸载数据库数据失败!" },
        { "TRANSLOG",
          { "D:\\LOG", "s.log", "", "" },
          { L"正在转换日志文件", L"正在转换日志文件" },
          L"转换日志文件",
          L"转换日志文件成功!",
          L"转换日志文件失败!" },
        { "TRUNCLOG",
          { "C:\\DB", "demo.db", "u1", "pw", "" },
          { L"正在截断日志文件" },
          L"截断日志文件",
          L"截断日志文件成功!",
          L"截断日志文件失败!" },
        { "CREATEDB",
          { "D:\\DATA", "s.db", "", "", "", "" },
          { L"正在创建数据库" },
          L"创建数据库",
          L"创建数据库成功!",
          L"创建数据库失败!" },
        { "ERASEDB",
          { "C:\\DB", "demo.db" },
          { L"正在删除数据库" },
          L"删除数据库",
          L"删除数据库成功!",
          L"删除数据库失败!" },
        { "VALIDATEDB",
          { "C:\\DB", "demo.db", "u1", "pw", "" },
          { L"正在Validate数据库" },
          L"Validate数据库",
          L"Validate数据库成功!",
          L"Validate数据库失败!" },
    };
    for (const auto& row : rows) {
        std::vector<std::wstring> expected;
        for (const std::wstring& text : row.captions)
            expected.push_back(caption(text));
        for (bool failing : { false, true }) {
            startRow(std::string(row.name) + (failing ? ", DBToolsFini fails" : ", DBToolsFini succeeds"));
            script(kEntryToolsFini).result = failing ? 1 : 0;
            EXPECT_EQ(failing ? 1 : 0, callExport(row.name, row.args, 1)) << row.name;
            auto lines = expected;
            lines.push_back(failing ? box(row.title, row.failure, 16) : box(row.title, row.success, 64));
            EXPECT_TEXT_EQ(lines, shownTexts()) << row.name;
        }
    }
}

TEST_F(AnyCodePage, RefusalsAndBindingErrorsAreShownInChinese)
{
    const std::string tooLong(256, 't');
    const struct {
        const char* what;
        const char* name;
        std::vector<const char*> args;
        void (*arrange)();
        std::vector<std::wstring> shown;
    } rows[] = {
        { "no path",
          "BACKUPDB",
          { nullptr, nullptr, nullptr, nullptr, nullptr, nullptr },
          [] {},
          { box(L"错误", L"没有指定数据库路径!", 16) } },
        { "a ';'",
          "VALIDATEDB",
          { "C:\\DB", "demo.db", "u;1", "pw", "" },
          [] {},
          { box(L"错误", L"用户名不能包含分号!", 16) } },
        { "too long",
          "ERASEDB",
          { "C:\\DB", tooLong.c_str() },
          [] {},
          { box(L"错误", L"数据库文件路径太长!", 16) } },
        { "no memory",
          "ERASEDB",
          { "C:\\DB", "demo.db" },
          [] { g_host.allocationsBeforeFailure = 0; },
          { box(L"错误", L"内存不够!", 16) } },
        { "no library",
          "TRUNCLOG",
          { "C:\\DB", "demo.db", "u1", "pw", "" },
          [] { g_host.libraryMissing = true; },
          { box(L"错误", L"装入DBTL50T.DLL失败!", 16) } },
        { "no library for DBTVER",
          "DBTVER",
          {},
          [] { g_host.libraryMissing = true; },
          { box(L"错误", L"装入DBTL50T.DLL失败!", 16) } },
        { "no entry point",
          "BACKUPDB",
          backupArgs(),
          [] { g_host.variant = "standin-no-DBBackup.dll"; },
          { box(L"错误", L"DBBackup地址错误!", 16) } },
        { "DBInfo failed",
          "UNLOADDB",
          { "D:\\DATA", "S.DB", "u1", "pw", "", "", "" },
          [] { script(kEntryInfo).result = 1; },
          { caption(L"正在卸载数据库数据"), caption(L"正在读取数据库信息"),
            box(L"卸载数据", L"读数据库信息失败!", 16) } },
    };
    for (const auto& row : rows) {
        startRow(row.what);
        row.arrange();
        callExport(row.name, row.args, 1);
        EXPECT_TEXT_EQ(row.shown, shownTexts()) << row.what;
    }
}

// The window is Unicode, so the module's caption and the tools library's text share it; a
// question and an error put a text of the tools library under a title of the module's.
TEST_F(AnyCodePage, TheToolsLibrarysTextsAreReadByTheSystemsCodePage)
{
    const std::wstring text = toolsText();
    const std::string bytes = ansi(text);
    ASSERT_TEXT_EQ(text, wide(bytes, CP_ACP)) << "the text is one of this code page";
    addAction(kEntryBackup, kActCallback, 22, bytes.c_str());
    addAction(kEntryBackup, kActCallback, 14, bytes.c_str());
    addAction(kEntryBackup, kActCallback, 18, bytes.c_str());
    EXPECT_EQ(1, callExport("BACKUPDB", backupArgs(), 1));
    EXPECT_TEXT_EQ((std::vector<std::wstring>{ caption(L"正在备份数据库"), box(L"备份数据库", text, 36),
                                               box(L"错误", text, 16),
                                               box(L"备份数据库", L"备份数据库文件失败!", 16) }),
                   shownTexts());
    const WindowState window = callbacks()[0].window;
    EXPECT_TRUE(window.unicode);
    EXPECT_TEXT_EQ(L"正在备份数据库", window.wideCaption);
    EXPECT_TEXT_EQ(text, window.wideText);
}

TEST_F(AnyCodePage, EachQuestionHasItsOwnTitle)
{
    const std::string question = ansi(toolsText());
    const struct {
        const char* name;
        std::vector<const char*> args;
        int entry;
        int offset;
        const wchar_t* title;
    } rows[] = {
        { "BACKUPDB", backupArgs(), kEntryBackup, 14, L"备份数据库" },
        { "RESTOREDB", backupArgs(), kEntryBackup, 14, L"恢复数据库文件" },
        { "UNLOADDB", { "D:\\DATA", "S.DB", "u", "p", "", "", "" }, kEntryUnload, 30, L"卸载数据" },
        { "TRANSLOG", { "D:\\LOG", "s.log", "", "" }, kEntryTranslateLog, 14, L"转换日志文件" },
        { "ERASEDB", { "C:\\DB", "demo.db" }, kEntryErase, 6, L"删除数据库文件" },
    };
    for (const auto& row : rows) {
        startRow(row.name);
        addAction(row.entry, kActCallback, row.offset, question.c_str());
        callExport(row.name, row.args, 0);
        ASSERT_EQ(1u, boxes().size()) << row.name;
        EXPECT_TEXT_EQ(box(row.title, toolsText(), 36), shownTexts().back()) << row.name;
    }
}

// The host's texts are trimmed, tested for a final '\' and joined by the characters of the
// system's code page; the bytes sent stay the host's own.
TEST_F(AnyCodePage, HostTextsAreReadByTheSystemsCodePage)
{
    int tested = 0;
    for (const HostTextRow& row : kHostTextRows) {
        if (row.codePage != GetACP())
            continue;
        ++tested;
        clearEvents();
        const std::wstring dir = wide(reinterpret_cast<const char*>(row.dir), CP_UTF8);
        const std::wstring path = wide(reinterpret_cast<const char*>(row.path), CP_UTF8);
        const std::string bytes = ansi(dir);
        ASSERT_TEXT_EQ(dir, wide(bytes, CP_ACP)) << row.what << ": a text of this code page";
        ASSERT_EQ(0, callExport("ERASEDB", { bytes.c_str(), "demo.db" }, 0)) << row.what;
        const std::wstring sent = wide(textAt(kEntryErase, 2), CP_ACP);
        EXPECT_TEXT_EQ(path, sent) << row.what;
    }
    EXPECT_LE(2, tested) << "rows for code page " << GetACP();
}

// A tools message may echo the connection string. It is shown masked, and each wide copy of
// what is shown is wiped all the same: a long one
// on the heap, which the checks after every test search; a short one on the stack, which
// the stand-in's next action reads straight after the callback returned, with the stand-in's
// journal dropped meanwhile, before anything runs over the dead frames. A box's copies
// lie deep enough to be read whole; the message line's short copy is made by the same class.
TEST_F(AnyCodePage, WideCopiesOfAnEchoedPasswordAreWiped)
{
    const std::string echo = std::string("UID=u1;PWD=") + kPassword + ";DBF=demo.db";
    const std::string longEcho = std::string(300, '.') + echo;
    const std::string shownEcho = "UID=u1;PWD=***;DBF=demo.db";
    const std::string shownLongEcho = std::string(300, '.') + shownEcho;
    std::wstring shown;
    MEMORY_BASIC_INFORMATION stack;
    VirtualQuery(&stack, &stack, sizeof stack);
    const auto* stackLow = static_cast<const char*>(stack.AllocationBase);
    const auto* stackHigh = reinterpret_cast<const char*>(&stack);  // the module's frames lie below
    enum { kQuiet = 1, kRead };  // the stand-in's journal is dropped between the two
    size_t echoChars = 0;
    int echoesOnStack = 0, holding = 0;
    g_host.onHostAction = [&](int tag) {
        g_host.standinJournal = tag == kRead;
        if (tag != kRead)
            return;
        for (const auto& [copy, chars] : g_host.shownCopies) {
            const auto* at = reinterpret_cast<const char*>(copy);
            if (at < stackLow || at >= stackHigh || chars != echoChars)
                continue;
            ++echoesOnStack;
            holding += std::memcmp(at, shown.data(), chars * sizeof(wchar_t)) == 0;
        }
    };
    const struct {
        const char* what;
        int offset;
        const std::string* text;
        const std::string* shown;
        int onStack;  // copies of the echo on the stack
    } rows[] = {
        { "message", 22, &longEcho, &shownLongEcho, 0 },  { "question", 14, &echo, &shownEcho, 1 },
        { "question", 14, &longEcho, &shownLongEcho, 0 }, { "error", 18, &echo, &shownEcho, 1 },
        { "error", 18, &longEcho, &shownLongEcho, 0 },
    };
    for (const auto& row : rows) {
        std::memset(g_host.script.entries, 0, sizeof g_host.script.entries);
        g_host.shownCopies.clear();
        g_host.shownCopies.reserve(16);  // no allocation while the dead frames are read
        shown = wide(*row.shown, CP_ACP);
        echoChars = shown.size();
        echoesOnStack = holding = 0;
        addAction(kEntryBackup, kActHost).tag = kQuiet;
        addAction(kEntryBackup, kActCallback, row.offset, row.text->c_str());
        addAction(kEntryBackup, kActHost).tag = kRead;
        callExport("BACKUPDB", backupArgs(), 1);
        EXPECT_EQ(row.onStack, echoesOnStack)
            << row.what << " of " << echoChars << " characters: copies of it on the stack";
        EXPECT_EQ(0, holding) << row.what << " of " << echoChars
                              << " characters: copies on the stack still hold it";
    }
}
