// The text rules natively: trimming, path join, connection string, fixed buffers, on 936
// (where the module starts when built without Windows) and on each code page a host's
// system may have.
#include <gtest/gtest.h>

#include <iconv.h>

#include <string>

#include "hosttexts.h"
#include "operations/textrules.h"
#include "platform/codepage.h"

namespace {

// The length is passed on its own, so a GetLength that disagreed with the terminator would show as
// a difference.
std::string str(const CString& s) { return std::string(s, s.GetLength()); }

// A code page as Windows describes it (GetCPInfo's lead-byte ranges), and its name here.
struct CodePage {
    unsigned number;
    const char* iconvName;
    CCodePage rules;
};

const unsigned char kDoubleByteLeads[] = { 0x81, 0xFE };  // 936, 949, 950
const unsigned char kShiftJisLeads[] = { 0x81, 0x9F, 0xE0, 0xFC };

// The order matters: LeadBytesFollowTheRangesOfTheCodePage takes 932 as element 1 and 1252 as
// element 4. UTF-8 can do without lead bytes here, since the bytes of its longer sequences are
// 0x80 or above and can't be mistaken for an ASCII blank or '\'.
const CodePage kCodePages[] = {
    { 936, "CP936", CCodePage(kDoubleByteLeads, 2) }, { 932, "CP932", CCodePage(kShiftJisLeads, 4) },
    { 950, "CP950", CCodePage(kDoubleByteLeads, 2) }, { 949, "CP949", CCodePage(kDoubleByteLeads, 2) },
    { 1252, "CP1252", CCodePage(nullptr, 0) },        { 65001, "UTF-8", CCodePage(nullptr, 0) },
};

// A text that doesn't convert comes back as a note such as "<not in CP932>", so the comparison in
// the calling test fails and shows why.
std::string convert(const std::string& text, const char* to, const char* from)
{
    iconv_t cd = iconv_open(to, from);
    std::string in = text, out(text.size() * 4 + 4, '\0');
    char* pIn = in.data();
    char* pOut = out.data();
    size_t inLeft = in.size(), outLeft = out.size();
    const bool whole = iconv(cd, &pIn, &inLeft, &pOut, &outLeft) != static_cast<size_t>(-1);
    iconv_close(cd);
    // iconv counts outLeft down as it writes, so the size less what is left is the length of the
    // result.
    out.resize(out.size() - outLeft);
    return whole ? out : "<not in " + std::string(to) + ">";
}

// The host's texts read by one code page while it lives.
class HostCodePageScope {
public:
    explicit HostCodePageScope(const CCodePage& codePage) : m_previous(HostCodePage())
    {
        UseHostCodePage(codePage);
    }
    // Runs at the end of each turn of the loop that declares a scope, and also when an ASSERT
    // leaves the test early, so the change doesn't reach into the next test.
    ~HostCodePageScope() { UseHostCodePage(m_previous); }

private:
    const CCodePage& m_previous;
};

}  // namespace

TEST(CStringTest, NullIsEmptyAndConcatenationIsByteExact)
{
    CString s(nullptr);
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_STREQ("", static_cast<const char*>(s));
    s = "ab";
    s += s;
    // Appending null adds nothing: the text is "abab" before and after this line, and the '\'
    // below makes it five bytes.
    s += nullptr;
    s += '\\';
    EXPECT_EQ("abab\\", str(s));
    s = static_cast<const char*>(s);  // assignment from its own text
    EXPECT_EQ("abab\\", str(s));
    EXPECT_EQ(5, s.GetLength());
    EXPECT_EQ("abab\\x", str(s + "x"));
    // A text far longer than the others, so a fixed limit on the length would show here.
    const std::string big(100000, 'q');
    CString large(big.c_str());
    EXPECT_EQ(big, str(large + ""));
}

