// Character rules of code page 936 (GBK) that the string layer and the path rules share.
#pragma once

namespace gbk {

// A lead byte starts a double-byte character; the byte after it belongs to that character.
inline bool IsLeadByte(unsigned char by) { return by >= 0x81 && by <= 0xFE; }

// The white space that trimming removes. None of these bytes can be the trail byte of a
// double-byte character, but a lead byte may be followed by one of them, so trimming
// still has to walk characters, not bytes.
inline bool IsSpace(unsigned char by)
{
    return by == ' ' || (by >= '\t' && by <= '\r');
}

// Length in bytes of the character that starts at psz[i] within a text of nLength bytes.
// A lead byte at the very end stands alone.
inline int CharLength(const char* psz, int i, int nLength)
{
    return (IsLeadByte(static_cast<unsigned char>(psz[i])) && i + 1 < nLength) ? 2 : 1;
}

// Offset of the last character of a text, or -1 for an empty text.
int LastCharOffset(const char* psz, int nLength);

// True when the last character (not merely the last byte) is a single-byte '\'.
bool EndsWithSeparator(const char* psz, int nLength);

}  // namespace gbk
