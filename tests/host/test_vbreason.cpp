// qantrel.bas's QantrelReason, run statement by statement as Visual Basic 6 runs it: a String
// passed ByVal to a declared function goes out as an ANSI copy in the system's code page and
// comes back converted whole, so a Chinese reason (two bytes a character on 936) comes back
// with fewer characters than the bytes FormatMessageA counts. The emulation knows only the
// statements the helper uses; another statement fails the test, to be taught here.
#include "harness.h"

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

namespace {

std::string helperSource()
{
    std::ifstream in(QANTREL_SOURCE_DIR "/toolkit/declarations/qantrel.bas", std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    const size_t begin = text.find("Public Function QantrelReason(");
    const size_t end = text.find("End Function", begin);
    if (begin == std::string::npos || end == std::string::npos)
        return "";
    return text.substr(begin, end - begin);
}

// VB's variables of the function: Strings as UTF-16, Longs as numbers.
struct VbFrame {
    std::map<std::string, std::wstring> strings;
    std::map<std::string, long> longs;
    std::wstring result;
};

// A declared function's ByVal String: the ANSI copy it gets, and the String made again from
// all of that copy's bytes after the call.
long callFormatMessageA(std::wstring& buffer, long size, long code, long language)
{
    std::string ansi(buffer.size() * 2 + 1, '\0');
    ansi.resize(WideCharToMultiByte(CP_ACP, 0, buffer.data(), static_cast<int>(buffer.size()), &ansi[0],
                                    static_cast<int>(ansi.size()), nullptr, nullptr));
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        GetModuleHandleA("QANTREL.DLL"), static_cast<DWORD>(code),
                                        static_cast<DWORD>(language), &ansi[0], static_cast<DWORD>(size), nullptr);
    buffer.assign(ansi.size(), L'\0');
    buffer.resize(MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), &buffer[0],
                                      static_cast<int>(buffer.size())));
    return static_cast<long>(length);
}

long number(const VbFrame& frame, const std::string& expr, std::string* error)
{
    static const std::regex instr(R"(InStr\((\w+)( & vbNullChar)?, vbNullChar\)( - 1)?)");
    std::smatch m;
    if (std::regex_match(expr, std::regex(R"(\d+)")))
        return std::stol(expr);
    if (frame.longs.count(expr))
        return frame.longs.at(expr);
    if (std::regex_match(expr, m, instr) && frame.strings.count(m[1])) {
        std::wstring text = frame.strings.at(m[1]);
        if (m[2].matched)
            text += L'\0';
        const size_t at = text.find(L'\0');
        const long position = at == std::wstring::npos ? 0 : static_cast<long>(at) + 1;
        return m[3].matched ? position - 1 : position;
    }
    *error = "a number the emulation does not know: " + expr;
    return 0;
}

// Runs the helper's body for one code and language; *error says what it could not run.
std::wstring runHelper(const std::string& body, long code, long language, std::string* error)
{
    VbFrame frame;
    frame.longs["nCode"] = code;
    frame.longs["nLanguage"] = language;
    static const std::regex fill(R"((\w+) = String\$\((\d+), vbNullChar\))");
    static const std::regex format(
        R"((\w+) = FormatMessage\(FORMAT_MESSAGE_FROM_HMODULE Or FORMAT_MESSAGE_IGNORE_INSERTS, GetModuleHandle\("QANTREL.DLL"\), nCode, nLanguage, (\w+), (\d+), 0\))");
    static const std::regex left(R"((\w+) = Left\$\((\w+), (.+)\))");
    std::istringstream lines(body);
    std::string line;
    std::getline(lines, line);  // the function's own line
    while (std::getline(lines, line) && error->empty()) {
        line = std::regex_replace(line, std::regex(R"(^\s+|\s+$)"), "");
        std::smatch m;
        if (line.empty() || line[0] == '\'' || line.rfind("Const ", 0) == 0 || line.rfind("Dim ", 0) == 0)
            continue;
        if (std::regex_match(line, m, fill)) {
            frame.strings[m[1]] = std::wstring(std::stoul(m[2]), L'\0');
        } else if (std::regex_match(line, m, format) && frame.strings.count(m[2])) {
            frame.longs[m[1]] = callFormatMessageA(frame.strings[m[2]], std::stol(m[3]), code, language);
        } else if (std::regex_match(line, m, left) && frame.strings.count(m[2])) {
            const long count = number(frame, m[3], error);
            const std::wstring& text = frame.strings[m[2]];
            if (count < 0)
                *error = "Left$ with " + std::to_string(count) + " characters: run-time error 5";
            const std::wstring value = text.substr(0, static_cast<size_t>(std::max(count, 0L)));
            if (m[1] == "QantrelReason")
                frame.result = value;
            else
                frame.strings[m[1]] = value;
        } else {
            *error = "a statement the emulation does not know: " + line;
        }
    }
    return frame.result;
}

// What the reason's words can be on this system: the message table's text, as the system's
// ANSI code page holds it.
std::wstring expectedWords(long code, long language)
{
    char text[512] = "";
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        GetModuleHandleA("QANTREL.DLL"), static_cast<DWORD>(code),
                                        static_cast<DWORD>(language), text, sizeof text, nullptr);
    return wide(std::string(text, length), CP_ACP);
}

}  // namespace

TEST(VbReasonAnyCodePage, QantrelReasonGivesTheWordsWithNoTrailingNulls)
{
    const std::string body = helperSource();
    ASSERT_FALSE(body.empty()) << "no QantrelReason in qantrel.bas";
    const long kChinese = 0x804, kEnglish = 0x409;
    for (long code : { QANTREL_E_NO_DB_PATH, QANTREL_E_PASSWORD_SEMICOLON, QANTREL_E_BROKEN_CHARACTER,
                       QANTREL_E_NO_WINDOW, QANTREL_E_DECLINED }) {
        for (long language : { kChinese, kEnglish, 0L }) {
            std::string error;
            const std::wstring words = runHelper(body, code, language, &error);
            ASSERT_EQ("", error);
            const std::wstring expected = expectedWords(code, language);
            EXPECT_FALSE(expected.empty()) << std::hex << "0x" << code << ", language 0x" << language;
            EXPECT_EQ(std::wstring::npos, words.find(L'\0'))
                << std::hex << "0x" << code << ", language 0x" << language << ": " << std::dec
                << words.size() - words.find(L'\0') << " NULs at the end";
            EXPECT_TEXT_EQ(expected, words) << std::hex << "0x" << code << ", language 0x" << language;
        }
    }
    std::string error;
    EXPECT_TEXT_EQ(L"", runHelper(body, 0x20000509, kEnglish, &error)) << "a code without words";
    EXPECT_EQ("", error);
}
