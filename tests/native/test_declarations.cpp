// The host-language declarations agree with the C header: every function, its parameters
// by name and order, and the stdcall / ANSI conventions each language needs.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#ifndef QANTREL_SOURCE_DIR
#error QANTREL_SOURCE_DIR must name the repository
#endif

namespace {

using Signatures = std::map<std::string, std::vector<std::string>>;

// Returns the whole file, or an empty string when it cannot be opened. No pattern matches in an
// empty text, so a wrong path shows up as functions or constants missing from a map, not as an
// error here.
std::string readFile(const std::string& relative)
{
    std::ifstream in(std::string(QANTREL_SOURCE_DIR) + "/" + relative);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Collects capture group 1 of each match, in the order of the text, so the pattern must have such
// a group. Whatever the pattern does not match is left out silently and shows only when the lists
// are compared.
std::vector<std::string> names(const std::string& list, const std::regex& one)
{
    std::vector<std::string> out;
    for (std::sregex_iterator i(list.begin(), list.end(), one), end; i != end; ++i)
        out.push_back((*i)[1]);
    return out;
}

// Maps each function to its parameter names. The last word before a comma or the end of the list
// is the name, so "const char* dir, int n" gives dir and n. Types are dropped, and no test
// compares them with the header's.
Signatures fromHeader()
{
    const std::string text = readFile("include/qantrel.h");
    Signatures sigs;
    const std::regex fn(R"(int WINAPI (\w+)\(([^)]*)\);)");
    for (std::sregex_iterator i(text.begin(), text.end(), fn), end; i != end; ++i)
        sigs[(*i)[1]] = names((*i)[2], std::regex(R"((\w+)\s*(?:,|$))"));
    return sigs;
}

}  // namespace

TEST(Declarations, HeaderDeclaresTheNineExports)
{
    const Signatures header = fromHeader();
    // The other tests compare against this same map, and two empty maps would be equal. The count
    // is what notices a header that was not read or a declaration the pattern no longer fits.
    ASSERT_EQ(9u, header.size());
    // One long list and one single parameter: the latter has no comma after it, so it is found
    // only through the end-of-list branch of the pattern.
    EXPECT_EQ(9u, header.at("UNLOADDB").size());
    EXPECT_EQ((std::vector<std::string>{ "nInteractive" }), header.at("DBTVER"));
}

TEST(Declarations, VisualBasicMatchesTheHeader)
{
    const std::string text = readFile("toolkit/declarations/qantrel.bas");
    Signatures vb;
    // The parenthesis must follow the library name directly and the result must be As Long. A
    // declaration of another shape is not matched, and the comparison below then lacks that
    // function.
    const std::regex fn(R"(Public Declare Function (\w+) Lib "QANTREL.DLL" \(([^)]*)\) As Long)");
    for (std::sregex_iterator i(text.begin(), text.end(), fn), end; i != end; ++i) {
        const std::string params = (*i)[2];
        // Visual Basic passes by reference unless told otherwise. ByVal is therefore part of the
        // pattern: a parameter without it drops out of the list and the comparison fails.
        vb[(*i)[1]] = names(params, std::regex(R"(ByVal (\w+) As (?:String|Long))"));
        EXPECT_EQ(std::string::npos, params.find("ByRef")) << (*i)[1];
    }
    EXPECT_EQ(fromHeader(), vb);
}

TEST(Declarations, PowerBuilderMatchesTheHeaderWithAnsiStrings)
{
    const std::string text = readFile("toolkit/declarations/qantrel_powerbuilder.txt");
    Signatures pb;
    // Group 3 is the exported name, group 4 the optional ;Ansi, which stays unmatched when the
    // alias has none.
    const std::regex fn(R"(FUNCTION long (\w+)\(([^)]*)\) LIBRARY "QANTREL.DLL" ALIAS FOR "(\w+)(;Ansi)?")");
    for (std::sregex_iterator i(text.begin(), text.end(), fn), end; i != end; ++i) {
        const std::string params = (*i)[2];
        pb[(*i)[1]] = names(params, std::regex(R"((?:string|long|ulong) (\w+))"));
        EXPECT_EQ((*i)[1], (*i)[3]);
        // Holds in both directions: a function taking a string must be marked ;Ansi, and one
        // taking numbers alone must not be.
        EXPECT_EQ(params.find("string") != std::string::npos, (*i)[4].matched) << (*i)[1] << " needs ;Ansi";
    }
    EXPECT_EQ(fromHeader(), pb);
}

TEST(Declarations, PowerBuilder9MatchesTheHeaderWithoutAnsi)
{
    const std::string text = readFile("toolkit/declarations/qantrel_powerbuilder9.txt");
    Signatures pb;
    // Only white space may stand between the library name and the line's end, so a declaration
    // with an alias is not counted as a function.
    const std::regex fn(R"(FUNCTION long (\w+)\(([^)]*)\) LIBRARY "QANTREL.DLL"\s*\n)");
    for (std::sregex_iterator i(text.begin(), text.end(), fn), end; i != end; ++i)
        pb[(*i)[1]] = names((*i)[2], std::regex(R"((?:string|long|ulong) (\w+))"));
    EXPECT_EQ(fromHeader(), pb);
    EXPECT_EQ(std::string::npos, text.find("ALIAS FOR")) << "PowerBuilder 9 has no ;Ansi to name";
}

TEST(Declarations, DelphiMatchesTheHeaderAsStdcall)
{
    const std::string text = readFile("toolkit/declarations/qantrel.pas");
    Signatures pas;
    const std::regex fn(R"(function (\w+)\(([^)]*)\): Integer; stdcall;)");
    for (std::sregex_iterator i(text.begin(), text.end(), fn), end; i != end; ++i) {
        std::string params = (*i)[2];
        // Delphi lets several names share one type. Each ": type;" and the last ": type" become a
        // comma, so "A, B: PAnsiChar; C: Integer" turns into "A, B, C," and every name stands
        // before a comma for the next pattern.
        params = std::regex_replace(params, std::regex(R"(:\s*\w+\s*(;|$))"), ",");
        pas[(*i)[1]] = names(params, std::regex(R"((\w+)\s*,)"));
    }
    EXPECT_EQ(fromHeader(), pas);
    // A declaration alone binds nothing in Delphi; each function found also needs its external
    // clause with the exported name spelled the same.
    for (const auto& [name, params] : pas)
        EXPECT_NE(std::string::npos, text.find("function " + name + "; external QantrelDll name '" + name + "';"));
}

namespace {

using Constants = std::map<std::string, unsigned long>;

// Every "name = value" the pattern finds, the value in the given base.
Constants constantsIn(const std::string& text, const std::regex& one, int base)
{
    Constants out;
    // Group 1 is the name and group 2 the digits. A name defined twice keeps its last value.
    for (std::sregex_iterator i(text.begin(), text.end(), one), end; i != end; ++i)
        out[(*i)[1]] = std::stoul((*i)[2], nullptr, base);
    return out;
}

// The same names with the same values; else each name that differs.
::testing::AssertionResult sameConstants(const Constants& expected, const Constants& actual)
{
    auto failure = ::testing::AssertionFailure();
    bool same = true;
    for (const auto& [name, code] : expected) {
        const auto found = actual.find(name);
        if (found == actual.end())
            failure << "\n  " << name << " missing";
        else if (found->second != code) {
            // AssertionResult formats each value by itself, so std::hex sent to it would not carry
            // over to the numbers; a stream of its own keeps it.
            std::ostringstream values;
            values << std::hex << " is 0x" << found->second << ", not 0x" << code;
            failure << "\n  " << name << values.str();
        }
        // The test against end() must come first, since found may only be dereferenced when the
        // name exists.
        same = same && found != actual.end() && found->second == code;
    }
    // The loop above walks only the expected names; this one catches names that exist in actual
    // alone.
    for (const auto& [name, code] : actual)
        if (!expected.count(name)) {
            failure << "\n  " << name << " is not in the header";
            same = false;
        }
    return same ? ::testing::AssertionSuccess() : failure;
}

Constants reasonsOfHeader()
{
    return constantsIn(readFile("include/qantrel.h"), std::regex(R"(#define (QANTREL_E_\w+)\s+0x([0-9A-F]+)L)"),
                       16);
}

}  // namespace

TEST(Declarations, TheReasonCodesAreTheHeadersInEveryLanguage)
{
    const Constants header = reasonsOfHeader();
    // Adding a reason code means raising this number. The comparisons below could not notice a
    // code dropped from every file at once.
    ASSERT_EQ(33u, header.size());
    for (const auto& [name, code] : header)
        EXPECT_EQ(0x20000000ul, code & 0xE0000000ul) << name << ": the customer bit alone above the code";
    EXPECT_TRUE(
        sameConstants(header,
                      constantsIn(readFile("toolkit/declarations/qantrel.bas"),
                                  std::regex(R"(Public Const (QANTREL_E_\w+) As Long = &H([0-9A-F]+)\b)"), 16)))
        << "Visual Basic";
    EXPECT_TRUE(sameConstants(header, constantsIn(readFile("toolkit/declarations/qantrel.pas"),
                                                  std::regex(R"((QANTREL_E_\w+) = \$([0-9A-F]+);)"), 16)))
        << "Delphi";
    // These files write the codes in decimal, hence base 10: 0x20000000 stands there as 536870912.
    for (const char* file :
         { "toolkit/declarations/qantrel_powerbuilder.txt", "toolkit/declarations/qantrel_powerbuilder9.txt" })
        EXPECT_TRUE(sameConstants(header, constantsIn(readFile(file),
                                                      std::regex(R"(CONSTANT long (QANTREL_E_\w+) = (\d+) )"), 10)))
            << file;
}

TEST(Declarations, EveryReasonCodeHasAMessageAndEveryMessageACode)
{
    // The path comes complete from the build, so readFile, which puts the source directory in
    // front, does not serve here.
    std::ifstream in(QANTREL_REASONS_HEADER);
    ASSERT_TRUE(in) << "the message table's header " << QANTREL_REASONS_HEADER << " was not built";
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_TRUE(
        sameConstants(reasonsOfHeader(),
                      constantsIn(text.str(), std::regex(R"(#define (QANTREL_E_\w+) \(DWORD\) 0x([0-9A-Fa-f]+))"),
                                  16)));
}


// PowerBuilder reads a reason's words as VB6 does: FormatMessage from QANTREL.DLL's module,
// wide in PowerBuilder 10 and later (strings are Unicode there), ANSI in 9 and earlier.
TEST(Declarations, PowerBuilderHasTheReasonsWords)
{
    const struct {
        const char* file;
        const char* formatMessage;
        const char* moduleHandle;
    } rows[] = {
        { "toolkit/declarations/qantrel_powerbuilder.txt",
          R"(FUNCTION ulong FormatMessage\(ulong dwFlags, ulong lpSource, ulong dwMessageId, ulong dwLanguageId, REF string lpBuffer, ulong nSize, ulong Arguments\) LIBRARY "kernel32.dll" ALIAS FOR "FormatMessageW")",
          R"(FUNCTION ulong GetModuleHandle\(string lpModuleName\) LIBRARY "kernel32.dll" ALIAS FOR "GetModuleHandleW")" },
        { "toolkit/declarations/qantrel_powerbuilder9.txt",
          R"(FUNCTION ulong FormatMessageA\(ulong dwFlags, ulong lpSource, ulong dwMessageId, ulong dwLanguageId, REF string lpBuffer, ulong nSize, ulong Arguments\) LIBRARY "kernel32.dll")",
          R"(FUNCTION ulong GetModuleHandleA\(string lpModuleName\) LIBRARY "kernel32.dll")" },
    };
    for (const auto& row : rows) {
        const std::string text = readFile(row.file);
        EXPECT_TRUE(std::regex_search(text, std::regex(row.formatMessage))) << row.file;
        EXPECT_TRUE(std::regex_search(text, std::regex(row.moduleHandle))) << row.file;
        // A plain search, not a pattern, so the parentheses are not escaped as in the rows above.
        EXPECT_NE(std::string::npos, text.find("FUNCTION ulong GetLastError() LIBRARY \"kernel32.dll\""))
            << row.file;
        // 2560 = FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, into 512 characters.
        EXPECT_TRUE(std::regex_search(
            text, std::regex(R"(global function string f_qantrel_reason \(ulong aul_code, ulong aul_language\))")))
            << row.file;
        // FormatMessage writes into the caller's buffer, so the string must already have the 512
        // characters that the call below gives as its size.
        EXPECT_TRUE(std::regex_search(text, std::regex(R"(ls_text = Space\(512\))"))) << row.file;
        EXPECT_TRUE(std::regex_search(
            text,
            std::regex(
                R"(FormatMessageA?\(2560, GetModuleHandleA?\("QANTREL.DLL"\), aul_code, aul_language, ls_text, 512, 0\))")))
            << row.file;
    }
    EXPECT_EQ(0x800 | 0x200, 2560);
}
