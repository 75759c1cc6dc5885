/*
 * Turns the record of one run into Prometheus text and puts it in place of the job's previous
 * metrics file. A table drives the output: a row pairs a metric's name and help with the function
 * that formats its value, and metricsText walks the rows once, giving the samples the same labels.
 * The old file is also where the last success is remembered: writeMetrics reads it through
 * lastSuccessIn before replacing it, so a failed run carries the earlier time forward.
 */
#include "metrics.h"

#include <vector>

#include "text.h"
#include "wholefile.h"

namespace {

const DWORD kReplaceWaitMs = 1000;

// Works in integers, so no digit is lost to floating point. Adding 1000 keeps the remainder's
// leading zeros: 12005 gives "12" and "1005", whose first digit is dropped, hence "12.005".
std::string seconds(unsigned long long ms)
{
    const std::string fraction = std::to_string(1000 + ms % 1000);  // "1005": .005
    return std::to_string(ms / 1000) + "." + fraction.substr(1);
}

std::string flag(bool on) { return on ? "1" : "0"; }

// value is a plain function pointer, so the lambdas in the table must capture nothing.
struct Metric {
    const char* name;
    const char* help;
    bool backupOnly;
    std::string (*value)(const MetricsRecord&);
};

// Shared by the table and lastSuccessIn: what one run writes under this name, the next must find
// under it.
const char kLastSuccessName[] = "qantrel_last_success_end_timestamp_seconds";

// In the order they are written.
const Metric kMetrics[] = {
    { "qantrel_last_run_end_timestamp_seconds", "When the job's last run ended, in Unix time.", false,
      [](const MetricsRecord& r) { return seconds(r.endedMs); } },
    { kLastSuccessName, "When the job's last successful run ended, in Unix time; 0 if none has succeeded yet.",
      false, [](const MetricsRecord& r) { return seconds(r.lastSuccessMs); } },
    { "qantrel_last_run_duration_seconds", "How long the job's last run took.", false,
      [](const MetricsRecord& r) { return seconds(r.durationMs); } },
    { "qantrel_last_run_success", "1 if the job's last run succeeded, 0 if it failed.", false,
      [](const MetricsRecord& r) { return flag(r.succeeded); } },
    { "qantrel_last_run_exit_code", "The exit code of qantrel.exe in the job's last run (0 success).", false,
      [](const MetricsRecord& r) { return std::to_string(r.exitCode); } },
    { "qantrel_last_run_reason_code",
      "The reason code QANTREL.DLL left in the job's last run (0x2000xxxx); 0 when none decided it.", false,
      [](const MetricsRecord& r) { return std::to_string(r.reasonCode); } },
    { "qantrel_backup_size_bytes", "The size of the database file copied by the job's last backup; 0 if it failed.",
      true, [](const MetricsRecord& r) { return std::to_string(r.copyBytes); } },
    { "qantrel_backup_verified", "1 if the job's last backup was validated after the copy, else 0.", true,
      [](const MetricsRecord& r) { return flag(r.verified); } },
    { "qantrel_backups_kept", "How many finished backups the job's backup directory keeps.", true,
      [](const MetricsRecord& r) { return std::to_string(r.backupsKept); } },
};

// A label value: backslash, quote and line feed escaped; other controls become spaces.
std::string labelValue(const std::wstring& text)
{
    std::string value;
    // Escaping byte by byte works because every byte of a multi-byte UTF-8 character is 0x80 or
    // above. The cast below keeps such bytes from counting as negative, and so as controls, where
    // char is signed.
    for (char c : toUtf8(text)) {
        if (c == '\\' || c == '"')
            value += std::string("\\") + c;
        else if (c == '\n')
            value += "\\n";
        else
            value += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    }
    return value;
}

// "12.345" as milliseconds; false for anything else.
bool parseSeconds(const std::string& text, unsigned long long* ms)
{
    unsigned long long whole = 0, fraction = 0;
    size_t i = 0, digits = 0, fractionDigits = 0;
    // Fifteen digits keep whole * 1000 within 64 bits. A longer number leaves i on a digit, so the
    // last check refuses it.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 15; ++i, ++digits)
        whole = whole * 10 + (text[i] - '0');
    // Digits past the third are passed over, not rounded: "12.3456" gives a fraction of 345.
    if (i < text.size() && text[i] == '.')
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            if (fractionDigits < 3)
                fraction = fraction * 10 + (text[i] - '0'), ++fractionDigits;
    // Pads a short fraction to milliseconds: "12.3" arrives here with 3 and leaves with 300.
    for (; fractionDigits < 3; ++fractionDigits)
        fraction *= 10;
    *ms = whole * 1000 + fraction;
    // *ms is set even when this is false, so a caller must go by the result. "12." passes; ".5"
    // does not, having no whole digit.
    return digits > 0 && i == text.size();
}

}  // namespace

std::string metricsText(const MetricsRecord& r)
{
    const std::string labels = "{command=\"" + labelValue(r.command) + "\",database=\"" + labelValue(r.database) +
                               "\",qantrel_job=\"" + labelValue(r.job) + "\"}";
    std::string text;
    for (const Metric& m : kMetrics) {
        if (m.backupOnly && !r.backup)
            continue;
        text += std::string("# HELP ") + m.name + " " + m.help + "\n# TYPE " + m.name + " gauge\n" + m.name +
                labels + " " + m.value(r) + "\n";
    }
    return text;
}

unsigned long long lastSuccessIn(const std::string& text)
{
    const std::string name = kLastSuccessName;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        // The value follows the last space, not the first, since a label such as a database path
        // may hold spaces itself.
        const size_t space = line.rfind(' ');
        unsigned long long ms = 0;
        // HELP and TYPE lines start with '#' and fail the comparison. The character after the name
        // must end it, or a longer metric name with the same beginning would match.
        if (line.compare(0, name.size(), name) == 0 && line.size() > name.size() &&
            (line[name.size()] == '{' || line[name.size()] == ' ') && space != std::string::npos &&
            parseSeconds(line.substr(space + 1), &ms))
            return ms;
    }
    return 0;
}

bool writeMetrics(const std::wstring& path, MetricsRecord record, DWORD* error)
{
    // Has to come before replaceWhole, which puts the new text over the one read here.
    record.lastSuccessMs = record.succeeded ? record.endedMs : lastSuccessIn(readWholeFile(path));
    // A collector that holds the old file open without sharing its deletion keeps the rename
    // out for the length of its read: a second at most.
    return replaceWhole(path, metricsText(record), kReplaceWaitMs, error);
}
