// The log line natively: texts mended to whole characters of each code page, the text field
// as every reader takes it back, the arguments line cut to size, and the reader's verdicts.
#include <gtest/gtest.h>

#include <iconv.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/logline.h"

namespace {

// The ranges are pairs of first and last lead byte, both included. The count handed to CCodePage
// is that of the array entries, not of the pairs: 2 for this one range, 4 for the two of the next
// table.
const unsigned char kDoubleByteLeads[] = { 0x81, 0xFE };  // 936, 949, 950
// The gap from 0xA0 to 0xDF matters: a byte such as 0xB1 is half-width katakana there and stands
// alone, so "\xB1\xB2" is two characters under 932 but one under 936.
const unsigned char kShiftJisLeads[] = { 0x81, 0x9F, 0xE0, 0xFC };
const CCodePage kGbk(kDoubleByteLeads, 2);
const CCodePage kShiftJis(kShiftJisLeads, 4);
// With no lead bytes, every byte is a character of its own by this table. 1252 needs nothing more;
// 65001 shares the table and relies on the flag in its LogCharset to have sequences recognised.
const CCodePage kNoLeads(nullptr, 0);

struct Charset {
    const char* name;
    LogCharset charset;
};
// Objects of one file are initialised in the order of their definition, so these have to stay
// below the CCodePage objects they are built from.
const Charset k936 = { "936", { kGbk, false } };
const Charset k950 = { "950", { kGbk, false } };
const Charset k932 = { "932", { kShiftJis, false } };
const Charset k1252 = { "1252", { kNoLeads, false } };
const Charset k65001 = { "65001", { kNoLeads, true } };

std::string mended(std::string text, const Charset& charset, bool cut)
{
    // The data pointer and the size are read before resize runs; the returned length then trims
    // the string. A dropped character shortens it ("abc\x81" at a cut goes from 4 bytes to 3),
    // while a '?' takes the place of one byte.
    text.resize(MendCharacters(text.data(), static_cast<unsigned>(text.size()), charset.charset, cut));
    return text;
}

std::string field(const std::u16string& text, bool cut = false)
{
    // The room is asked for the same number of UTF-16 units that is then converted. It has to
    // cover the worst growth: doubled quotes, three bytes for one unit, the enclosing quotes and
    // the cut mark; with less, the field would come out shortened.
    std::string out(LogTextFieldRoom(static_cast<unsigned>(text.size())), '\0');
    out.resize(LogTextField(out.data(), static_cast<unsigned>(out.size()), text.data(),
                            static_cast<unsigned>(text.size()), cut));
    return out;
}

// A failure shows bytes that are no printable ASCII as \xNN.
std::string shown(const std::string& bytes)
{
    std::string out;
    for (unsigned char by : bytes) {
        char hex[8];
        snprintf(hex, sizeof hex, "\\x%02X", by);
        out += by >= 0x20 && by < 0x7F ? std::string(1, static_cast<char>(by)) : hex;
    }
    return '"' + out + '"';
}

}  // namespace

