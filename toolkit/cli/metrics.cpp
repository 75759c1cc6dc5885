/*
 * Renders a run's record as gauges in the Prometheus text format and reads single values back out
 * of such a text. metricsText builds the whole text from the record through the kMetrics table,
 * while startMetricsText takes an earlier text and replaces just the series about a run in
 * progress. Both use labelsOf and family, so a series keeps its labels from a run's start to its
 * end. metricsValueMs and metricsValue look a value up by name, and writeMetrics puts a finished
 * text in place.
 */
#include "metrics.h"

#include <vector>

#include "records.h"
#include "text.h"
#include "wholefile.h"

const char kLastSuccessMetric[] = "qantrel_last_success_end_timestamp_seconds";
const char kLastBackupSizeMetric[] = "qantrel_last_backup_size_bytes";
const char kLastDrillMetric[] = "qantrel_last_drill_success_timestamp_seconds";

namespace {

// The reason's words in a label: long enough for every reason QANTREL.DLL gives, short
// enough that a tools library's page of text does not become a series.
const size_t kMostReasonChars = 200;

// Worked out in integers and with three decimals in each case, so parseSeconds gets the same
// milliseconds back.
std::string seconds(unsigned long long ms)
{
    const std::string fraction = std::to_string(1000 + ms % 1000);  // "1005": .005
    return std::to_string(ms / 1000) + "." + fraction.substr(1);
}

std::string flag(bool on) { return on ? "1" : "0"; }
std::string number(unsigned long long n) { return std::to_string(n); }

// A label value: backslash, quote and line feed escaped; other controls become spaces.
std::string labelValue(const std::wstring& text)
{
    std::string value;
    // Goes byte by byte through the UTF-8, so C:\DB becomes C:\\DB. The cast to unsigned char
    // matters: where char is signed, the bytes of a non-ASCII letter are negative and would pass
    // for control characters.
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

// At most kMostReasonChars characters, never half of a surrogate pair; "..." when cut.
std::wstring bounded(const std::wstring& text)
{
    if (text.size() <= kMostReasonChars)
        return text;
    // Leaves room for the dots: 197 characters and "..." make 200. If the 197th is the first half
    // of a surrogate pair, it goes too and 196 stay. The cut is made before labelValue, so it
    // can't split an escape, but the escaped label may be longer than 200.
    size_t keep = kMostReasonChars - 3;
    if (text[keep - 1] >= 0xD800 && text[keep - 1] <= 0xDBFF)
        --keep;
    return text.substr(0, keep) + L"...";
}

// One line of a family. The labels begin with a comma because family puts them right behind the
// common ones.
struct Sample {
    std::string labels;  // more labels, each ",name=\"value\""
    std::string value;
};

// What a record must hold for a metric to be written. A metric whose condition fails is left out
// altogether, so a missing series means "not known" and 0 is a real value.
enum class When { always, backup, haveSet, haveFree, haveDrill, drillKnown };

// One row of the table. samples is a plain function pointer, so the lambdas in the table can't
// capture anything and work from the record alone. The help text goes into a single comment line
// and must hold no line break.
struct Metric {
    const char* name;
    const char* help;
    When when;
    std::vector<Sample> (*samples)(const RunRecord&);
};

// A single sample with no labels beyond the common ones.
std::vector<Sample> one(const std::string& value) { return { { "", value } }; }

bool isBackupRecord(const RunRecord& r) { return r.command == L"backup"; }

// In the order they are written.
const Metric kMetrics[] = {
    { "qantrel_run_in_progress", "1 while a run of the job is in progress (written at its start), else 0.",
      When::always, [](const RunRecord& r) { return one(flag(r.inProgress)); } },
    { "qantrel_run_start_timestamp_seconds", "When the job's last run started, in Unix time.", When::always,
      [](const RunRecord& r) { return one(seconds(r.startedMs)); } },
    { "qantrel_last_run_end_timestamp_seconds", "When the job's last run ended, in Unix time.", When::always,
      [](const RunRecord& r) { return one(seconds(r.endedMs)); } },
    { kLastSuccessMetric,
      "When the job's last successful run ended, in Unix time; 0 if none has succeeded yet. A dry run "
      "leaves it as it was.",
      When::always, [](const RunRecord& r) { return one(seconds(r.lastSuccessMs)); } },
    { "qantrel_last_run_duration_seconds", "How long the job's last run took.", When::always,
      [](const RunRecord& r) { return one(seconds(r.endedMs > r.startedMs ? r.endedMs - r.startedMs : 0)); } },
    { "qantrel_last_run_success", "1 if the job's last run succeeded (a dry run too), 0 if it failed.",
      When::always, [](const RunRecord& r) { return one(flag(succeeded(r))); } },
    { "qantrel_last_run_dry_run",
      "1 if the job's last run was a dry run: the tools library was the request inspector, nothing was "
      "backed up.",
      When::always, [](const RunRecord& r) { return one(flag(r.dryRun)); } },
    { "qantrel_last_run_exit_code", "The exit code of qantrel.exe in the job's last run (0 success).",
      When::always, [](const RunRecord& r) { return one(std::to_string(r.exitCode)); } },
    { "qantrel_last_run_reason_code",
      "The reason code QANTREL.DLL left in the job's last run (0x2000xxxx); 0 when none decided it.",
      When::always, [](const RunRecord& r) { return one(number(r.hasCode ? r.code : 0)); } },
    { "qantrel_last_reason_info",
      "The reason of the job's last run: its code and words (empty after a success), value always 1.",
      When::always,
      [](const RunRecord& r) {
          // The code stands here in hex and in qantrel_last_run_reason_code in decimal, so
          // 0x20000001 here is 536870913 there. Without a code both show zero. The reason is
          // shortened first and escaped after.
          return std::vector<Sample>{ { ",code=\"" + toUtf8(hex32(r.hasCode ? r.code : 0)) + "\",reason=\"" +
                                            labelValue(bounded(r.reason)) + "\"",
                                        "1" } };
      } },
    { "qantrel_backup_size_bytes", "Every file of the job's last backup, in bytes; 0 if it failed or was a dry run.",
      When::backup,
      [](const RunRecord& r) { return one(number(succeeded(r) && !r.dryRun ? r.backupBytes : 0)); } },
    { kLastBackupSizeMetric,
      "Every file of the job's last successful backup, in bytes; kept across failures; 0 if none is known.",
      When::backup, [](const RunRecord& r) { return one(number(r.lastBackupBytes)); } },
    { "qantrel_backup_verified", "1 if the job's last backup was validated after the copy, else 0.", When::backup,
      [](const RunRecord& r) { return one(flag(succeeded(r) && r.verified)); } },
    { "qantrel_backups_kept", "How many finished backups of the job's database its backup directory keeps.", When::backup,
      [](const RunRecord& r) { return one(number(r.kept)); } },
    { "qantrel_backups", "The backups of the job's database in its backup directory, by state.", When::haveSet,
      [](const RunRecord& r) {
          // Three samples under one name, told apart by their state. Each is written even at 0, so
          // a state that empties drops to 0 and does not vanish.
          return std::vector<Sample>{ { ",state=\"intact\"", number(r.intact) },
                                      { ",state=\"damaged\"", number(r.damaged) },
                                      { ",state=\"leftover\"", number(r.leftover) } };
      } },
    { "qantrel_output_free_bytes", "Free space on the volume of the job's backup directory, in bytes.",
      When::haveFree, [](const RunRecord& r) { return one(number(r.freeBytes)); } },
    { kLastDrillMetric, "When the job's last successful drill ended, in Unix time; 0 if none has.",
      When::drillKnown, [](const RunRecord& r) { return one(seconds(r.lastDrillSuccessMs)); } },
    { "qantrel_last_drill_backup_age_seconds", "How old the backup the job's last drill recovered was.",
      When::haveDrill,
      [](const RunRecord& r) {
          // The folder is part of the labels, so a drill of another backup makes another series.
          return std::vector<Sample>{ { ",folder=\"" + labelValue(r.drillFolder) + "\"",
                                        number(r.drillBackupAgeSeconds) } };
      } },
};

// Decides for metricsText whether a row of the table applies to this record.
bool written(When when, const RunRecord& r)
{
    switch (when) {
    case When::always: return true;
    case When::backup: return isBackupRecord(r);
    case When::haveSet: return r.haveSet;
    case When::haveFree: return r.haveFree;
    case When::haveDrill: return r.haveDrill;
    // Also true for a run that is no drill, as long as the record carries the time of an earlier
    // success. A drill with no success before it writes 0.
    case When::drillKnown: return r.haveDrill || r.lastDrillSuccessMs;  // a failed drill keeps the last one
    }
    return false;
}

std::string family(const char* name, const char* help, const std::string& labels, const std::vector<Sample>& all)
{
    // The two comment lines come once for the name, then one line a sample, such as
    // name{command="backup",...,state="intact"} 3. Each ends in a line feed, which
    // startMetricsText needs to take the text apart again.
    std::string text = std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " gauge\n";
    for (const Sample& s : all)
        text += name + ("{" + labels + s.labels + "} ") + s.value + "\n";
    return text;
}

std::string labelsOf(const RunRecord& r)
{
    // The labels are part of what identifies a series: changing their names or values here starts
    // new series in the collector and leaves the old ones behind.
    return "command=\"" + labelValue(r.command) + "\",database=\"" + labelValue(r.database) + "\",qantrel_job=\"" +
           labelValue(r.job) + "\"";
}

// The series of one line of a metrics text, or empty for a comment of no series.
std::string seriesName(const std::string& line)
{
    // Both prefixes are 7 characters long, so the name runs from there to the next space. This
    // lets startMetricsText drop a series together with its comment lines.
    if (line.rfind("# HELP ", 0) == 0 || line.rfind("# TYPE ", 0) == 0) {
        const size_t end = line.find(' ', 7);
        return line.substr(7, end == std::string::npos ? std::string::npos : end - 7);
    }
    // A sample's name ends at its labels or, without labels, at the space before the value.
    return line.substr(0, line.find_first_of("{ "));
}

// "12.345" as milliseconds; false for anything else.
bool parseSeconds(const std::string& text, unsigned long long* ms)
{
    unsigned long long whole = 0, fraction = 0;
    size_t i = 0, digits = 0, fractionDigits = 0;
    // At most 15 digits, so that the value times 1000 still fits in 64 bits. A 16th digit stops
    // the loop, stays unread and makes the result false.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 15; ++i, ++digits)
        whole = whole * 10 + (text[i] - '0');
    // Decimals past the third are read but dropped, not rounded: "1.23456" gives 1234 ms.
    if (i < text.size() && text[i] == '.')
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            if (fractionDigits < 3)
                fraction = fraction * 10 + (text[i] - '0'), ++fractionDigits;
    // Fills up to three decimals: "12.3" has the fraction 3, which becomes 300, so 12300 ms.
    for (; fractionDigits < 3; ++fractionDigits)
        fraction *= 10;
    *ms = whole * 1000 + fraction;
    // Needs a digit before the point and nothing left over, so ".5", "-1" and "1e9" are refused.
    // *ms has been set even then, so it is to be used only on true.
    return digits > 0 && i == text.size();
}

// The series startMetricsText takes out and writes anew, by their index here. The heartbeat has no
// row in kMetrics, so the text metricsText makes does not contain it.
const char* const kInProgressSeries[] = { "qantrel_run_in_progress", "qantrel_run_start_timestamp_seconds",
                                          "qantrel_run_heartbeat_timestamp_seconds" };

}  // namespace

// Takes nothing from an earlier text. What must outlast a failed run, such as lastSuccessMs or
// lastBackupBytes, has to be in the record before this is called.
std::string metricsText(const RunRecord& r)
{
    const std::string labels = labelsOf(r);
    std::string text;
    for (const Metric& m : kMetrics)
        if (written(m.when, r))
            text += family(m.name, m.help, labels, m.samples(r));
    return text;
}

// Keeps the other lines of the earlier text as they are, so the last success stays visible while a
// run goes on. Given its own result as `previous`, it replaces the three series and does not add
// them twice, so the heartbeat can be renewed again and again. With an empty `previous` the text
// has these three alone.
std::string startMetricsText(const std::string& previous, const RunRecord& r, unsigned long long heartbeatMs)
{
    std::string text;
    for (size_t start = 0, end; start < previous.size(); start = end + 1) {
        end = previous.find('\n', start);
        if (end == std::string::npos)
            break;  // a last line without its end is no line of a whole file
        // The line keeps its line feed so it can be copied unchanged; the comparison below leaves
        // it off.
        const std::string line = previous.substr(start, end - start + 1);
        bool ours = false;
        for (const char* name : kInProgressSeries)
            ours = ours || seriesName(line.substr(0, line.size() - 1)) == name;
        if (!ours)
            text += line;
    }
    const std::string labels = labelsOf(r);
    text += family(kInProgressSeries[0], "1 while a run of the job is in progress (written at its start), else 0.",
                   labels, one("1"));
    text += family(kInProgressSeries[1], "When the job's last run started, in Unix time.", labels,
                   one(seconds(r.startedMs)));
    text +=
        family(kInProgressSeries[2],
               "When the job's run in progress last said it is alive, in Unix time (renewed every few minutes).",
               labels, one(seconds(heartbeatMs)));
    return text;
}

// Returns the value of the first line with this name, whatever its labels. The result is 0 when
// there is none, and so can't be told from a stored 0.
unsigned long long metricsValueMs(const std::string& text, const char* name)
{
    const std::string wanted = name;
    for (size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        // A last line without its line feed is still read here, though startMetricsText drops it.
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        // The value is what follows the last space, since label values such as a path may hold
        // spaces themselves.
        const size_t space = line.rfind(' ');
        unsigned long long ms = 0;
        // The character after the name must be '{' or a space, or "qantrel_backups" would also
        // find "qantrel_backups_kept". Comment lines begin with '#' and so don't match. A line
        // whose value can't be parsed is passed over and the search goes on.
        if (line.compare(0, wanted.size(), wanted) == 0 && line.size() > wanted.size() &&
            (line[wanted.size()] == '{' || line[wanted.size()] == ' ') && space != std::string::npos &&
            parseSeconds(line.substr(space + 1), &ms))
            return ms;
    }
    return 0;
}

unsigned long long metricsValue(const std::string& text, const char* name)
{
    // For sizes and counts too: "1234" is read as 1234000 and divided back to 1234. A time loses
    // its part of a second.
    return metricsValueMs(text, name) / 1000;
}

bool writeMetrics(const std::wstring& path, const std::string& text, DWORD* error, DWORD waitMs)
{
    // A collector that holds the old file open without sharing its deletion keeps the rename
    // out for the length of its read: a second at most.
    return replaceWhole(path, text, waitMs, error);
}