// Appending the string itself, or a tail of its own buffer, while the buffer must grow.
TEST(CStringTest, AppendingItselfWhileGrowingReadsTheOldTextNotFreedMemory)
{
    const struct {
        const char* what;
        std::string start;
        int tail;  // -1: append the whole string; else append from this offset of its buffer
    } rows[] = {
        { "25 bytes doubled", std::string(25, 'a') + "", -1 },
        { "31 bytes doubled", std::string(31, 'b'), -1 },
        { "a tail of 24 of 25 bytes", "0123456789abcdefghijklmno", 1 },
        { "a tail within a large text", std::string(1000, 'c') + "end", 500 },
        { "no growth", "ab", -1 },
    };
    for (const auto& row : rows) {
        CString s(row.start.c_str());
        // Built from row.start and not from s, so the expected text doesn't depend on the append
        // under test. With a tail of 1, the 25 bytes are followed by their last 24, 49 in all.
        const std::string expected = row.start + row.start.substr(row.tail < 0 ? 0 : row.tail);
        if (row.tail < 0) {
            s += s;
        } else {
            // The pointer is taken before the append and leads into the string's own buffer. If +=
            // freed that buffer before copying from it, p + row.tail would point at freed memory.
            const char* p = s;
            s += p + row.tail;
        }
        EXPECT_EQ(expected, str(s)) << row.what;
    }
}

// Going back from the end byte by byte can't tell a blank from a trail byte, so characters have to
// be counted from the start. A lead byte is paired here with whatever follows, even 0x20, though
// IsWellFormed refuses that pair.
TEST(CStringTest, TrimRemovesWhiteSpaceButNeverAByteOfADoubleByteCharacter)
{
    const struct {
        const char* in;
        const char* out;
    } rows[] = {
        { "  abc  ", "abc" },
        { "\t\r\n\v\f x y \t\r\n\v\f", "x y" },
        { "", "" },
        { " \t ", "" },
        { "a  b", "a  b" },
        { "\xCA\xFD\xBE\xDD ", "\xCA\xFD\xBE\xDD" },  // 数据
        { "ab\x81 ", "ab\x81 " },                     // the space is the second byte of 0x81 0x20
        { "ab\x81", "ab\x81" },                       // a lone lead byte stays
        { "  \x81", "\x81" },
        { "x\xB1\x5C  ", "x\xB1\x5C" },
        { "\x0B\x0C", "" },
    };
    for (const auto& row : rows) {
        CString s(row.in);
        s.Trim();
        EXPECT_EQ(row.out, str(s)) << '"' << row.in << '"';
    }
}

// The last byte alone doesn't decide. In "D:\\\xB1\x5C" the final 0x5C is the second half of a
// character, so a separator is still added; without it the file name would run into the folder's
// name.
TEST(TextRules, JoinPathAddsOneSeparatorUnlessTheLastCharacterIsOne)
{
    const struct {
        const char* dir;
        const char* joined;
    } rows[] = {
        { "C:\\DB", "C:\\DB\\demo.db" },
        { "C:\\DB\\", "C:\\DB\\demo.db" },
        { "\\", "\\demo.db" },
        { "D:\\\xB1\x5C", "D:\\\xB1\x5C\\demo.db" },  // trail byte 0x5C is not a separator
        { "D:\\\xB1\x5C\\", "D:\\\xB1\x5C\\demo.db" },
        { "D:\\\xB1", "D:\\\xB1\\demo.db" },  // lone lead byte at the end
        { "a\x81\x5C\x5C", "a\x81\x5C\x5C"
                           "demo.db" },  // a character, then a real '\'
        { "D:\\\xCA\xFD\xBE\xDD", "D:\\\xCA\xFD\xBE\xDD\\demo.db" },
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.joined, str(JoinPath(row.dir, "demo.db"))) << row.dir;
    EXPECT_EQ("C:\\DB\\BACKUP", str(JoinPath("C:\\DB", "BACKUP")));
}

// Each row under its own code page, compared in UTF-8.
TEST(TextRules, EachCodePageTrimsAndJoinsByItsOwnCharacters)
{
    // The table keeps its texts in UTF-8, and each is turned into the bytes of its own code page
    // for Trim and JoinPath. The result goes back to UTF-8, so a character split on the way shows
    // as a failed conversion or a different path.
    for (const HostTextRow& row : kHostTextRows) {
        const CodePage* codePage = nullptr;
        for (const CodePage& known : kCodePages)
            if (known.number == row.codePage)
                codePage = &known;
        // An unknown number in the table ends the test here; going on would read through a null
        // pointer.
        ASSERT_NE(nullptr, codePage) << row.codePage;
        const HostCodePageScope scope(codePage->rules);
        const std::string dir = convert(reinterpret_cast<const char*>(row.dir), codePage->iconvName, "UTF-8");
        CString trimmed(dir.c_str());
        trimmed.Trim();
        const std::string joined = str(JoinPath(trimmed, "demo.db"));
        EXPECT_EQ(reinterpret_cast<const char*>(row.path), convert(joined, "UTF-8", codePage->iconvName))
            << row.codePage << ": " << row.what;
    }
}