TEST(LogLine, BrokenCharactersBecomeQuestionMarksAndACutCharacterIsLeftOut)
{
    const struct {
        const Charset& charset;
        const char* what;
        // A hex escape swallows every hex digit after it, so an 'a' behind "\xE4" needs a second,
        // adjacent literal; in one literal it would be read as part of the number.
        std::string text;
        bool cut;
        std::string kept;
    } rows[] = {
        { k936, "a whole character", "a\xCA\xFD", false, "a\xCA\xFD" },
        { k936, "a lead byte at the end", "abc\x81", false, "abc?" },
        { k936, "a lead byte at a cut", "abc\x81", true, "abc" },
        { k936, "a lead byte before a quote", "\x81\"x", false, "?\"x" },
        { k936, "a lead byte before a line feed", "\x81\n", false, "?\n" },
        { k936, "a lead byte before 0x7F", "\x81\x7F", false, "?\x7F" },
        { k936, "a trail byte 0x5C", "\xB1\x5C", false, "\xB1\x5C" },
        { k932, "half-width katakana stands alone", "\xB1\xB2", false, "\xB1\xB2" },
        { k932, "a lead byte of 932 at a cut", "ab\xE0", true, "ab" },
        { k1252, "every byte a character", "caf\xE9\x81", true, "caf\xE9\x81" },
        { k65001, "a whole sequence of three", "\xE4\xB8\xAD", false, "\xE4\xB8\xAD" },
        { k65001, "a sequence cut short by the cut", "a\xE4\xB8", true, "a" },
        { k65001, "a sequence cut short, no cut", "a\xE4\xB8", false, "a??" },
        { k65001, "a sequence of four cut after three", "\xF0\x9F\x98", true, "" },
        { k65001, "a continuation byte alone", "a\x80z", false, "a?z" },
        { k65001, "a sequence broken by an ASCII byte",
          "\xE4"
          "a",
          true, "?a" },
        { k65001, "overlong 0xC0", "\xC0\xAF", false, "??" },
        // A trail byte of 0x40 belongs to its character.
        { k950, "\xE4\xB8\x80 (A4 40)", "\xA4\x40", false, "\xA4\x40" },
        { k932, "the ideographic space (81 40)", "\x81\x40", false, "\x81\x40" },
        { k936, "\xE4\xB8\x82 (81 40)", "\x81\x40", true, "\x81\x40" },
        { k936, "a lead byte before 0x3F", "\x81\x3F", false, "?\x3F" },
        // What a converter refuses or replaces is no character of UTF-8.
        { k65001, "overlong of three bytes", "\xE0\x80\xAF", false, "???" },
        { k65001, "overlong of four bytes", "\xF0\x8F\xBF\xBF", false, "????" },
        { k65001, "a surrogate", "\xED\xA0\x80", false, "???" },
        { k65001, "above U+10FFFF", "\xF4\x90\x80\x80", false, "????" },
        { k65001, "a surrogate's start at a cut", "a\xED\xA0", true, "a??" },
        { k65001, "the last code point", "\xF4\x8F\xBF\xBF", false, "\xF4\x8F\xBF\xBF" },
        { k65001, "the first of three bytes", "\xE0\xA0\x80", false, "\xE0\xA0\x80" },
        { k65001, "the last before the surrogates", "\xED\x9F\xBF", false, "\xED\x9F\xBF" },
    };
    for (const auto& row : rows)
        EXPECT_EQ(shown(row.kept), shown(mended(row.text, row.charset, row.cut)))
            << row.charset.name << ": " << row.what;
}

// A limit that falls inside a character moves back to its start: "ab\xCA\xFD" within 3 gives 2,
// "a\xE4\xB8\xAD" within 3 gives 1. A lone lead byte that ends the text still counts ("ab\x81"
// within 3 is 3), as this call measures and does not mend.
TEST(LogLine, WholeCharactersWithinALimitNeverSplitOne)
{
    const struct {
        const Charset& charset;
        std::string text;
        unsigned limit;
        unsigned bytes;
    } rows[] = {
        { k936, "ab\xCA\xFD", 3, 2 },      { k936, "ab\xCA\xFD", 4, 4 },      { k936, "ab\x81", 3, 3 },
        { k65001, "a\xE4\xB8\xAD", 3, 1 }, { k65001, "a\xE4\xB8\xAD", 4, 4 }, { k1252, "caf\xE9", 3, 3 },
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.bytes, WholeCharsWithin(row.text.data(), static_cast<unsigned>(row.text.size()), row.limit,
                                              row.charset.charset))
            << row.charset.name << ": " << shown(row.text) << " within " << row.limit;
}

// Each control or separator turns into one blank, so CR LF gives two. Quoting depends on the first
// character that is not a blank after that change: a tab before a quote leads to quoting, and the
// inner quotes are doubled. A quote behind other text, as in 3.5" disk, stays bare.
TEST(LogLine, TheTextFieldHasNoControlAndIsQuotedWhenAReaderWouldTakeItForQuoted)
{
    const struct {
        const char* what;
        std::u16string text;
        // The mark " [...cut]" follows the text but stands inside the closing quote, so a reader
        // that undoes the quoting gets it as part of the text.
        bool cut;
        std::string field;
    } rows[] = {
        { "plain", u"plain", false, "plain" },
        { "C0 controls, DEL and C1",
          u"a\tb\r\nc\x7F"
          u"d\x85"
          u"e\x9F",
          false, "a b  c d e " },
        { "the line and paragraph separators",
          u"a\x2028"
          u"b\x2029"
          u"c",
          false, "a b c" },
        { "a quote inside only", u"3.5\" disk", false, "3.5\" disk" },
        { "a quote first", u"\"a\" b", false, "\"\"\"a\"\" b\"" },
        { "blanks, then a quote", u"  \"x", false, "\"  \"\"x\"" },
        { "a control, then a quote", u"\t\"x", false, "\" \"\"x\"" },
        { "Chinese", u"\x6570\x636E", false, "\xE6\x95\xB0\xE6\x8D\xAE" },
        { "a surrogate pair", u"\xD83D\xDE00", false, "\xF0\x9F\x98\x80" },
        { "a lone surrogate",
          u"a\xD800"
          u"b\xDC00",
          false,
          "a\xEF\xBF\xBD"
          "b\xEF\xBF\xBD" },
        { "cut", u"abc", true, "abc [...cut]" },
        { "cut and quoted", u"\"abc", true, "\"\"\"abc [...cut]\"" },
        { "empty", u"", false, "" },
    };
    for (const auto& row : rows)
        EXPECT_EQ(shown(row.field), shown(field(row.text, row.cut))) << row.what;
}

