/*
 * Formats the outcome of a run as name=value lines and puts them in place of the previous summary.
 * The date of the last success lives only in that file, so call lastSuccessIn() before
 * writeSummary() replaces it, and pass the result on in Summary::lastSuccess.
 */
#include "summary.h"

#include "outcome.h"
#include "text.h"
#include "wholefile.h"

namespace {

// A reader holding the summary open delays its replacement about a second at most.
const DWORD kReplaceWaitMs = 1000;

}  // namespace

std::wstring localTime(const SYSTEMTIME& time)
{
    wchar_t text[32];
    wsprintfW(text, L"%04u-%02u-%02u %02u:%02u:%02u", time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute,
              time.wSecond);
    return text;
}

std::string summaryText(const Summary& s)
{
    return nameValueLine("command", s.command) + nameValueLine("started", localTime(s.started)) +
           nameValueLine("ended", localTime(s.ended)) +
           nameValueLine("result", s.exitCode == kExitSuccess       ? L"succeeded"
                                   : s.exitCode == kExitInterrupted ? L"interrupted"
                                                                    : L"failed") +
           nameValueLine("exit", std::to_wstring(s.exitCode)) +
           nameValueLine("code", s.hasCode ? hex32(s.code) : L"") + nameValueLine("reason", s.reason) +
           nameValueLine("folder", s.folder) +
           nameValueLine("last_success", s.exitCode == kExitSuccess ? localTime(s.ended) : s.lastSuccess);
}

std::wstring lastSuccessIn(const std::wstring& path)
{
    const std::string text = readWholeFile(path);
    std::string last, ended;
    bool succeeded = false;
    // Only lines ended by CR LF count; a cut-off last line is ignored. A file that is missing or
    // cannot be opened gives no text and so an empty result.
    for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        const std::string line = text.substr(start, end - start);
        // The offsets are the prefix lengths: 13 for "last_success=" and 6 for "ended=".
        if (line.rfind("last_success=", 0) == 0)
            last = line.substr(13);
        else if (line.rfind("ended=", 0) == 0)
            ended = line.substr(6);
        else if (line == "result=succeeded")
            succeeded = true;
    }
    // A summary of the form before last_success: its own end, when it was a success.
    return fromUtf8(!last.empty() ? last : succeeded ? ended : std::string());
}


bool writeSummary(const std::wstring& path, const Summary& summary, DWORD* error)
{
    // The rename is the last step, so a failure before it leaves the previous summary, with its
    // last success, as it was.
    return replaceWhole(path, summaryText(summary), kReplaceWaitMs, error);
}
