/*
 * Turns a run's record into the summary's lines, reads the last success back out of such text, and
 * writes the file through replaceWhole. A value that is not known is written empty rather than
 * left out, so each summary has the same lines.
 */
#include "summary.h"

#include "outcome.h"
#include "records.h"
#include "stamps.h"
#include "text.h"
#include "wholefile.h"

std::string summaryText(const RunRecord& r)
{
    // The end, exit code, reason code and count of copies depend on this, so a run still going
    // cannot show an exit code of 0 that looks like a success.
    const bool done = !r.inProgress;
    return nameValueLine("command", r.command) + nameValueLine("started", localTime(r.started)) +
           nameValueLine("ended", done ? localTime(r.ended) : L"") + nameValueLine("result", resultName(r)) +
           nameValueLine("exit", done ? std::to_wstring(r.exitCode) : L"") +
           nameValueLine("code", done && r.hasCode ? hex32(r.code) : L"") + nameValueLine("reason", r.reason) +
           nameValueLine("folder", r.folder) +
           nameValueLine("last_success", r.lastSuccessMs ? localTime(unixMsToLocal(r.lastSuccessMs)) : L"") +
           nameValueLine("dry_run", r.dryRun ? L"yes" : L"no") +
           nameValueLine("good_copies", r.haveSet && done ? std::to_wstring(r.intact) : L"");
}

unsigned long long summaryLastSuccess(const std::string& text)
{
    std::string last, ended;
    bool succeeded = false;
    // Takes one line per CR LF; a tail without one is ignored, so a line cut short is not read as
    // a time.
    for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        const std::string line = text.substr(start, end - start);
        // rfind from position 0 matches only at the line's start. The prefix is 13 characters
        // long, so substr(13) is the bare time.
        if (line.rfind("last_success=", 0) == 0)
            last = line.substr(13);
        else if (line.rfind("ended=", 0) == 0)
            ended = line.substr(6);
        else if (line == "result=succeeded")
            succeeded = true;
    }
    // A summary of the form before last_success: its own end, when it was a success.
    return parseLocalTime(!last.empty() ? last : succeeded ? ended : std::string());
}

bool writeSummary(const std::wstring& path, const RunRecord& record, DWORD* error, DWORD waitMs)
{
    return replaceWhole(path, summaryText(record), waitMs, error);
}
