// libFuzzer target over the log line. The first byte chooses the code page (modulo 4: the
// lead bytes of 936, 949 and 950; of 932; none, as in 1252; UTF-8) and whether the text was
// cut; the rest is the text, both as bytes of that code page and as UTF-16 units. Whatever
// the bytes: a mended text holds no broken character (in UTF-8, no sequence a converter
// refuses or replaces), the text field reads back as one field of a six-field line, and it
// holds no control, no line break and only well-formed UTF-8.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/logline.h"

namespace {

const unsigned char kDoubleByteLeads[] = { 0x81, 0xFE };
const unsigned char kShiftJisLeads[] = { 0x81, 0x9F, 0xE0, 0xFC };
const CCodePage kGbk(kDoubleByteLeads, 2);
const CCodePage kShiftJis(kShiftJisLeads, 4);
const CCodePage kNoLeads(nullptr, 0);
const LogCharset kCharsets[] = { { kGbk, false }, { kShiftJis, false }, { kNoLeads, false }, { kNoLeads, true } };

void require(bool condition)
{
    if (!condition)
        abort();
}

// Walks UTF-8 by its own rules, written apart from the log line's: false at the first
// ill-formed sequence, and with noControls at the first control.
bool wellFormedUtf8(const std::string& text, bool noControls = true)
{
    for (size_t i = 0; i < text.size();) {
        const unsigned char by = static_cast<unsigned char>(text[i]);
        const size_t n = by < 0x80 ? 1 : (by >> 5) == 0x6 ? 2 : (by >> 4) == 0xE ? 3 : (by >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > text.size())
            return false;
        unsigned cp = n == 1 ? by : by & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            cp = cp << 6 | (next & 0x3F);
        }
        const unsigned least[] = { 0, 0, 0x80, 0x800, 0x10000 };
        if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        // No control of C0 or C1, no DEL, no line or paragraph separator.
        if (noControls && (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029))
            return false;
        i += n;
    }
    return true;
}

void checkMended(std::string text, const LogCharset& charset, bool cut)
{
    const std::string before = text;
    const unsigned n = MendCharacters(text.data(), static_cast<unsigned>(text.size()), charset, cut);
    require(n <= before.size());
    require(cut || n == before.size());
    text.resize(n);
    // Each character whole; a byte that changed became '?'.
    for (unsigned i = 0; i < n;) {
        const unsigned len = LogCharLength(text.data(), i, n, charset);
        require(len >= 1 && i + len <= n);
        const unsigned char by = static_cast<unsigned char>(text[i]);
        if (len == 1)
            require(charset.bUtf8 ? by < 0x80 : !charset.leads.IsLeadByte(by));
        i += len;
    }
    for (unsigned i = 0; i < n; ++i)
        require(text[i] == before[i] || text[i] == '?');
    // In UTF-8, what is left is what a converter takes whole.
    require(!charset.bUtf8 || wellFormedUtf8(text, false));
    // Mended twice, nothing more changes.
    std::string again = text;
    require(MendCharacters(again.data(), n, charset, cut) == n && again == text);
}

void checkField(const std::u16string& units, bool cut)
{
    std::string field(LogTextFieldRoom(static_cast<unsigned>(units.size())), '\0');
    field.resize(LogTextField(field.data(), static_cast<unsigned>(field.size()), units.data(),
                              static_cast<unsigned>(units.size()), cut));
    const std::string line = "2026-12-24 03:00:00.000\t1\t2\tBACKUPDB\tmessage\t" + field;
    LogLineFields fields;
    std::string text(line.size(), '\0');
    require(ReadLogLine(line.data(), static_cast<unsigned>(line.size()), fields, text.data()) == kLineReads);
    const std::string read(fields.apField[5], fields.anField[5]);
    require(wellFormedUtf8(read));
    require(!cut || read.size() >= kLogCutMarkBytes);
    require(!cut || read.compare(read.size() - kLogCutMarkBytes, kLogCutMarkBytes, kLogCutMark) == 0);
    // The text as read has one character for each code point of the units.
    size_t codePoints = 0;
    for (size_t i = 0; i < units.size(); ++i) {
        const bool pair = units[i] >= 0xD800 && units[i] <= 0xDBFF && i + 1 < units.size() &&
                          units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF;
        i += pair ? 1 : 0;
        ++codePoints;
    }
    size_t readPoints = 0;
    for (unsigned char by : read)
        readPoints += (by & 0xC0) != 0x80;
    require(readPoints == codePoints + (cut ? kLogCutMarkBytes : 0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const LogCharset& charset = kCharsets[data[0] % 4];
    const bool cut = (data[0] & 0x10) != 0;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    checkMended(bytes, charset, cut);
    std::u16string units;
    for (size_t i = 1; i + 1 < size; i += 2)
        units.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
    checkField(units, cut);
    return 0;
}