TEST(LogLine, ATextFieldWithTooLittleRoomStopsAtAWholeCharacterAndStaysQuoted)
{
    const std::u16string text = u"\"\x6570\x636E";
    // Seven of the eight bytes get used: the opening quote, the doubled quote (2), the first
    // character (3) and the closing quote. The second character would need three more, and the
    // place of the closing quote has to be held back before a character is written.
    char out[8];
    const unsigned n = LogTextField(out, sizeof out, text.data(), static_cast<unsigned>(text.size()), false);
    EXPECT_EQ(shown("\"\"\"\xE6\x95\xB0\""), shown(std::string(out, n)));
}

TEST(LogLine, TheArgumentsLineCutsTheLongestValuesAlikeAndKeepsEveryArgument)
{
    const std::string longPath = "C:\\" + std::string(2997, 'p'), longUser(3000, 'u');
    // The three ASCII bytes put each lead byte at an odd offset. A cut path may take 1987 bytes,
    // 1978 of them beside the mark, and these would end on a lead byte. So 1977 are kept: 3 bytes
    // and 987 whole characters.
    const std::string gbkPath = "D:\\" + [] {
        std::string s;
        for (int i = 0; i < 1500; ++i)
            s += "\xCA\xFD";
        return s;
    }();
    // The arguments hold pointers into the strings passed in, so those have to outlive the vector;
    // the rows below do. The last member says whether the value is written in quotes, as the path
    // and the user are.
    const auto args = [](const std::string& path, const std::string& user) {
        return std::vector<LogArgument>{
            { "lpszDbPath", path.data(), static_cast<unsigned>(path.size()), true },
            { "lpszUserId", user.data(), static_cast<unsigned>(user.size()), true },
            { "lpszPassword", "***", 3, false },
            { "nInteractive", "0", 1, false },
        };
    };
    const auto line = [](const std::string& path, const std::string& user) {
        return "lpszDbPath=\"" + path + "\" lpszUserId=\"" + user + "\" lpszPassword=*** nInteractive=0";
    };
    const auto cutTo = [](const std::string& text, size_t bytes) {
        return text.substr(0, bytes - 9) + " [...cut]";
    };
    // The rest of the line takes 61 bytes when the user is "u1", which leaves 1987 for the path.
    // With both values long it takes 59, and the remaining 1989 give 994 to each, so that line
    // ends at 2047 bytes.
    const size_t oneCut = 2048 - line("", "u1").size(), twoCuts = (2048 - line("", "").size()) / 2;
    const struct {
        const char* what;
        std::string path, user;
        std::string expected;
    } rows[] = {
        { "short", "C:\\DB", "u1", line("C:\\DB", "u1") },
        { "one long value", longPath, "u1", line(cutTo(longPath, oneCut), "u1") },
        { "two long values", longPath, longUser, line(cutTo(longPath, twoCuts), cutTo(longUser, twoCuts)) },
        // The limit falls inside a character of two bytes: that character goes, whole.
        { "cut at a whole character", gbkPath, "u1", line(cutTo(gbkPath, oneCut - 1), "u1") },
    };
    for (const auto& row : rows) {
        const auto all = args(row.path, row.user);
        // The 64 bytes above the limit let an overlong line show itself: in a buffer of exactly
        // kMaxLogText the size check below would hold whatever the cutting did.
        std::string out(kMaxLogText + 64, '\0');
        out.resize(ArgumentsLine(out.data(), static_cast<unsigned>(out.size()), all.data(),
                                 static_cast<int>(all.size()), k936.charset));
        EXPECT_EQ(row.expected.size(), out.size()) << row.what;
        EXPECT_TRUE(row.expected == out)
            << row.what << ": first difference at byte "
            << std::mismatch(out.begin(), out.end(), row.expected.begin(), row.expected.end()).first - out.begin();
        EXPECT_LE(out.size(), kMaxLogText) << row.what;
    }
}

