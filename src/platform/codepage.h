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

// The white space that trimming removes. No code page above has one of these bytes as
// the trail byte of a double-byte character (their trail bytes are 0x40 and above), but a
// lead byte may be followed by one, so trimming still has to walk characters, not bytes.
inline bool IsSpace(unsigned char by) { return by == ' ' || (by >= '\t' && by <= '\r'); }

// The code page of the host's texts. In the module, the system's ANSI code page, read once
// as it loads (a process keeps its ANSI code page for life). A build without Windows (the
// native tests) starts on 936 and chooses another with UseHostCodePage.
const CCodePage& HostCodePage();
void UseHostCodePage(const CCodePage& codePage);
