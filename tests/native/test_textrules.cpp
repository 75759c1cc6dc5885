// The text rules natively: trimming, path join, connection string, fixed buffers.
#include <gtest/gtest.h>

#include <string>

#include "operations/textrules.h"

namespace {

std::string str(const CString& s) { return std::string(s, s.GetLength()); }

}  // namespace

TEST(CStringTest, NullIsEmptyAndConcatenationIsByteExact)
{
    CString s(nullptr);
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_STREQ("", static_cast<const char*>(s));
    s = "ab";
    s += s;
    s += nullptr;
    s += '\\';
    EXPECT_EQ("abab\\", str(s));
    s = static_cast<const char*>(s);  // assignment from its own text
    EXPECT_EQ("abab\\", str(s));
    EXPECT_EQ(5, s.GetLength());
    EXPECT_EQ("abab\\x", str(s + "x"));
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
        const std::string expected = row.start + row.start.substr(row.tail < 0 ? 0 : row.tail);
        if (row.tail < 0) {
            s += s;
        } else {
            const char* p = s;
            s += p + row.tail;
        }
        EXPECT_EQ(expected, str(s)) << row.what;
    }
}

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
        { "ab\x81 ", "ab\x81 " },                    // the space is the second byte of 0x81 0x20
        { "ab\x81", "ab\x81" },                      // a lone lead byte stays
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

TEST(TextRules, JoinPathAddsOneSeparatorUnlessTheLastCharacterIsOne)
{
    const struct {
        const char* dir;
        const char* joined;
    } rows[] = {
        { "C:\\DB", "C:\\DB\\demo.db" },
        { "C:\\DB\\", "C:\\DB\\demo.db" },
        { "\\", "\\demo.db" },
        { "D:\\\xB1\x5C", "D:\\\xB1\x5C\\demo.db" },         // trail byte 0x5C is not a separator
        { "D:\\\xB1\x5C\\", "D:\\\xB1\x5C\\demo.db" },
        { "D:\\\xB1", "D:\\\xB1\\demo.db" },                 // lone lead byte at the end
        { "a\x81\x5C\x5C", "a\x81\x5C\x5C" "demo.db" },     // a character, then a real '\'
        { "D:\\\xCA\xFD\xBE\xDD", "D:\\\xCA\xFD\xBE\xDD\\demo.db" },
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.joined, str(JoinPath(row.dir, "demo.db"))) << row.dir;
    EXPECT_EQ("C:\\DB\\BACKUP", str(JoinPath("C:\\DB", "BACKUP")));
}

TEST(TextRules, ConnectionStringIsTheExactConcatenation)
{
    EXPECT_EQ("UID=u1;PWD=pw;DBF=C:\\DB\\demo.db",
              str(ConnectionString("u1", "pw", "C:\\DB", "demo.db")));
    EXPECT_EQ("UID=u1;PWD=pw;DBF=C:\\DB\\demo.db",
              str(ConnectionString("u1", "pw", "C:\\DB\\", "demo.db")));
    EXPECT_EQ("UID=;PWD=;DBF=\\", str(ConnectionString("", "", "", "")));
}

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
    char one[1] = { 0 };
    EXPECT_TRUE(CopyToBuffer("", one, 1));
    EXPECT_FALSE(CopyToBuffer("x", one, 1));
}