TEST(LogLine, TheReaderTakesBackEachFieldAndNamesWhatAReaderWouldMisread)
{
    const std::string prefix = "2026-12-24 03:00:00.000\t12\t34\tBACKUPDB\tmessage\t";
    const struct {
        const char* what;
        std::string line;
        LogLineFault fault;
        // What the reader hands back even when it reports a fault: a text with wrong quoting comes
        // back raw, quotes included, and a surplus tab ends the field, so "a\tb" gives "a".
        std::string text;
    } rows[] = {
        { "plain", prefix + "abc", kLineReads, "abc" },
        { "quoted", prefix + "\"\"\"a\"\" b\"", kLineReads, "\"a\" b" },
        { "a quote inside only", prefix + "3.5\" disk", kLineReads, "3.5\" disk" },
        { "blanks only", prefix + "   ", kLineReads, "   " },
        { "empty", prefix, kLineReads, "" },
        { "blanks before a quote", prefix + "  \"x", kLineBlanksBeforeQuote, "  \"x" },
        { "a lone quote inside", prefix + "\"a\"b\"", kLineLoneQuote, "\"a\"b\"" },
        { "no closing quote", prefix + "\"abc", kLineUnclosedQuote, "\"abc" },
        { "a tab in the text", prefix + "a\tb", kLineTooManyFields, "a" },
        { "five fields", "t\tp\tt\te\tk", kLineTooFewFields, "" },
        { "a line feed", prefix + "a\nb", kLineBreakInside, "a\nb" },
    };
    for (const auto& row : rows) {
        LogLineFields fields;
        std::string text(row.line.size(), '\0');
        EXPECT_STREQ(LogLineFaultText(row.fault),
                     LogLineFaultText(
                         ReadLogLine(row.line.data(), static_cast<unsigned>(row.line.size()), fields, text.data())))
            << row.what;
        // Checked for every row, faults included: a line of five fields has to leave index 5 empty
        // rather than unset.
        EXPECT_EQ(shown(row.text), shown(std::string(fields.apField[5], fields.anField[5]))) << row.what;
        if (row.fault == kLineReads) {
            EXPECT_EQ("BACKUPDB", std::string(fields.apField[3], fields.anField[3])) << row.what;
            EXPECT_EQ("message", std::string(fields.apField[4], fields.anField[4])) << row.what;
        }
    }
}

// Against iconv, as the text rules are checked: every character a code page's converter reads
// stays whole and unchanged, before a quote or a blank too, and in UTF-8 a text is left as it
// is exactly when the decoder takes it whole.
namespace {

bool decodes(iconv_t cd, const std::string& bytes)
{
    // Puts the converter back into its initial state, so that a text refused before this one
    // cannot influence the answer.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string in = bytes, out(bytes.size() * 4 + 8, '\0');
    char* pIn = in.data();
    char* pOut = out.data();
    size_t inLeft = in.size(), outLeft = out.size();
    return iconv(cd, &pIn, &inLeft, &pOut, &outLeft) != static_cast<size_t>(-1) && inLeft == 0;
}

}  // namespace

TEST(LogLine, EveryCharacterOfTheConverterIsKeptWhole)
{
    const struct {
        const char* iconvName;
        const Charset& charset;
    } codePages[] = { { "CP936", k936 }, { "CP949", k936 }, { "CP950", k950 }, { "CP932", k932 } };
    for (const auto& codePage : codePages) {
        iconv_t cd = iconv_open("UTF-16LE", codePage.iconvName);
        ASSERT_NE(reinterpret_cast<iconv_t>(-1), cd) << codePage.iconvName;
        int characters = 0;
        for (int lead = 0x81; lead <= 0xFE; ++lead) {
            for (int trail = 0; trail <= 0xFF; ++trail) {
                const std::string pair = { static_cast<char>(lead), static_cast<char>(trail) };
                // The lead byte test is needed because two bytes may also decode as two
                // characters: under CP932, B1 B2 is two katakana and says nothing about pairs.
                if (!codePage.charset.charset.leads.IsLeadByte(static_cast<unsigned char>(lead)) ||
                    !decodes(cd, pair))
                    continue;
                ++characters;
                const std::string text = "a" + pair + "\" x";
                EXPECT_EQ(shown(text), shown(mended(text, codePage.charset, false)))
                    << codePage.iconvName << ": " << shown(pair);
                EXPECT_EQ(shown(pair), shown(mended(pair, codePage.charset, true)))
                    << codePage.iconvName << " at a cut: " << shown(pair);
            }
        }
        iconv_close(cd);
        EXPECT_LT(5000, characters) << codePage.iconvName;
    }
}

