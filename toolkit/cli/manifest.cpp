/*
 * Builds, stores, reads and checks the list of files that belongs to a backup folder. readManifest
 * makes sure the opened file is no link, then passes its bytes to parseManifest, which checks the
 * lines by position, the count, and at last the names. The caller's Manifest is filled along the
 * way, so it may be half filled unless the result is ManifestRead::whole. manifestText and
 * parseManifest have to keep the same order of lines and fields.
 */
#include "manifest.h"

#include <cstring>
#include <set>

#include "text.h"
#include "wholefile.h"

const wchar_t kManifestName[] = L"qantrel-manifest.txt";
const wchar_t kWithdrawnName[] = L"qantrel-manifest.txt.removing";
const wchar_t kFailedListName[] = L"qantrel-failed-files.txt";

namespace {

// The form that is written. kFormOne is only accepted when reading, and tells parseFileLine to
// expect four fields instead of five.
const char kForm[] = "qantrel-manifest 2";
const char kFormOne[] = "qantrel-manifest 1";
const size_t kManifestLimit = 64 * 1024 * 1024;

// Fixed widths: volume 1234abcd with index 10000002a (hex) gives "1234abcd:000000010000002a".
// parseFileLine counts on the colon at position 8. The index is printed as two 32-bit halves.
std::string identityText(const FileIdentity& id)
{
    char text[32];
    wsprintfA(text, "%08lx:%08lx%08lx", id.volume, static_cast<unsigned long>(id.index >> 32),
              static_cast<unsigned long>(id.index & 0xFFFFFFFFu));
    return text;
}

// Takes lower-case digits only, as the writers here produce. Sixteen digits just fill 64 bits, so
// the value can't overflow: "1f" is 1 * 16 + 15 = 31.
bool parseHex(const std::string& text, unsigned long long* value)
{
    if (text.empty() || text.size() > 16)
        return false;
    *value = 0;
    for (char c : text) {
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0)
            return false;
        *value = *value * 16 + static_cast<unsigned>(digit);
    }
    return true;
}

// Zeros pad it to 16 digits, the exact length parseFileLine asks of a write time.
std::string hex64(unsigned long long value)
{
    char text[20];
    wsprintfA(text, "%08lx%08lx", static_cast<unsigned long>(value >> 32), static_cast<unsigned long>(value));
    return text;
}

// SIZE<TAB>SHA-256<TAB>VOLUME:INDEX[<TAB>WRITTEN]<TAB>NAME
bool parseFileLine(const std::string& value, bool withTime, ListedFile* file)
{
    std::vector<std::string> fields;
    size_t start = 0;
    const size_t count = withTime ? 5 : 4;
    // Only the first three or four tabs separate fields. A further tab stays in the name, where
    // staysInFolder refuses it as a control character.
    while (fields.size() + 1 < count) {
        const size_t tab = value.find('\t', start);
        if (tab == std::string::npos)
            return false;
        fields.push_back(value.substr(start, tab - start));
        start = tab + 1;
    }
    fields.push_back(value.substr(start));  // the name: the rest of the line
    const std::string& identity = fields[2];
    unsigned long long volume = 0;
    file->sha256 = fields[1];
    file->name = fromUtf8(fields.back());
    // The length test comes before identity[8] and substr(9), which need eight digits, the colon
    // and at least one digit more. Of the hash only the length is checked. The name must turn back
    // into the very same bytes, so bytes that the conversion would alter are refused instead of
    // naming some other file.
    if (!parseWhole(fields[0], &file->size) || file->sha256.size() != 64 || identity.size() < 10 ||
        identity[8] != ':' || !parseHex(identity.substr(0, 8), &volume) ||
        !parseHex(identity.substr(9), &file->identity.index) || file->name.empty() ||
        toUtf8(file->name) != fields.back())
        return false;
    if (withTime && (fields[3].size() != 16 || !parseHex(fields[3], &file->lastWrite)))
        return false;
    file->identity.volume = static_cast<DWORD>(volume);
    return true;
}

// Windows takes a device name for the device even with an extension or with spaces before the dot:
// "Nul .txt" is cut to "Nul ", then becomes "nul" and matches. COM and LPT count with any digit
// after them.
bool isDeviceName(std::wstring part)
{
    const size_t dot = part.find(L'.');
    part = lowerAscii(part.substr(0, dot));
    while (!part.empty() && (part.back() == L' '))
        part.pop_back();
    static const wchar_t* const kDevices[] = { L"con", L"prn", L"aux", L"nul", L"conin$", L"conout$" };
    for (const wchar_t* device : kDevices)
        if (part == device)
            return true;
    return part.size() == 4 && (part.rfind(L"com", 0) == 0 || part.rfind(L"lpt", 0) == 0) && part[3] >= L'0' &&
           part[3] <= L'9';
}

}  // namespace

bool staysInFolder(const std::wstring& name)
{
    // The colon rules out drives and streams at once; '/' is refused because only '\' divides
    // parts below.
    if (name.empty() || name.find_first_of(L"/:*?\"<>|") != std::wstring::npos)
        return false;
    for (wchar_t c : name)
        if (c < 0x20)
            return false;
    size_t start = 0;
    for (;;) {
        const size_t end = name.find(L'\\', start);
        const std::wstring part = name.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        // An empty part comes from a leading, doubled or trailing '\', so a root or a share path
        // fails here. Windows drops dots and spaces at the end of a name, so such a part would
        // open a file other than the one spelled.
        if (part.empty() || part == L"." || part == L".." || part.back() == L'.' || part.back() == L' ' ||
            isDeviceName(part))
            return false;
        if (end == std::wstring::npos)
            return true;
        start = end + 1;
    }
}

