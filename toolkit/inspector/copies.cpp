/*
 * Turns a backup record into at most two small placeholder files. The database path is cut out of
 * the connection string, both file names are derived from it, and the record's flag bits choose
 * which files are written to the output directory. A missing path or directory ends the work with
 * no line in the log; after that, each copy asked for leaves a line, written or not.
 */
#include "copies.h"

#include <windows.h>

#include <cstdlib>

namespace {

std::string environment(const char* name)
{
    char value[64];
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    // For a value that does not fit, the call returns the size it needs, which is not below 64, so
    // a value of 64 characters or more reads as empty, like an unset one.
    return length && length < sizeof value ? std::string(value, length) : std::string();
}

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

bool writeCopy(const std::string& path, const std::string& content)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
                    written == content.size();
    CloseHandle(file);
    return ok;
}

}  // namespace

void writeBackupCopies(const BackupRecord& record, std::string& log)
{
    if (lstrcmpiA(environment("QANTREL_INSPECT_COPIES").c_str(), "none") == 0)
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
        const std::string content = "QANTREL request inspector: stand-in for the " + std::string(copy.what) +
                                    " copy of " + database + ", made for DBBackup into " + out +
                                    "; no database was read.\r\n";
        log += (writeCopy(path, content) ? "  copy written: " : "  copy NOT written: ") + path + "\n";
        const std::string delay = environment("QANTREL_INSPECT_COPY_DELAY_MS");
        // The pause falls between the two copies, when the database copy is already on disk and
        // the log copy is not.
        if (copy.bit == 0x01 && !delay.empty())
            Sleep(static_cast<DWORD>(atoi(delay.c_str())));
    }
}
