// Which bytes of a host's text start a double-byte character. The host's texts are in the
// system's ANSI code page, whatever it is: 936 (GBK) on a Simplified Chinese system, 932,
// 949 or 950 in East Asia, 1252 in the West, or 65001 with Windows' UTF-8 option. The
// string layer and the path rules walk texts by these characters.
#pragma once

class CCodePage {
public:
    // From the lead-byte ranges as Windows gives them (CPINFO's LeadByte): pairs of first
    // and last byte, ended by a zero or by the end of the nBytes. No ranges: every byte is
    // a character, which is also right for UTF-8, whose multi-byte sequences hold no byte
    // below 0x80. bUtf8: the code page is UTF-8 (65001), for the test of whole characters.
    CCodePage(const unsigned char* pbyRanges, int nBytes, bool bUtf8 = false);

    bool IsLeadByte(unsigned char by) const { return m_abLead[by]; }

    // Length in bytes of the character that starts at psz[i] within a text of nLength bytes.
    // A lead byte at the very end stands alone.
    int CharLength(const char* psz, int i, int nLength) const
    {
        return (IsLeadByte(static_cast<unsigned char>(psz[i])) && i + 1 < nLength) ? 2 : 1;
    }

    // Offset of the last character of a text, or -1 for an empty text.
    int LastCharOffset(const char* psz, int nLength) const;

    // True when the last character (not merely the last byte) is a single-byte '\'.
    bool EndsWithSeparator(const char* psz, int nLength) const;

    // True when the text is whole characters: every lead byte has its trail byte (no code
    // page has a trail byte below 0x40, nor 0x7F or 0xFF), or in UTF-8, every sequence is
    // complete and valid. A lead byte left alone takes the byte after it, a '\' or a ';'
    // that a text is joined with, into a character of its own.
    bool IsWellFormed(const char* psz, int nLength) const;

private:
    bool m_abLead[256];
    bool m_bUtf8;
};

// A byte that may follow a lead byte in a double-byte character: no code page of Windows has
// a trail byte below 0x40 (0x40 itself is one: 一 in 950 is A4 40, the ideographic space in
// 932 is 81 40), nor 0x7F or 0xFF.
inline bool IsTrailByte(unsigned char by) { return by >= 0x40 && by != 0x7F && by != 0xFF; }

// UTF-8 as the system's converters take it. Of the sequence that starts at p[0] of a text of
// n bytes (n >= 1): nNeeded, the bytes its first byte calls for (0 for a byte that starts
// none), and nValid, how many of them are there and belong to a well-formed sequence. The
// sequence is whole when nValid == nNeeded; the second byte's range also rules out overlong
// forms, surrogates and code points above U+10FFFF, which a converter refuses or replaces.
struct Utf8Sequence {
    unsigned nNeeded;
    unsigned nValid;
};
inline Utf8Sequence ReadUtf8Sequence(const unsigned char* p, unsigned n)
{
    const unsigned char by = p[0];
    const unsigned nNeeded = by < 0x80                  ? 1
                             : by >= 0xC2 && by <= 0xDF ? 2
                             : by >= 0xE0 && by <= 0xEF ? 3
                             : by >= 0xF0 && by <= 0xF4 ? 4
                                                        : 0;
    if (nNeeded <= 1)
        return { nNeeded, nNeeded };
    const unsigned char byLow = by == 0xE0 ? 0xA0 : by == 0xF0 ? 0x90 : 0x80;
    const unsigned char byHigh = by == 0xED ? 0x9F : by == 0xF4 ? 0x8F : 0xBF;
    unsigned nValid = 1;
    while (nValid < nNeeded && nValid < n &&
           (nValid == 1 ? p[1] >= byLow && p[1] <= byHigh : (p[nValid] & 0xC0) == 0x80))
        ++nValid;
    return { nNeeded, nValid };
}

// The white space that trimming removes. No code page above has one of these bytes as
// the trail byte of a double-byte character (their trail bytes are 0x40 and above), but a
// lead byte may be followed by one, so trimming still has to walk characters, not bytes.
inline bool IsSpace(unsigned char by) { return by == ' ' || (by >= '\t' && by <= '\r'); }

// The code page of the host's texts. In the module, the system's ANSI code page, read once
// as it loads (a process keeps its ANSI code page for life). A build without Windows (the
// native tests) starts on 936 and chooses another with UseHostCodePage.
const CCodePage& HostCodePage();
void UseHostCodePage(const CCodePage& codePage);
