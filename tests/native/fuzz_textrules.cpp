// libFuzzer target over the text rules. The input is split at 0x00 bytes into a directory,
// a name, a user ID, a password and a buffer size; the rules must hold for any bytes.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "operations/textrules.h"
#include "platform/codepage.h"

namespace {

void require(bool condition)
{
    if (!condition)
        abort();
}

std::string str(const CString& s) { return std::string(s, s.GetLength()); }

void checkTrim(const std::string& text)
{
    CString s(text.c_str());
    s.Trim();
    const std::string trimmed = str(s);
    require(trimmed.size() <= text.size());
    require(text.find(trimmed) != std::string::npos);
    if (!trimmed.empty())
        require(!IsSpace(static_cast<unsigned char>(trimmed[0])));
    CString again(trimmed.c_str());
    again.Trim();
    require(str(again) == trimmed);  // idempotent
    // Whatever was cut from the right was white space standing as characters of their own.
    const size_t start = text.find(trimmed);
    for (size_t i = start + trimmed.size(); i < text.size(); ++i)
        require(IsSpace(static_cast<unsigned char>(text[i])));
}

// The reference: walk the directory character by character, a byte from 0x81 to 0xFE
// taking the byte after it (a lone one at the end stands alone), and see whether the last
// character is a single '\\'. Written apart from the module's own rules on purpose.
bool endsWithSingleByteSeparator(const std::string& dir)
{
    bool lastIsSeparator = false;
    for (size_t i = 0; i < dir.size();) {
        const unsigned char by = static_cast<unsigned char>(dir[i]);
        const bool doubleByte = by >= 0x81 && by <= 0xFE && i + 1 < dir.size();
        lastIsSeparator = !doubleByte && by == '\\';
        i += doubleByte ? 2 : 1;
    }
    return lastIsSeparator;
}

void checkJoin(const std::string& dir, const std::string& name)
{
    const std::string joined = str(JoinPath(dir.c_str(), name.c_str()));
    require(joined.compare(0, dir.size(), dir) == 0);
    require(joined.size() >= name.size() && joined.compare(joined.size() - name.size(), name.size(), name) == 0);
    const size_t added = joined.size() - dir.size() - name.size();
    require(added == 0 || added == 1);
    const bool separator = endsWithSingleByteSeparator(dir);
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
    std::vector<std::string> parts(5);
    size_t part = 0;
    for (size_t i = 0; i < size && part < parts.size(); ++i) {
        if (data[i] == 0)
            ++part;
        else
            parts[part] += static_cast<char>(data[i]);
    }
    const unsigned bufferSize = parts[4].empty() ? 256u : 1u + static_cast<unsigned char>(parts[4][0]);

    for (int i = 0; i < 4; ++i)
        checkTrim(parts[i]);
    checkJoin(parts[0], parts[1]);
    const CString connection = ConnectionString(parts[2].c_str(), parts[3].c_str(),
                                                parts[0].c_str(), parts[1].c_str());
    require(str(connection) == "UID=" + parts[2] + ";PWD=" + parts[3] + ";DBF=" +
                                   str(JoinPath(parts[0].c_str(), parts[1].c_str())));
    checkBuffer(str(connection), bufferSize);
    checkBuffer(parts[0], bufferSize);
    return 0;
}
