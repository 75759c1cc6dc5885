// What a person sees of the password: nothing. A text of the tools library shown in the
// progress line, in an error box or in a question is masked as the log masks it: every run
// of bytes of the call's password, wherever it starts, and every PWD= or PASSWORD= value up
// to the next ';', is ***. The suite runs again under 1252, 932, 950, 949 and 65001.
#include "harness.h"

namespace {

class ScreenAnyCodePage : public HostTest {};

// The text in the system's ANSI code page, as the tools library would pass it.
std::string ansi(const std::wstring& text)
{
    std::string out(text.size() * 4 + 1, '\0');
    out.resize(WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), &out[0],
                                   static_cast<int>(out.size()), nullptr, nullptr));
    return out;
}

// "Password" in the system's own language.
std::wstring nativeWord()
{
    const struct {
        UINT codePage;
        const wchar_t* word;
    } words[] = {
        { 936, L"密码" }, { 950, L"密碼" },        { 932, L"パスワード" },
        { 949, L"암호" }, { 1252, L"mötdepässé" }, { 65001, L"密码" },
    };
    for (const auto& row : words)
        if (row.codePage == GetACP())
            return row.word;
    ADD_FAILURE() << "no word for code page " << GetACP();
    return L"pw";
}

struct ScreenRow {
    std::string what;
    std::string password, userId;
    std::string toolsText;  // bytes of the system's code page
    std::string shown;      // the same bytes, masked
};

std::vector<ScreenRow> screenRows()
{
    const std::string word = ansi(nativeWord());
    const std::string pw = kPassword;
    std::vector<ScreenRow> rows = {
        { "a password of one letter", "a", "u1", "a: cannot open sales.db", "***: c***nnot open s***les.db" },
        { "the user's name too", "dba", "dba", "UID=dba;PWD=dba", "UID=***;PWD=***" },
        { "PWD= and PASSWORD= of another password, in any case", pw, "u1",
          "uid=u1;pwd=other1;PassWord=other2;DBF=x.db", "uid=u1;pwd=***;PassWord=***;DBF=x.db" },
        { "a word of the system's language", word, "u1", "bad " + word + " here", "bad *** here" },
        { "twice in a row", pw, "u1", pw + pw + ".", "***." },
        { "after a stray lead byte", pw, "u1", "\x81" + pw + " rejected", "\x81*** rejected" },
    };
    // On 936 the bytes of “ (A1 B0) lie across the two characters of 啊爱 (B0 A1 B0 AE).
    if (GetACP() == 936)
        rows.push_back({ "across two characters", "\xA1\xB0", "u1", "\xB0\xA1\xB0\xAE", "\xB0***\xAE" });
    return rows;
}

bool holds(const std::wstring& text, const std::string& password)
{
    return !password.empty() && text.find(wide(password, CP_ACP)) != std::wstring::npos;
}

}  // namespace

// An interactive call shows the text in the progress line, an error box and a question; a
// silent call shows only the question.
TEST_F(ScreenAnyCodePage, ThePasswordIsMaskedInTheProgressLineTheErrorBoxAndTheQuestion)
{
    for (const ScreenRow& row : screenRows()) {
        for (int interactive : { 1, 0 }) {
            const std::string what = row.what + (interactive ? ", interactive" : ", silent");
            startRow(what);
            addAction(kEntryBackup, kActCallback, 22, row.toolsText.c_str());
            addAction(kEntryBackup, kActCallback, 18, row.toolsText.c_str());
            addAction(kEntryBackup, kActCallback, 14, row.toolsText.c_str());
            callExport("BACKUPDB", { "C:\\DB", "sales.db", row.userId.c_str(), row.password.c_str(), "", "" },
                       interactive);
            const std::wstring shown = wide(row.shown, CP_ACP);
            std::vector<std::wstring> expected;
            if (interactive)
                expected.push_back(L"box 错误|" + shown + L"|16");
            expected.push_back(L"box 备份数据库|" + shown + L"|36");
            std::vector<std::wstring> toolsBoxes;
            for (const Event& e : boxes())
                if (e.value != 16 || e.wideText != L"备份数据库文件失败!")
                    toolsBoxes.push_back(L"box " + e.wideTitle + L"|" + e.wideText + L"|" +
                                         std::to_wstring(e.value));
            EXPECT_TEXT_EQ(expected, toolsBoxes) << what;
            const auto callbacks = eventsOf("callback");
            ASSERT_FALSE(callbacks.empty()) << what;
            if (interactive) {
                EXPECT_TEXT_EQ(shown, callbacks[0].window.wideText) << what << ": the progress line";
            }
            for (const Event& e : events())
                EXPECT_FALSE(holds(e.wideText, row.password) || holds(e.window.wideText, row.password))
                    << what << ": shown " << utf8(e.wideText.empty() ? e.window.wideText : e.wideText);
        }
    }
}

// A long text is masked whole, beyond what the stack holds, though masking makes it longer.
TEST_F(ScreenAnyCodePage, ALongToolsTextIsMaskedWhole)
{
    std::string text, masked;
    for (int i = 0; i < 300; ++i) {
        text += "xy";
        masked += "***y";
    }
    addAction(kEntryBackup, kActCallback, 22, text.c_str());
    addAction(kEntryBackup, kActCallback, 18, text.c_str());
    callExport("BACKUPDB", { "C:\\DB", "demo.db", "u1", "x", "", "" }, 1);
    ASSERT_LE(2u, boxes().size());
    EXPECT_TEXT_EQ(wide(masked, CP_ACP), boxes()[0].wideText);
    EXPECT_TEXT_EQ(wide(masked, CP_ACP), eventsOf("callback")[0].window.wideText);
}
