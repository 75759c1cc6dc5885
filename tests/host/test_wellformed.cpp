// A text argument must be whole characters of the system's ANSI code page. A lead byte
// without its trail byte would take the '\' or ';' the module joins after it into one
// character (ERASEDB("X\x81", "a.db") would name X乗a.db), so any such text is refused
// before anything is loaded. The suite runs again under 1252, 932, 950, 949 and 65001:
// 1252 has no lead bytes, and UTF-8 has rules of its own.
#include "harness.h"

#include <algorithm>

namespace {

class WellFormedAnyCodePage : public HostTest {};

struct TextRow {
    const char* what;
    const char* text;
};

bool isDoubleByte() { return GetACP() == 936 || GetACP() == 932 || GetACP() == 950 || GetACP() == 949; }

// Texts that are not whole characters on this system.
std::vector<TextRow> brokenTexts()
{
    if (isDoubleByte())
        return { { "a lead byte at the end", "X\x81" },
                 { "a lead byte before a blank", "X\x81 Y" },
                 { "a lead byte before a control", "X\x81\x09Y" },
                 { "a lead byte alone", "\x81" } };
    if (GetACP() == CP_UTF8)
        return { { "a sequence cut short at the end", "X\xC3" },
                 { "three bytes cut short", "X\xE4\xB8" },
                 { "a continuation byte alone", "X\x80Y" },
                 { "a sequence cut short before a blank", "X\xE4\xB8 Y" },
                 { "an overlong '/'", "X\xC0\xAF" },
                 { "a surrogate", "X\xED\xA0\x80" },
                 { "above U+10FFFF", "X\xF4\x90\x80\x80" } };
    return {};
}

// Texts that are whole characters on this system, and pass.
std::vector<TextRow> wholeTexts()
{
    switch (GetACP()) {
    case 936: return { { "a trail byte 0x5C", "X\x81\x5C" }, { "Chinese", "\xD6\xD0\xCE\xC4" } };
    case 932: return { { "a trail byte 0x5C", "X\x83\x5C" }, { "half-width katakana", "\xB1\xB2" } };
    case 950: return { { "a trail byte 0x5C", "X\xA5\x5C" } };
    case 949: return { { "Korean", "\xB0\xA1" } };
    case 1252: return { { "0x81, no lead byte here", "X\x81" }, { "accents", "caf\xE9" } };
    case CP_UTF8: return { { "two bytes", "caf\xC3\xA9" }, { "four bytes", "\xF0\x9F\x98\x80" } };
    }
    ADD_FAILURE() << "no texts for code page " << GetACP();
    return {};
}

}  // namespace

// Every text argument of every export, whichever it is, is checked; the first two broken
// texts stand for all.
TEST_F(WellFormedAnyCodePage, ATextThatIsNotWholeCharactersIsRefusedInEveryArgument)
{
    const auto all = brokenTexts();
    const std::vector<TextRow> broken(all.begin(), all.begin() + std::min<size_t>(all.size(), 2));
    int refused = 0;
    for (const ValidCall& call : kValidCalls) {
        for (size_t i = 0; i < call.args.size(); ++i) {
            for (const TextRow& row : broken) {
                auto args = call.args;
                args[i] = row.text;
                clearEvents();
                EXPECT_EQ(1, callExport(call.name, args, 0))
                    << call.name << " argument " << i + 1 << ", " << row.what;
                EXPECT_EQ(QANTREL_E_BROKEN_CHARACTER, g_host.lastError)
                    << std::hex << "got 0x" << g_host.lastError << ": " << call.name << " argument " << i + 1
                    << ", " << row.what;
                EXPECT_EQ(0u, eventsOf("load").size()) << call.name << " argument " << i + 1 << ", " << row.what;
                ++refused;
            }
        }
    }
    if (isDoubleByte() || GetACP() == CP_UTF8) {
        EXPECT_LT(0, refused);
    }
}

// Each broken text is refused; the reason is shown only in an interactive call.
TEST_F(WellFormedAnyCodePage, EveryBrokenTextIsRefusedAndShownOnlyWhenInteractive)
{
    for (const TextRow& row : brokenTexts()) {
        clearEvents();
        EXPECT_EQ(1, callExport("ERASEDB", { row.text, "a.db" }, 0)) << row.what;
        EXPECT_EQ(QANTREL_E_BROKEN_CHARACTER, g_host.lastError)
            << std::hex << "got 0x" << g_host.lastError << ": " << row.what;
        EXPECT_TEXT_EQ(std::vector<std::string>{}, trace()) << row.what;
    }
    if (!brokenTexts().empty())
        expectRefusals("BACKUPDB", { { { "C:\\DB", "demo.db", "u1", brokenTexts()[0].text, "", "" },
                                       "参数包含不完整的字符!" } });
}

// A well-formed text goes to the tools library as it was given: a trail byte 0x5C stays
// part of its character and is no separator.
TEST_F(WellFormedAnyCodePage, WholeCharactersPassAsTheyAre)
{
    for (const TextRow& row : wholeTexts()) {
        clearEvents();
        EXPECT_EQ(0, callExport("ERASEDB", { row.text, "a.db" }, 0))
            << row.what << std::hex << ", got 0x" << g_host.lastError;
        EXPECT_EQ(std::string(row.text) + "\\a.db", textAt(kEntryErase, 2)) << row.what;
    }
}
