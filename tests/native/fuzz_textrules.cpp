// libFuzzer target over the text rules. The first byte of the input chooses the host's code
// page (modulo 3: the lead bytes of 936, 949 and 950; of 932; none, as in 1252 and 65001);
// the rest is split at 0x00 bytes into a directory, a name, a user ID, a password and a
// buffer size. The rules must hold for any bytes on every code page.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "operations/textrules.h"
#include "platform/codepage.h"

namespace {

// The lead bytes of each code page, written apart from the module's own table on purpose.
enum Family { kGbkLike, kShiftJis, kNoLeadBytes };
struct CodePage {
    Family family;
    CCodePage rules;
};
const unsigned char kDoubleByteLeads[] = { 0x81, 0xFE };  // 936, 949, 950
const unsigned char kShiftJisLeads[] = { 0x81, 0x9F, 0xE0, 0xFC };
const CodePage kCodePages[] = {
    { kGbkLike, CCodePage(kDoubleByteLeads, 2) },
    { kShiftJis, CCodePage(kShiftJisLeads, 4) },
    { kNoLeadBytes, CCodePage(nullptr, 0) },  // 1252, 65001
};
Family g_family = kGbkLike;

bool startsDoubleByte(unsigned char by)
{
    switch (g_family) {
    case kGbkLike: return by >= 0x81 && by <= 0xFE;
    case kShiftJis: return (by >= 0x81 && by <= 0x9F) || (by >= 0xE0 && by <= 0xFC);
    case kNoLeadBytes: break;
    }
    return false;
}

void require(bool condition)
{
    if (!condition)
        abort();
}

std::string str(const CString& s) { return std::string(s, s.GetLength()); }

// The reference: walk the text character by character, a lead byte taking the byte after
// it (a lone one at the end stands alone). Returns the last character when it is a single
// byte, else -1. Written apart from the module's own rules on purpose.
int lastSingleByte(const std::string& text)
{
    int last = -1;
    for (size_t i = 0; i < text.size();) {
        const unsigned char by = static_cast<unsigned char>(text[i]);
        const bool doubleByte = startsDoubleByte(by) && i + 1 < text.size();
        last = doubleByte ? -1 : by;
        i += doubleByte ? 2 : 1;
    }
    return last;
}

void checkTrim(const std::string& text)
{
    CString s(text.c_str());
    s.Trim();
    const std::string trimmed = str(s);
    require(trimmed.size() <= text.size());
    require(text.find(trimmed) != std::string::npos);
    if (!trimmed.empty())
        require(!IsSpace(static_cast<unsigned char>(trimmed[0])));
    const int last = lastSingleByte(trimmed);
    require(last < 0 || !IsSpace(static_cast<unsigned char>(last)));  // no blank of its own left
    CString again(trimmed.c_str());
    again.Trim();
    require(str(again) == trimmed);  // idempotent
    // Whatever was cut from the right was white space standing as characters of their own.
    const size_t start = text.find(trimmed);
    for (size_t i = start + trimmed.size(); i < text.size(); ++i)
        require(IsSpace(static_cast<unsigned char>(text[i])));
}

void checkJoin(const std::string& dir, const std::string& name)
{
    const std::string joined = str(JoinPath(dir.c_str(), name.c_str()));
    require(joined.compare(0, dir.size(), dir) == 0);
    require(joined.size() >= name.size() && joined.compare(joined.size() - name.size(), name.size(), name) == 0);
    const size_t added = joined.size() - dir.size() - name.size();
    require(added == 0 || added == 1);
    const bool separator = lastSingleByte(dir) == '\\';
    require(added == (separator ? 0u : 1u));
    if (separator)
        require(!dir.empty() && dir.back() == '\\');
}

void checkBuffer(const std::string& text, unsigned size)
{
    std::vector<char> buffer(size + 1, '\0');
    const bool copied = CopyToBuffer(text.c_str(), buffer.data(), size);
    require(copied == (text.size() < size));
    require(buffer[size] == '\0');  // never beyond the buffer
    if (copied)
        require(std::string(buffer.data()) == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const CodePage& codePage = kCodePages[data[0] % (sizeof kCodePages / sizeof kCodePages[0])];
    g_family = codePage.family;
    UseHostCodePage(codePage.rules);
    std::vector<std::string> parts(5);
    size_t part = 0;
    for (size_t i = 1; i < size && part < parts.size(); ++i) {
        if (data[i] == 0)
            ++part;
        else
            parts[part] += static_cast<char>(data[i]);
    }
    const unsigned bufferSize = parts[4].empty() ? 256u : 1u + static_cast<unsigned char>(parts[4][0]);

    for (int i = 0; i < 4; ++i)
        checkTrim(parts[i]);
    checkJoin(parts[0], parts[1]);
    const CString connection = ConnectionString(parts[2].c_str(), parts[3].c_str(), parts[0].c_str(),
                                                parts[1].c_str());
    require(str(connection) ==
            "UID=" + parts[2] + ";PWD=" + parts[3] + ";DBF=" + str(JoinPath(parts[0].c_str(), parts[1].c_str())));
    checkBuffer(str(connection), bufferSize);
    checkBuffer(parts[0], bufferSize);
    return 0;
}