TEST(LogLine, Utf8IsKeptExactlyWhenTheDecoderTakesItWhole)
{
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    ASSERT_NE(reinterpret_cast<iconv_t>(-1), cd);
    int tried = 0;
    for (int first = 0x80; first <= 0xFF; ++first) {
        for (int second = 0; second <= 0xFF; ++second) {
            // -1 stands for no byte. The other values lie on the edges of the continuation range
            // 0x80 to 0xBF, beside them, or at 0x9F and 0xA0 inside it. Without a third byte the
            // fourth is ignored, so the same two bytes are tried four times.
            for (int third : { -1, 0x41, 0x80, 0x9F, 0xA0, 0xBF, 0xC0 }) {
                for (int fourth : { -1, 0x80, 0xBF, 0x41 }) {
                    std::string text = { static_cast<char>(first), static_cast<char>(second) };
                    if (third >= 0)
                        text += static_cast<char>(third);
                    if (third >= 0 && fourth >= 0)
                        text += static_cast<char>(fourth);
                    // The equality works both ways: a text the decoder takes must come back
                    // unchanged, and one it refuses must come back changed. With no cut, an
                    // incomplete tail counts as broken, as it does for iconv.
                    EXPECT_EQ(decodes(cd, text), mended(text, k65001, false) == text) << shown(text);
                    ++tried;
                }
            }
        }
    }
    iconv_close(cd);
    EXPECT_LT(100000, tried);
}

// The line's head is the same from every writer: local time to the millisecond, process,
// thread, export and kind, each with its tab; then the text field and CR LF.
TEST(LogLine, TheWholeLineHasItsHeadThenTheTextField)
{
    // The head of the last row keeps a pointer to this string, so it has to outlive the rows. Of
    // its 40 bytes 32 reach the line.
    const std::string longName(40, 'k');
    const struct {
        const char* what;
        LogLineHead head;
        std::u16string text;
        bool cut;
        std::string line;
    } rows[] = {
        { "the DLL's line",
          { { 2026, 12, 24, 3, 0, 0, 7 }, 4660, 86, "BACKUPDB", "message" },
          u"\x6570\x636E",
          false,
          "2026-12-24 03:00:00.007\t4660\t86\tBACKUPDB\tmessage\t\xE6\x95\xB0\xE6\x8D\xAE\r\n" },
        { "qantrel.exe's line",
          { { 2027, 1, 1, 23, 59, 59, 999 }, 4294967295UL, 0, "qantrel.exe", "exit" },
          u"1",
          false,
          "2027-01-01 23:59:59.999\t4294967295\t0\tqantrel.exe\texit\t1\r\n" },
        { "a quoted and cut text",
          { { 999, 1, 2, 3, 4, 5, 6 }, 1, 2, "VALIDATEDB", "error" },
          u"\"x\ty",
          true,
          "0999-01-02 03:04:05.006\t1\t2\tVALIDATEDB\terror\t\"\"\"x y [...cut]\"\r\n" },
        { "a name past 32 bytes",
          { { 2026, 1, 1, 0, 0, 0, 0 }, 1, 2, "E", longName.c_str() },
          u"",
          false,
          "2026-01-01 00:00:00.000\t1\t2\tE\t" + std::string(32, 'k') + "\t\r\n" },
    };
    for (const auto& row : rows) {
        std::string out(LogLineRoom(static_cast<unsigned>(row.text.size())), '\0');
        out.resize(FormatLogLine(out.data(), static_cast<unsigned>(out.size()), row.head, row.text.data(),
                                 static_cast<unsigned>(row.text.size()), row.cut));
        EXPECT_EQ(shown(row.line), shown(out)) << row.what;
    }
}