unsigned long long listedBytes(const Manifest& manifest)
{
    unsigned long long total = 0;
    for (const ListedFile& file : manifest.files)
        total += file.size;
    return total;
}

std::string manifestText(const Manifest& m)
{
    std::string text = std::string("form=") + kForm + "\r\n" + nameValueLine("command", m.command) +
                       nameValueLine("started", m.started) + nameValueLine("ended", m.ended) +
                       nameValueLine("database", m.database) +
                       nameValueLine("verified", m.verified ? L"yes" : L"no");
    for (const ListedFile& f : m.files)
        text += "file=" + std::to_string(f.size) + "\t" + f.sha256 + "\t" + identityText(f.identity) + "\t" +
                hex64(f.lastWrite) + "\t" + toUtf8(f.name) + "\r\n";
    return text + "files=" + std::to_string(m.files.size()) + "\r\n";
}

ManifestRead parseManifest(const std::string& text, Manifest* m, std::wstring* why)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    // Bytes after the last CRLF mean the text was cut. Seven lines are the least: the form, five
    // named values and the count, with no file listed.
    if (start != text.size() || lines.size() < 7)
        return ManifestRead::partial;
    const bool withTime = lines[0] == std::string("form=") + kForm;
    if (!withTime && lines[0] != std::string("form=") + kFormOne)
        return ManifestRead::partial;
    const char* const names[] = { "command=", "started=", "ended=", "database=", "verified=" };
    // Only the first four names have a string to fill; "verified=" is the fifth and is handled by
    // itself below.
    std::wstring* const slots[] = { &m->command, &m->started, &m->ended, &m->database };
    for (size_t i = 0; i < 5; ++i) {
        if (lines[i + 1].rfind(names[i], 0) != 0)
            return ManifestRead::partial;
        const std::string value = lines[i + 1].substr(strlen(names[i]));
        if (i < 4)
            *slots[i] = fromUtf8(value);
        else if (value == "yes" || value == "no")
            m->verified = value == "yes";
        else
            return ManifestRead::partial;
    }
    m->files.clear();
    // Files begin after the six fixed lines and end before the last line, which is the count.
    for (size_t i = 6; i + 1 < lines.size(); ++i) {
        ListedFile file;
        if (lines[i].rfind("file=", 0) != 0 || !parseFileLine(lines[i].substr(5), withTime, &file))
            return ManifestRead::partial;
        m->files.push_back(file);
    }
    // Compared as text, so the count has to be spelled as manifestText spells it: "files=02" does
    // not match two files.
    if (lines.back() != "files=" + std::to_string(m->files.size()))
        return ManifestRead::partial;
    // Names are checked only once the form and count hold, so a cut manifest is reported as
    // partial, not unsafe. They are compared in lower case because Windows opens "Demo.db" and
    // "demo.db" as one file.
    std::set<std::wstring> seen;
    for (const ListedFile& file : m->files) {
        const char* problem = !staysInFolder(file.name)                    ? "names a file outside its folder: "
                              : !seen.insert(lowerAscii(file.name)).second ? "names one file twice: "
                                                                           : nullptr;
        if (problem) {
            if (why)
                *why = widen(problem, CP_ACP) + file.name;
            return ManifestRead::unsafe;
        }
    }
    return ManifestRead::whole;
}

bool writeManifest(const std::wstring& folder, const Manifest& manifest, DWORD* error, const wchar_t* fileName)
{
    // In the run's own folder, which no other run writes: nothing to wait for.
    return replaceWhole(joinPath(folder, fileName), manifestText(manifest), 0, error);
}

ManifestRead readManifest(const std::wstring& folder, Manifest* manifest, std::string* text,
                          const wchar_t* fileName, std::wstring* why)
{
    DWORD error = 0;
    // Leaving out FILE_SHARE_WRITE keeps others from opening the file to write while it is read;
    // it may still be renamed or deleted.
    FileHandle file = openItself(joinPath(folder, fileName), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                 &error);
    // Only a file that is gone counts as missing. Any other failure to open is partial, so that a
    // manifest held by another program is not taken for none.
    if (!file.valid())
        return isGoneError(error) ? ManifestRead::missing : ManifestRead::partial;
    FileFacts facts;
    // Asked of the open handle, so the answers are about the very file that is read next, even if
    // the name is changed meanwhile.
    if (!factsOf(file.get(), &facts, false) || isLinkAttribute(facts.attributes) ||
        !reachesItself(file.get(), folder, fileName))
        return ManifestRead::unsafe;  // a link in place of the manifest: never a backup's
    std::string bytes;
    const bool read = readAll(file.get(), &bytes, kManifestLimit, &error);
    // The caller gets the bytes before they are judged, so also those of a partial or unsafe text,
    // and whatever was read when reading failed.
    if (text)
        *text = bytes;
    return read ? parseManifest(bytes, manifest, why) : ManifestRead::partial;
}
