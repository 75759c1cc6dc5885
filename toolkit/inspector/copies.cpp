#include "copies.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "output.h"

namespace {

// The database path is the connection string's last parameter.
std::string databasePath(const char* connection)
{
    const std::string text = connection ? connection : "";
    // Searching from the end passes over an earlier DBF=; what follows the last one is taken
    // whole, semicolons included.
    const size_t at = text.rfind("DBF=");
    return at == std::string::npos ? std::string() : text.substr(at + 4);
}

// Without a separator, npos + 1 wraps to 0 and the whole path is the name; a path that ends in a
// separator gives an empty name, which writeBackupCopies turns away.
std::string fileName(const std::string& path) { return path.substr(path.find_last_of("\\/") + 1); }

std::string logName(const std::string& database)
{
    // Expects a bare file name, since a dot in a folder's name would be taken for the extension's:
    // sales.db gives sales.log, and so does sales.
    const size_t dot = database.rfind('.');
    return (dot == std::string::npos ? database : database.substr(0, dot)) + ".log";
}

// A byte count in decimal digits; false for anything else, or more than 64 bits hold.
bool parseCount(const std::string& text, unsigned long long* count)
{
    if (text.empty() || text.size() > 19)
        return false;
    *count = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        *count = *count * 10 + static_cast<unsigned>(c - '0');
    }
    return true;
}

// Writes what `next` puts into the buffer it is given, piece by piece, until it gives none.
template <typename Next>
bool writeFileOf(const std::string& path, Next next)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    std::vector<char> buffer(1024 * 1024);
    bool ok = true;
    for (DWORD size; ok && (size = next(buffer.data(), static_cast<DWORD>(buffer.size()))) > 0;) {
        DWORD written = 0;
        ok = WriteFile(file, buffer.data(), size, &written, nullptr) && written == size;
    }
    CloseHandle(file);
    return ok;
}

bool writeText(const std::string& path, const std::string& content)
{
    bool given = false;  // a text of a line or two: one piece
    return writeFileOf(path, [&](char* buffer, DWORD room) -> DWORD {
        const DWORD size = given ? 0 : static_cast<DWORD>(content.size() < room ? content.size() : room);
        std::memcpy(buffer, content.data(), size);
        given = true;
        return size;
    });
}

// The content copies.h describes: word k is k * 2654435761, little-endian (as x86 stores it).
bool writeCounted(const std::string& path, unsigned long long count)
{
    unsigned long long at = 0;
    return writeFileOf(path, [&](char* buffer, DWORD room) -> DWORD {
        const DWORD size = count - at < room ? static_cast<DWORD>(count - at) : room;  // room: whole words
        uint32_t word = static_cast<uint32_t>(at / 4) * 2654435761u;
        DWORD i = 0;
        for (; i + 4 <= size; i += 4, word += 2654435761u)
            std::memcpy(buffer + i, &word, 4);
        for (; i < size; ++i, word >>= 8)
            buffer[i] = static_cast<char>(word);
        at += size;
        return size;
    });
}

}  // namespace

void writeBackupCopies(const BackupRecord& record, std::string& log)
{
    if (lstrcmpiA(setting("QANTREL_INSPECT_COPIES").c_str(), "none") == 0)
        return;
    const std::string database = databasePath(record.pszConnection);
    const std::string out = record.pszOutputDir ? record.pszOutputDir : "";
    if (database.empty() || out.empty() || fileName(database).empty())
        return;
    const DWORD attributes = GetFileAttributesA(out.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return;  // nowhere to put them: the request is only decoded, as before there were copies
    const std::string folder = out.back() == '\\' || out.back() == '/' ? out : out + "\\";
    const struct {
        unsigned bit;
        std::string name;
        const char* what;
    } copies[] = { { 0x01, fileName(database), "database" },
                   { 0x02, logName(fileName(database)), "transaction log" } };
    for (const auto& copy : copies) {
        if (!(record.byFlags & copy.bit))
            continue;
        const std::string path = folder + copy.name;
        const std::string bytes = copy.bit == 0x01 ? setting("QANTREL_INSPECT_COPY_BYTES") : std::string();
        unsigned long long count = 0;
        bool written = false;
        std::string why;
        if (bytes.empty())
            written = writeText(path, "QANTREL request inspector: stand-in for the " + std::string(copy.what) +
                                          " copy of " + database + ", made for DBBackup into " + out +
                                          "; no database was read.\r\n");
        else if (parseCount(bytes, &count))
            written = writeCounted(path, count);
        else
            why = " (QANTREL_INSPECT_COPY_BYTES=" + ansiToUtf8(bytes) + " is not a byte count)";
        // The path arrived in the ANSI code page; the log is UTF-8.
        log += (written ? "  copy written: " : "  copy NOT written: ") + ansiToUtf8(path) + why + "\n";
        const std::string delay = setting("QANTREL_INSPECT_COPY_DELAY_MS");
        if (copy.bit == 0x01 && !delay.empty())
            Sleep(static_cast<DWORD>(atoi(delay.c_str())));
    }
}
