#include "monitoring.h"

#include "backupset.h"
#include "files.h"
#include "eventlog.h"
#include "backupset.h"
#include "history.h"
#include "manifest.h"
#include "metrics.h"
#include "outcome.h"
#include "records.h"
#include "stamps.h"
#include "summary.h"
#include "text.h"
#include "wholefile.h"

namespace {

// How often a run in progress renews its heartbeat; the alert for a run killed outright
// waits four of these. A test sets QANTREL_TEST_HEARTBEAT_MS to watch it renewed.
DWORD heartbeatMs()
{
    const std::wstring test = environment(L"QANTREL_TEST_HEARTBEAT_MS");
    return test.empty() ? 5 * 60 * 1000 : static_cast<DWORD>(wcstoul(test.c_str(), nullptr, 10));
}

// The folders a failed run renamed out of the dated form (YYYY-MM-DD_HHMMSS-failed).

std::wstring value(const Request& r, const wchar_t* name)
{
    const auto found = r.values.find(name);
    return found == r.values.end() ? L"" : found->second;
}

// The file the run worked on: the database, or for translog the transaction log.
std::wstring databaseOf(const Request& r)
{
    const bool database = !trimBlanks(value(r, L"db-file")).empty();
    const std::wstring name = trimBlanks(value(r, database ? L"db-file" : L"log-file"));
    return name.empty() ? name : joinPath(trimBlanks(value(r, database ? L"db-dir" : L"log-dir")), name);
}

std::wstring metricsPath(const Request& r)
{
    return !r.metricsFile.empty() ? r.metricsFile : environment(L"QANTREL_METRICS");
}

bool isDirectory(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A missing file and a directory both give 0. The high half counts units of 4 GiB: high 1 and low
// 0 make 4294967296 bytes.
unsigned long long fileBytes(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return 0;
    return (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}


// Every file of the backup the run made: as its manifest lists them, else the database file
// and its log in the output directory.
unsigned long long backupBytesOf(const Request& r, const RunRecord& record)
{
    Manifest manifest;
    if (!record.folder.empty() && readManifest(record.folder, &manifest) == ManifestRead::whole)
        return listedBytes(manifest);
    const std::wstring folder = record.folder.empty() ? record.backupDirectory : record.folder;
    const std::wstring name = value(r, L"db-file");
    if (name.empty())
        return 0;
    const size_t dot = name.rfind(L'.');
    return fileBytes(joinPath(folder, name)) + fileBytes(joinPath(folder, name.substr(0, dot) + L".log"));
}


PastRecords pastRecords(const Request& r, const RunRecord& record)
{
    PastRecords past;
    const std::wstring metrics = metricsPath(r);
    if (!metrics.empty()) {
        const std::string text = readWholeFile(metrics);
        past.metricsLastSuccessMs = metricsValueMs(text, kLastSuccessMetric);
        past.metricsLastBackupBytes = metricsValue(text, kLastBackupSizeMetric);
        past.metricsLastDrillMs = metricsValueMs(text, kLastDrillMetric);
    }
    if (!r.summaryFile.empty())
        past.summaryLastSuccessMs = summaryLastSuccess(readWholeFile(r.summaryFile));
    if (!record.backupDirectory.empty() && record.command == L"backup") {
        // The newest finished backup of this database (the set is read oldest first) that no
        // dry run made.
        BackupSet set(record.backupDirectory, record.database);
        DWORD error = 0;
        const std::vector<HistoryEntry> history = readHistory(record.backupDirectory);
        auto dryRun = [&history](const std::wstring& folder) {
            for (const HistoryEntry& e : history)
                if (e.dryRun && lstrcmpiW(e.folder.c_str(), folder.c_str()) == 0)
                    return true;
            return false;
        };
        const std::vector<SetFolder>& folders = set.scan(&error) ? set.folders() : std::vector<SetFolder>();
        for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
            const std::wstring folder = set.path(it->name);
            if (!it->ours || dryRun(folder) || (record.dryRun && lstrcmpiW(folder.c_str(), record.folder.c_str()) == 0))
                continue;
            past.manifestEndedMs = parseLocalTime(toUtf8(it->manifest.ended));
            past.manifestBytes = listedBytes(it->manifest);
            break;
        }
    }
    return past;
}


// A description in the version resource's first language, else US English.
std::wstring fileDescription(const std::wstring& path)
{
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    if (!size)
        return L"";
    std::vector<BYTE> data(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data()))
        return L"";
    struct Translation {
        WORD language, codePage;
    }* translation = nullptr;
    UINT length = 0;
    wchar_t block[64] = L"\\StringFileInfo\\040904B0\\FileDescription";
    if (VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                       &length) &&
        length >= sizeof *translation)
        wsprintfW(block, L"\\StringFileInfo\\%04X%04X\\FileDescription", translation->language,
                  translation->codePage);
    wchar_t* text = nullptr;
    if (!VerQueryValueW(data.data(), block, reinterpret_cast<void**>(&text), &length) || !text)
        return L"";
    return std::wstring(text, length && !text[length - 1] ? length - 1 : length);
}

}  // namespace

