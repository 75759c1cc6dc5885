/*
 * Turns a run's record into one CSV line and such lines back into entries. appendHistory first
 * sees to it that the file and its header exist, then adds the line historyLine builds;
 * readHistory takes the end of the file and leaves the splitting to parseHistory. Writer and
 * reader are tied by column position alone, so the header, historyLine, kFields and the indexes in
 * parseHistory have to change together.
 */
#include "history.h"

#include <cstdlib>

#include "records.h"
#include "stamps.h"
#include "text.h"
#include "wholefile.h"

const wchar_t kHistoryName[] = L"qantrel-history.csv";
const char kHistoryHeader[] = "start,end,command,database,result,exit_code,reason_code,size_bytes,duration_seconds,"
                              "folder,kind,dry_run,reason";

namespace {

const char kByteOrderMark[] = "\xEF\xBB\xBF";
// The columns of kHistoryHeader. parseHistory passes over a line that splits into any other
// number.
const size_t kFields = 13;

// Quotes are added only where the text needs them, with inner quotes doubled: a"b is written as
// "a""b".
std::string field(const std::wstring& text)
{
    std::string value = toUtf8(text);
    if (value.find_first_of(",\"\r\n") == std::string::npos)
        return value;
    std::string quoted = "\"";
    for (char c : value)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string duration(unsigned long long ms)
{
    // Adding 1000 keeps the leading zeros of the fraction: 7012 ms gives 1012, cut to "012", so
    // "7.012".
    const std::string fraction = std::to_string(1000 + ms % 1000);
    return std::to_string(ms / 1000) + "." + fraction.substr(1);
}

// The pointer may lead into r.command, so it is good only as long as the record is.
const wchar_t* kindOf(const RunRecord& r) { return r.drill ? L"drill" : r.command.c_str(); }

// The file with its header alone, made beside it and renamed into place only when there is
// none yet: a run that finds one appends to it.
bool makeHistory(const std::wstring& path, DWORD* error)
{
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
        return true;
    const std::wstring own = nameOfThisRun(path);
    const std::string header = std::string(kByteOrderMark) + kHistoryHeader + "\r\n";
    if (!replaceWhole(own, header, 0, error))
        return false;
    // Without MOVEFILE_REPLACE_EXISTING the move fails if another run has made the file since the
    // check above, so that run's lines are kept. The last two codes below mean just that and count
    // as success.
    const bool moved = MoveFileExW(own.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH);
    *error = moved ? 0 : GetLastError();
    // Removes the file left by a failed move; after a good one the name is already gone. It comes
    // after GetLastError, whose value it could change.
    DeleteFileW(own.c_str());
    return moved || *error == ERROR_ALREADY_EXISTS || *error == ERROR_FILE_EXISTS;
}

std::vector<std::string> splitCsvLine(const std::string& line)
{
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // Inside quotes a doubled quote is one literal quote, and its second half is skipped. It
        // has to be tested before the plain quote, which would end the quoted part.
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"')
            fields.back() += '"', ++i;
        else if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted)
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

}  // namespace

std::string historyLine(const RunRecord& r)
{
    // A clock set back during the run gives 0, not a huge unsigned difference.
    const unsigned long long ms = r.endedMs > r.startedMs ? r.endedMs - r.startedMs : 0;
    std::string line = field(localTime(r.started)) + "," + field(localTime(r.ended)) + "," + field(r.command) +
                       "," + field(r.database) + "," + field(resultName(r)) + "," + std::to_string(r.exitCode) +
                       "," + toUtf8(hex32(r.hasCode ? r.code : 0)) + "," + std::to_string(r.backupBytes) + "," +
                       duration(ms) + "," + field(r.folder) + "," + field(kindOf(r)) + "," +
                       (r.dryRun ? "yes" : "no") + ",";
    // parseHistory cuts lines at CRLF without looking at quotes, so a line end within the reason
    // would split the record in two.
    std::wstring reason;
    for (wchar_t c : r.reason)
        reason += c < 0x20 ? L' ' : c;  // one line, always
    return line + field(reason) + "\r\n";
}

bool appendHistory(const std::wstring& directory, const RunRecord& record, DWORD* error)
{
    const std::wstring path = joinPath(directory, kHistoryName);
    if (!makeHistory(path, error))
        return false;
    // With FILE_APPEND_DATA but not FILE_WRITE_DATA, the system puts each write at the current end
    // of the file, whatever other runs have added since the open.
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return false;
    }
    const std::string line = historyLine(record);
    DWORD written = 0;
    const bool ok = WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
                    written == line.size();
    *error = ok ? 0 : GetLastError();
    CloseHandle(file);
    return ok;
}

std::vector<HistoryEntry> readHistory(const std::wstring& directory)
{
    const long long kMostRead = 4ll << 20;
    HANDLE file = CreateFileW(joinPath(directory, kHistoryName).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    LARGE_INTEGER size = {}, from = {};
    GetFileSizeEx(file, &size);
    // A file of 5,242,880 bytes is read from 1,048,576 on. If the size can't be had it stays 0 and
    // reading begins at the start.
    from.QuadPart = size.QuadPart > kMostRead ? size.QuadPart - kMostRead : 0;
    std::string text;
    if (SetFilePointerEx(file, from, nullptr, FILE_BEGIN)) {
        char buffer[65536];
        DWORD got = 0;
        while (static_cast<long long>(text.size()) < kMostRead &&
               ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got)
            text.append(buffer, got);
    }
    CloseHandle(file);
    if (from.QuadPart) {
        const size_t begun = text.find("\r\n");
        // Without a line end the whole piece goes. A read that happens to begin exactly at a line
        // loses that line too.
        text.erase(0, begun == std::string::npos ? text.size() : begun + 2);  // a line cut at the start
    }
    return parseHistory(text);
}

std::vector<HistoryEntry> parseHistory(const std::string& text)
{
    std::vector<HistoryEntry> entries;
    // Text after the last CRLF is not taken as a line.
    for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        const std::vector<std::string> f = splitCsvLine(text.substr(start, end - start));
        // The header row is known by its first field, with the byte order mark before it or
        // without, as when another program has saved the file again.
        if (f.size() != kFields || f[0] == "start" || f[0].rfind(kByteOrderMark, 0) == 0)
            continue;
        HistoryEntry e;
        e.start = fromUtf8(f[0]);
        e.end = fromUtf8(f[1]);
        e.command = fromUtf8(f[2]);
        e.database = fromUtf8(f[3]);
        e.result = fromUtf8(f[4]);
        e.exitCode = atoi(f[5].c_str());
        e.reasonCode = static_cast<DWORD>(strtoul(f[6].c_str(), nullptr, 16));
        e.sizeBytes = strtoull(f[7].c_str(), nullptr, 10);
        e.durationSeconds = strtod(f[8].c_str(), nullptr);
        e.folder = fromUtf8(f[9]);
        e.kind = fromUtf8(f[10]);
        e.dryRun = f[11] == "yes";
        e.reason = fromUtf8(f[12]);
        e.startMs = parseLocalTime(f[0]);
        // A start that parses to 0 drops the line, so each entry returned has a start time.
        if (e.startMs)
            entries.push_back(e);
    }
    return entries;
}
