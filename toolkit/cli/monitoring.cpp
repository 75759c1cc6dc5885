#include "monitoring.h"

#include "eventlog.h"
#include "backupset.h"
#include "manifest.h"
#include "metrics.h"
#include "outcome.h"
#include "text.h"

namespace {

unsigned long long unixMs(const FILETIME& time)
{
    const unsigned long long ticks = (static_cast<unsigned long long>(time.dwHighDateTime) << 32) |
                                     time.dwLowDateTime;
    const unsigned long long epoch = 116444736000000000ull;  // 1970-01-01 in 100 ns ticks since 1601
    return ticks > epoch ? (ticks - epoch) / 10000 : 0;
}

unsigned long long nowMs()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return unixMs(now);
}

unsigned long long localToUnixMs(const SYSTEMTIME& local)
{
    SYSTEMTIME utc;
    FILETIME time;
    if (!TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) || !SystemTimeToFileTime(&utc, &time))
        return 0;
    return unixMs(time);
}

std::wstring value(const Request& r, const wchar_t* name)
{
    const auto found = r.values.find(name);
    return found == r.values.end() ? L"" : found->second;
}

// The file the run worked on: the database, or for translog the transaction log.
std::wstring databaseOf(const Request& r)
{
    const bool database = !value(r, L"db-file").empty();
    const std::wstring name = value(r, database ? L"db-file" : L"log-file");
    return name.empty() ? name : joinPath(value(r, database ? L"db-dir" : L"log-dir"), name);
}

unsigned long long fileBytes(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return 0;
    return (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::wstring allOf(const std::vector<std::wstring>& texts)
{
    std::wstring all;
    for (const std::wstring& t : texts)
        all += (all.empty() ? L"" : L"; ") + t;
    return all;
}

MetricsRecord recordOf(const Request& r, const RunEnd& end)
{
    MetricsRecord m;
    const Command& command = r.command ? *r.command : kNoCommand;
    m.command = command.name;
    m.database = databaseOf(r);
    m.job = r.jobName.empty() ? m.command : r.jobName;
    m.endedMs = nowMs();
    const unsigned long long started = localToUnixMs(end.started);
    m.durationMs = started && started < m.endedMs ? m.endedMs - started : 0;
    m.succeeded = end.exitCode == kExitSuccess;
    m.exitCode = end.exitCode;
    m.reasonCode = end.hasCode ? end.code : 0;
    m.backup = r.command && isBackup(*r.command);
    if (m.backup) {
        const std::wstring folder = end.folder.empty() ? end.backupDirectory : end.folder;
        m.copyBytes = m.succeeded ? fileBytes(joinPath(folder, value(r, L"db-file"))) : 0;
        m.verified = m.succeeded && r.verify;
        m.backupsKept = static_cast<unsigned>(countFinishedBackups(end.backupDirectory));
    }
    return m;
}

}  // namespace

std::vector<std::wstring> tellMonitors(const Request& r, const RunEnd& end)
{
    std::vector<std::wstring> problems;
    const std::wstring metrics = !r.metricsFile.empty() ? r.metricsFile : environment(L"QANTREL_METRICS");
    DWORD error = 0;
    if (!metrics.empty() && !writeMetrics(metrics, recordOf(r, end), &error))
        problems.push_back(L"the metrics file " + metrics + L" was not written: " + systemReason(error));
    if (!r.eventLog)
        return problems;
    if (!eventSourceRegistered())
        problems.push_back(
            L"the event source QANTREL is not registered, so Event Viewer has no words for its events: "
            L"run 'qantrel eventlog register' as administrator");
    std::vector<std::wstring> warnings = end.warnings;
    warnings.insert(warnings.end(), problems.begin(), problems.end());
    const bool failed = end.exitCode != kExitSuccess;
    RunEvent event = eventOfRun(failed, !warnings.empty());
    event.command = r.command ? r.command->name : L"";
    event.database = databaseOf(r);
    event.folder = end.folder.empty() ? end.backupDirectory : end.folder;
    event.reason = failed ? end.reason : allOf(warnings);
    if (!reportRunEvent(event, &error))
        problems.push_back(L"the event of the run was not written to the Event Log: " + systemReason(error));
    return problems;
}