bool toolsAreTheInspector(std::wstring* path)
{
    wchar_t exe[MAX_PATH] = L"";
    const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring beside = std::wstring(exe, n);
    beside = joinPath(beside.substr(0, beside.find_last_of(L"\\/")), L"DBTL50T.DLL");
    if (GetFileAttributesW(beside.c_str()) == INVALID_FILE_ATTRIBUTES) {
        wchar_t found[MAX_PATH] = L"";
        beside = SearchPathW(nullptr, L"DBTL50T.DLL", nullptr, MAX_PATH, found, nullptr) ? found : L"";
    }
    *path = beside;
    return !beside.empty() && fileDescription(beside).find(L"request inspector") != std::wstring::npos;
}

void describeRun(const Request& r, RunRecord& record)
{
    const Command& command = r.command ? *r.command : kNoCommand;
    record.command = command.name;
    record.database = databaseOf(r);
    record.job = r.jobName.empty() ? record.command : r.jobName;
    // DBTVER asks only the library's version, which the inspector answers truly.
    // recover --no-validate calls no tools library: what it puts back is real.
    const bool callsTools = command.exportName[0] && !isVersion(command) &&
                            !(std::wstring(command.name) == L"recover" && r.noValidate);
    if (callsTools)
        record.dryRun = toolsAreTheInspector(&record.dryRunTools);
}

void RunStart::begin(const Request& r, const RunRecord& record)
{
    record_ = record;
    record_.inProgress = true;
    carryOver(record_, pastRecords(r, record_));
    if (!r.summaryFile.empty()) {
        DWORD error = 0;
        writeSummary(r.summaryFile, record_, &error, 0);  // the end says it when the file cannot be replaced
    }
    metrics_ = metricsPath(r);
    if (metrics_.empty())
        return;
    previous_ = readWholeFile(metrics_);
    DWORD error = 0;
    writeMetrics(metrics_, startMetricsText(previous_, record_, record_.startedMs), &error, 0);
    stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (stop_)
        thread_ = CreateThread(nullptr, 0, beat, this, 0, nullptr);
}

DWORD WINAPI RunStart::beat(void* self)
{
    RunStart* start = static_cast<RunStart*>(self);
    const DWORD every = heartbeatMs();
    while (WaitForSingleObject(start->stop_, every) == WAIT_TIMEOUT) {
        DWORD error = 0;
        writeMetrics(start->metrics_, startMetricsText(start->previous_, start->record_, nowMs()), &error);
    }
    return 0;
}

void RunStart::stop()
{
    if (thread_) {
        SetEvent(stop_);
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
        thread_ = nullptr;
    }
    if (stop_) {
        CloseHandle(stop_);
        stop_ = nullptr;
    }
}

void completeRecord(const Request& r, RunRecord& record)
{
    GetLocalTime(&record.ended);
    record.endedMs = nowMs();
    record.inProgress = false;
    const bool backup = r.command && isBackup(*r.command);
    if (backup) {
        if (!record.backupBytes && succeeded(record))
            record.backupBytes = backupBytesOf(r, record);
        record.verified = succeeded(record) && r.verify;
        if (!record.haveSet) {
            // Without keeping rules the set was not read: its finished backups of this database.
            BackupSet set(record.backupDirectory, record.database);
            DWORD error = 0;
            record.kept = 0;
            if (set.scan(&error))
                for (const SetFolder& folder : set.folders())
                    record.kept += folder.ours;
        }
    }
    DWORD error = 0;
    if (!record.haveFree && !record.backupDirectory.empty())
        record.haveFree = freeBytesOf(record.backupDirectory, &record.freeBytes, &error);
    carryOver(record, pastRecords(r, record));
}

void carryOverRecords(const Request& r, RunRecord& record) { carryOver(record, pastRecords(r, record)); }

std::vector<std::wstring> tellMonitors(const Request& r, const RunRecord& record)
{
    std::vector<std::wstring> problems;
    const std::wstring metrics = metricsPath(r);
    DWORD error = 0;
    if (!metrics.empty() && !writeMetrics(metrics, metricsText(record), &error))
        problems.push_back(L"the metrics file " + metrics + L" was not written: " + systemReason(error));
    const bool kept = record.command == L"backup" || record.command == L"recover" || record.command == L"drill";
    if (kept && record.exitCode != kExitUsage && isDirectory(record.backupDirectory) &&
        !appendHistory(record.backupDirectory, record, &error))
        problems.push_back(L"the history " + joinPath(record.backupDirectory, kHistoryName) +
                           L" was not written: " + systemReason(error));
    if (!r.eventLog)
        return problems;
    if (!eventSourceRegistered())
        problems.push_back(
            L"the event source QANTREL is not registered, so Event Viewer has no words for its events: "
            L"run 'qantrel eventlog register' as administrator");
    std::vector<std::wstring> warnings = record.warnings;
    warnings.insert(warnings.end(), problems.begin(), problems.end());
    const bool failed = record.exitCode != kExitSuccess;
    RunEvent event = eventOfRun(failed, !warnings.empty());
    event.command = record.command + (record.dryRun ? L" (dry run)" : L"");
    event.database = record.database;
    event.folder = record.folder.empty() ? record.backupDirectory : record.folder;
    event.reason = failed ? record.reason : joinedTexts(warnings, L"; ");
    if (!reportRunEvent(event, &error))
        problems.push_back(L"the event of the run was not written to the Event Log: " + systemReason(error));
    return problems;
}
