// Whole characters, natively, against iconv: every character a code page's converter reads
// is taken for one (no real text is refused), and in UTF-8 exactly what the decoder accepts
// is well-formed; a lead byte left alone never is.
#include <gtest/gtest.h>

#include <iconv.h>

#include <string>

#include "platform/codepage.h"

namespace {

const unsigned char kDoubleByteLeads[] = { 0x81, 0xFE };  // 936, 949, 950
const unsigned char kShiftJisLeads[] = { 0x81, 0x9F, 0xE0, 0xFC };

// The bytes decode, whole, by iconv's converter for the code page.
bool decodes(iconv_t cd, const std::string& bytes)
{
    // A call without input puts the converter back to its initial state. The same cd serves
    // thousands of tries, and one that failed halfway must not colour the next.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // The room is generous, so a failure means bad bytes and not a full buffer.
    std::string in = bytes, out(bytes.size() * 4 + 8, '\0');
    char* pIn = in.data();
    char* pOut = out.data();
    size_t inLeft = in.size(), outLeft = out.size();
    return iconv(cd, &pIn, &inLeft, &pOut, &outLeft) != static_cast<size_t>(-1) && inLeft == 0;
}

std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // The sum starts with a std::string so that + appends the digits; two plain chars would be
    // added as numbers. The bytes CA FD come out as "CA FD".
    for (unsigned char by : bytes)
        out += std::string(out.empty() ? "" : " ") + digits[by >> 4] + digits[by & 15];
    return out;
}

bool wellFormed(const CCodePage& codePage, const std::string& bytes)
{
    return codePage.IsWellFormed(bytes.data(), static_cast<int>(bytes.size()));
}

}  // namespace

// The check goes one way: each pair the converter reads must be well-formed, but a well-formed
// pair need not have a character in the converter's table.
TEST(WellFormed, EveryDoubleByteCharacterOfTheConverterIsWholeAndALoneLeadByteIsNot)
{
    const struct {
        const char* iconvName;
        CCodePage rules;
    } codePages[] = {
        { "CP936", CCodePage(kDoubleByteLeads, 2) },
        { "CP949", CCodePage(kDoubleByteLeads, 2) },
        { "CP950", CCodePage(kDoubleByteLeads, 2) },
        { "CP932", CCodePage(kShiftJisLeads, 4) },
    };
    for (const auto& codePage : codePages) {
        iconv_t cd = iconv_open("UTF-16LE", codePage.iconvName);
        ASSERT_NE(reinterpret_cast<iconv_t>(-1), cd) << codePage.iconvName;
        int characters = 0;
        for (int lead = 0x81; lead <= 0xFE; ++lead) {
            if (!codePage.rules.IsLeadByte(static_cast<unsigned char>(lead)))
                continue;
            const std::string alone(1, static_cast<char>(lead));
            // The lead byte is tried in three places: at the end of the text, before 0x7F and
            // before a blank. Neither of those two bytes can be a trail byte.
            EXPECT_FALSE(wellFormed(codePage.rules, "X" + alone)) << codePage.iconvName << ": " << hex(alone);
            EXPECT_FALSE(wellFormed(codePage.rules, "X" + alone + "\x7F"))
                << codePage.iconvName << ": " << hex(alone);
            EXPECT_FALSE(wellFormed(codePage.rules, alone + " x")) << codePage.iconvName << ": " << hex(alone);
            for (int trail = 0; trail <= 0xFF; ++trail) {
                const std::string pair = alone + static_cast<char>(trail);
                if (!decodes(cd, pair))
                    continue;
                ++characters;
                // The pair stands between two ASCII characters, so taking it for one byte or three
                // would upset what follows.
                EXPECT_TRUE(wellFormed(codePage.rules, "a" + pair + "\\"))
                    << codePage.iconvName << ": " << hex(pair);
            }
        }
        iconv_close(cd);
        // Without this count a converter that read nothing would skip each pair and let the test
        // pass.
        EXPECT_LT(5000, characters) << codePage.iconvName;
    }
}

TEST(WellFormed, Utf8IsWhatTheDecoderAccepts)
{
    // The third argument asks for the UTF-8 rules. Without it a page that has no lead bytes takes
    // each byte for a character, as the 1252 line at the end shows.
    const CCodePage utf8(nullptr, 0, true);
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    ASSERT_NE(reinterpret_cast<iconv_t>(-1), cd);
    int tried = 0;
    for (int first = 0x80; first <= 0xFF; ++first) {
        for (int second = 0; second <= 0xFF; ++second) {
            // The braces make a string of exactly two bytes, also when the second is 0.
            std::string bytes = { static_cast<char>(first), static_cast<char>(second) };
            EXPECT_EQ(decodes(cd, bytes), wellFormed(utf8, bytes)) << hex(bytes);
            // 0x41 and 0xC0 lie outside the continuation bytes 0x80 to 0xBF, the other four
            // within. A fourth byte of -1 means none, so sequences of three and of four bytes are
            // both tried.
            for (int third : { 0x41, 0x80, 0x9F, 0xA0, 0xBF, 0xC0 }) {
                for (int fourth : { -1, 0x80, 0xBF, 0x41 }) {
                    std::string longer = bytes + static_cast<char>(third);
                    if (fourth >= 0)
                        longer += static_cast<char>(fourth);
                    EXPECT_EQ(decodes(cd, longer), wellFormed(utf8, longer)) << hex(longer);
                    ++tried;
                }
            }
        }
    }
    iconv_close(cd);
    EXPECT_FALSE(wellFormed(utf8, "caf\xC3")) << "cut short at the end";
    EXPECT_TRUE(wellFormed(utf8, "caf\xC3\xA9"));
    EXPECT_TRUE(wellFormed(CCodePage(nullptr, 0), "X\x81")) << "no lead bytes in 1252";
    // The loops make 128 * 256 * 6 * 4 = 786432 tries, so a lower count than this limit would mean
    // that a loop was cut down.
    EXPECT_LT(100000, tried);
}