// A lone lead byte stands alone; Shift-JIS's single bytes from 0xA0 to 0xDF never lead.
TEST(TextRules, LeadBytesFollowTheRangesOfTheCodePage)
{
    const CCodePage& shiftJis = kCodePages[1].rules;
    // The arguments after the text are the offset and the length. With a length of 1, as for
    // "\x81" below, a lead byte has nothing to pair with and counts as one.
    EXPECT_EQ(2, shiftJis.CharLength("\x81\x5C", 0, 2));
    EXPECT_EQ(2, shiftJis.CharLength("\xFC\x5C", 0, 2));
    EXPECT_EQ(1, shiftJis.CharLength("\xA0\x5C", 0, 2));
    EXPECT_EQ(1, shiftJis.CharLength("\xDF\x5C", 0, 2));
    EXPECT_EQ(1, shiftJis.CharLength("\xFD\x5C", 0, 2));
    EXPECT_EQ(1, shiftJis.CharLength("\x81", 0, 1));
    // 0xDF stands alone in Shift-JIS, so the 0x5C after it is a real separator. 0x9F is the last
    // byte of the first range and takes the 0x5C as its second half.
    EXPECT_TRUE(shiftJis.EndsWithSeparator("\xDF\x5C", 2));
    EXPECT_FALSE(shiftJis.EndsWithSeparator("\x9F\x5C", 2));
    const CCodePage& western = kCodePages[4].rules;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // not end.
    for (int by = 0; by < 256; ++by)
        EXPECT_FALSE(western.IsLeadByte(static_cast<unsigned char>(by))) << by;
    // GetCPInfo fills an array of 12 bytes in this way, with zeros after the last range. The empty
    // pairs must not make 0x00 a lead byte, which the loop below checks along with the other 255
    // values.
    const unsigned char twoRangesThenZeros[12] = { 0x81, 0x9F, 0xE0, 0xFC };
    const CCodePage fromCpInfo(twoRangesThenZeros, sizeof twoRangesThenZeros);
    for (int by = 0; by < 256; ++by)
        EXPECT_EQ(shiftJis.IsLeadByte(static_cast<unsigned char>(by)),
                  fromCpInfo.IsLeadByte(static_cast<unsigned char>(by)))
            << by;
}

// The folder and file are joined by the rule of JoinPath, so "C:\DB" and "C:\DB\" give the same
// string. An empty folder doesn't end in a separator and gets one, which is why four empty values
// leave "DBF=\".
TEST(TextRules, ConnectionStringIsTheExactConcatenation)
{
    EXPECT_EQ("UID=u1;PWD=pw;DBF=C:\\DB\\demo.db", str(ConnectionString("u1", "pw", "C:\\DB", "demo.db")));
    EXPECT_EQ("UID=u1;PWD=pw;DBF=C:\\DB\\demo.db", str(ConnectionString("u1", "pw", "C:\\DB\\", "demo.db")));
    EXPECT_EQ("UID=;PWD=;DBF=\\", str(ConnectionString("", "", "", "")));
}

// The size includes the terminator: a buffer of 256 takes 255 characters and refuses 256. A
// refused text leaves the buffer as it was, so a caller can't go on with half a path.
TEST(TextRules, FixedBuffersTakeTheirSizeLessOneAndNeverACutText)
{
    for (unsigned size : { 256u, 10u }) {
        const std::string fits(size - 1, 'a');
        const std::string tooLong(size, 'b');
        std::string buffer(size, '\0');
        EXPECT_TRUE(FitsBuffer(fits.c_str(), size));
        EXPECT_TRUE(CopyToBuffer(fits.c_str(), buffer.data(), size));
        EXPECT_EQ(fits, std::string(buffer.c_str()));
        EXPECT_EQ('\0', buffer[size - 1]);

        std::string untouched(size, '\0');
        EXPECT_FALSE(FitsBuffer(tooLong.c_str(), size));
        EXPECT_FALSE(CopyToBuffer(tooLong.c_str(), untouched.data(), size));
        EXPECT_EQ(std::string(size, '\0'), untouched);
    }
    // A buffer of one byte has room for the terminator alone, so the empty text fits and "x"
    // doesn't.
    char one[1] = { 0 };
    EXPECT_TRUE(CopyToBuffer("", one, 1));
    EXPECT_FALSE(CopyToBuffer("x", one, 1));
}
