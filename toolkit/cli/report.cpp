/*
 * Turns a backup directory into one HTML page in two stages: gathering, then rendering.
 * writeReport checks the directory, has readReportInput collect the folders, their manifests,
 * their check results and the history into a ReportInput, and hands that to reportHtml, which
 * returns the page as a string for replaceWhole to put on disk. The current time is read once,
 * while gathering, so the ages and the charts are measured from the same moment. The two stages
 * also share the state strings such as "verified", which are compared as text and double as CSS
 * class names in kStyle.
 */
#include "report.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "backupset.h"
#include "manifest.h"
#include "outcome.h"
#include "stamps.h"
#include "files.h"
#include "text.h"
#include "wholefile.h"

namespace {

const wchar_t kReportName[] = L"qantrel-report.html";
// The first factor is unsigned long long so that the product is worked out in 64 bits:
// 7,776,000,000 ms does not fit in 32.
const unsigned long long kChartDaysMs = 90ull * 24 * 3600 * 1000;

// The page's words, English then Chinese.
enum Word {
    kTitle,
    kMade,
    kDatabase,
    kLastSuccess,
    kLastDrill,
    kNone,
    kBackups,
    kBackup,
    kState,
    kEnded,
    kSize,
    kNoBackups,
    kSizeChart,
    kDurationChart,
    kNoRuns,
    kFailedRun,
    kAgo,
    kVerified,
    kComplete,
    kDamaged,
    kLeftover,
    kUnknownDatabase,
    kDryRun,
    kWordCount
};
// Column 0 is English and column 1 Chinese, the index reportHtml calls lang. These texts go into
// the page without passing through html(), so each has to be valid markup as it stands.
const char* const kWords[kWordCount][2] = {
    { "QANTREL backups", "QANTREL 备份" },
    { "Made", "生成于" },
    { "Database", "数据库" },
    { "Last success", "上次成功" },
    { "Last drill", "上次演练" },
    { "none", "无" },
    { "Backups", "备份" },
    { "Backup", "备份" },
    { "State", "状态" },
    { "Ended", "结束" },
    { "Size", "大小" },
    { "No backups in this directory.", "此目录中没有备份。" },
    { "Size per run, last 90 days", "每次运行的大小（最近 90 天）" },
    { "Duration per run, last 90 days", "每次运行的时长（最近 90 天）" },
    { "No run in the last 90 days.", "最近 90 天没有运行。" },
    { "failed", "失败" },
    { "ago", "前" },
    { "verified", "已验证" },
    { "complete", "完整" },
    { "damaged", "已损坏" },
    { "leftover", "残留" },
    { "(database not recorded)", "（未记录数据库）" },
    { "dry run", "演习（未备份）" },
};

// The selectors match class names written by chart and reportHtml, so a rename has to be made in
// both places. On a narrow screen the Ended column is hidden through the class "ended", which is
// why its heading and its cells both carry it.
const char kStyle[] =
    "body{font-family:system-ui,'Microsoft YaHei','WenQuanYi Micro Hei',sans-serif;margin:0 auto;padding:1em;"
    "max-width:60em;color:#222;background:#fff;line-height:1.4}"
    "h1{font-size:1.5em;margin:0 0 .2em}h2{font-size:1.2em;margin:1.5em 0 .5em;word-break:break-all}"
    ".made{color:#666;margin:0 0 1em;word-break:break-all}"
    "dl{display:grid;grid-template-columns:max-content 1fr;gap:.2em 1em;margin:0 0 1em}dt{font-weight:600}dd{margin:0}"
    ".scroll{overflow-x:auto}table{border-collapse:collapse;width:100%}"
    "th,td{text-align:left;padding:.3em .5em;border-bottom:1px solid #ddd;vertical-align:top}"
    "td.bytes{text-align:right;white-space:nowrap}"
    ".state{font-weight:600;white-space:nowrap}.verified .state,.complete .state{color:#176f2c}"
    ".damaged .state{color:#b00020}.leftover .state{color:#8a5a00}"
    "figure{margin:1em 0}figcaption{font-weight:600;margin-bottom:.3em}svg{width:100%;height:auto;display:block}"
    ".axis{stroke:#999;stroke-width:1}.line{fill:none;stroke:#2b6cb0;stroke-width:2}"
    ".ok{fill:#2b6cb0}.dry{fill:#999}.failed{stroke:#b00020;stroke-width:3}"
    "svg text{font-size:12px;fill:#555}"
    "td.name{white-space:nowrap}.dry-run{color:#666}"
    "@media (max-width:30em){body{padding:.5em}th,td{padding:.2em .3em}dl{grid-template-columns:1fr}"
    ".ended{display:none}}";

// Escapes text for element content and for quoted attribute values alike. It works on single UTF-8
// bytes: those of a multi-byte character are all 0x80 or above, so they match none of the five
// cases and pass through unchanged.
std::string html(const std::wstring& text)
{
    std::string out;
    for (char c : toUtf8(text))
        out += c == '&'    ? "&amp;"
               : c == '<'  ? "&lt;"
               : c == '>'  ? "&gt;"
               : c == '"'  ? "&quot;"
               : c == '\'' ? "&#39;"
                           : std::string(1, c);
    return out;
}

std::string bytesText(unsigned long long bytes)
{
    const char* units[] = { "B", "KiB", "MiB", "GiB", "TiB" };
    double value = static_cast<double>(bytes);
    int unit = 0;
    while (value >= 1024 && unit < 4)
        value /= 1024, ++unit;
    char text[32];
    snprintf(text, sizeof text, unit ? "%.1f %s" : "%.0f %s", value, units[unit]);
    return text;
}

// Each unit runs up to twice the next one before switching, which keeps small ages precise: 119
// minutes stays "119 min ago" and 120 becomes "2 h ago"; 47 hours stays in hours and 48 becomes "2
// days ago". Divisions drop the remainder, so 179 minutes is also "2 h ago".
std::string ageText(unsigned long long ms, bool chinese)
{
    const unsigned long long minutes = ms / 60000;
    char text[48];
    if (minutes < 120)
        snprintf(text, sizeof text, chinese ? "%llu 分钟前" : "%llu min ago", minutes);
    else if (minutes < 48 * 60)
        snprintf(text, sizeof text, chinese ? "%llu 小时前" : "%llu h ago", minutes / 60);
    else
        snprintf(text, sizeof text, chinese ? "%llu 天前" : "%llu days ago", minutes / (24 * 60));
    return text;
}


// True for a dated name followed by "-failed". The size test comes first because the subtraction
// below it would wrap for a shorter name, and it also refuses the bare tail with nothing before
// it.
bool isLeftoverName(const std::wstring& name)
{
    const std::wstring tail = L"-failed";
    return name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0 &&
           parseDatedName(name.substr(0, name.size() - tail.size()));
}

std::vector<std::wstring> subfolders(const std::wstring& directory)
{
    std::vector<std::wstring> names;
    std::vector<FolderEntry> entries;
    DWORD error = 0;
    listFolder(directory, &entries, &error);
    // Links to directories are passed over, so the report looks only at folders that really lie in
    // this directory.
    for (const FolderEntry& entry : entries)
        if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) && !isLinkAttribute(entry.attributes))
            names.push_back(entry.name);
    // The order matters to reportHtml, which walks the backups in reverse to show the last name
    // first.
    std::sort(names.begin(), names.end());
    return names;
}

// One chart: a point per run, x its start, y its value; a failed run an X on the axis.
struct Point {
    unsigned long long atMs;
    double value;
    bool failed, dry;
};

// Draws in a fixed 600 by 200 coordinate space that the viewBox scales to the page. The caller
// passes only points that started no earlier than 90 days before nowMs. Caption and kind go in
// unescaped, and the caption also has to fit in buffer along with the svg tag, since snprintf cuts
// off what is too long.
std::string chart(const std::vector<Point>& points, unsigned long long nowMs, const std::string& kind,
                  const std::string& caption, const char* unit, bool chinese)
{
    const double width = 600, height = 200, left = 50, right = 10, top = 10, bottom = 30;
    double most = 0;
    for (const Point& p : points)
        most = std::max(most, p.value);
    // With no points above zero the scale would divide by zero; with 1 they all land on the axis.
    if (most <= 0)
        most = 1;
    // Clamped at 0 because the subtraction is unsigned and would wrap for a small nowMs.
    const unsigned long long from = nowMs > kChartDaysMs ? nowMs - kChartDaysMs : 0;
    // Maps the window onto x 50 to 590: a run 45 days ago lands at 50 + 540 * 0.5 = 320. The
    // difference ms - from is unsigned too, so a point before the window would be thrown far to
    // the right instead of slightly left.
    auto x = [&](unsigned long long ms) {
        return left + (width - left - right) * static_cast<double>(ms - from) / static_cast<double>(nowMs - from);
    };
    // SVG y grows downward, hence 1 - v / most: the largest value sits at y 10, half of it at 90
    // and zero on the axis at 170.
    auto y = [&](double v) { return top + (height - top - bottom) * (1 - v / most); };
    char buffer[256];
    std::string svg = "<figure class=\"chart " + kind + "\" data-points=\"" + std::to_string(points.size()) +
                      "\"><figcaption>" + caption + "</figcaption>";
    snprintf(buffer, sizeof buffer,
             "<svg viewBox=\"0 0 %.0f %.0f\" preserveAspectRatio=\"xMidYMid meet\" role=\"img\" aria-label=\"%s\">",
             width, height, caption.c_str());
    svg += buffer;
    snprintf(buffer, sizeof buffer,
             "<line class=\"axis\" x1=\"%.0f\" y1=\"%.0f\" x2=\"%.0f\" y2=\"%.0f\"/>"
             "<line class=\"axis\" x1=\"%.0f\" y1=\"%.0f\" x2=\"%.0f\" y2=\"%.0f\"/>",
             left, height - bottom, width - right, height - bottom, left, top, left, height - bottom);
    svg += buffer;
    // Sizes pick their own unit through bytesText, so the unit argument counts only for the other
    // kind, where the label becomes for example "12.5 s".
    std::string top_label = kind == "size" ? bytesText(static_cast<unsigned long long>(most)) : std::string();
    if (top_label.empty()) {
        snprintf(buffer, sizeof buffer, "%.1f %s", most, unit);
        top_label = buffer;
    }
    snprintf(buffer, sizeof buffer, "<text x=\"2\" y=\"%.0f\">%s</text><text x=\"2\" y=\"%.0f\">0</text>", top + 10,
             top_label.c_str(), height - bottom);
    svg += buffer;
    snprintf(buffer, sizeof buffer,
             "<text x=\"%.0f\" y=\"%.0f\">%s</text><text x=\"%.0f\" y=\"%.0f\" "
             "text-anchor=\"end\">%s</text>",
             left, height - 8, chinese ? "90 天前" : "90 days ago", width - right, height - 8,
             chinese ? "现在" : "now");
    svg += buffer;
    std::string line;
    for (const Point& p : points)
        if (!p.failed && !p.dry) {  // the line joins the backups made
            snprintf(buffer, sizeof buffer, "%.1f,%.1f ", x(p.atMs), y(p.value));
            line += buffer;
        }
    // Each pair was added with a blank after it, and the last blank is cut off here. When no
    // backup was made the polyline is left out altogether.
    if (!line.empty())
        svg += "<polyline class=\"line\" points=\"" + line.substr(0, line.size() - 1) + "\"/>";
    // The marks are written after the line because SVG paints in document order, so they lie on
    // top of it.
    for (const Point& p : points) {
        const double px = x(p.atMs);
        if (p.failed) {
            // A failed run is marked on the axis whatever its value: two crossing strokes, 10
            // units wide and high, around y 170.
            const double py = height - bottom;
            snprintf(buffer, sizeof buffer,
                     "<path class=\"point failed\" d=\"M%.1f %.1fL%.1f %.1fM%.1f %.1fL%.1f %.1f\"/>", px - 5,
                     py - 5, px + 5, py + 5, px - 5, py + 5, px + 5, py - 5);
        } else {
            snprintf(buffer, sizeof buffer, "<circle class=\"point %s\" cx=\"%.1f\" cy=\"%.1f\" r=\"4\"/>",
                     p.dry ? "dry" : "ok", px, y(p.value));
        }
        svg += buffer;
    }
    return svg + "</svg></figure>";
}

}  // namespace

bool isReport(const Command& command) { return std::wstring(command.name) == L"report"; }

ReportInput readReportInput(const std::wstring& directory)
{
    ReportInput input;
    input.directory = directory;
    input.nowMs = nowMs();
    input.chinese = PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE;
    input.history = readHistory(directory);
    // A folder that is neither dated nor a dated name with "-failed" is taken for something else
    // and left off the page.
    for (const std::wstring& name : subfolders(directory)) {
        const bool dated = parseDatedName(name);
        if (!dated && !isLeftoverName(name))
            continue;
        ReportBackup b;
        b.name = name;
        const std::wstring path = joinPath(directory, name);
        Manifest manifest;
        // Only a manifest read whole is believed. Otherwise database and ended stay empty and
        // bytes stays 0; the loop below may still supply the database, and the page shows a blank
        // size.
        if (readManifest(path, &manifest) == ManifestRead::whole) {
            b.database = manifest.database;
            b.ended = manifest.ended;
            b.bytes = listedBytes(manifest);
        }
        // History entries are matched to the folder by full path, ignoring case as Windows file
        // names do. The manifest's database wins, and the history fills it in only while it is
        // empty. The dry-run flag stays set once a matching backup entry has set it.
        for (const HistoryEntry& e : input.history)
            if (lstrcmpiW(e.folder.c_str(), path.c_str()) == 0) {
                b.database = b.database.empty() ? e.database : b.database;
                b.dryRun = b.dryRun || (e.dryRun && e.kind == L"backup");  // a drill of it later is no matter
            }
        // A name ending in "-failed" settles the state by itself, so checkFolder runs only for
        // dated folders. Any check result other than the three named ones counts as leftover too.
        if (!dated) {
            b.state = L"leftover";
            b.detail = L"left by a run that failed";
        } else {
            const FolderCheck check = checkFolder(path);
            b.state = check.state == BackupState::verified   ? L"verified"
                      : check.state == BackupState::complete ? L"complete"
                      : check.state == BackupState::damaged  ? L"damaged"
                                                             : L"leftover";
            b.detail = check.detail;
        }
        input.backups.push_back(b);
    }
    return input;
}

// Builds one section per database: last success and last drill, the table of backups, then the
// charts. What comes from outside, such as paths, database names and details, goes through html()
// on its way into the page.
std::string reportHtml(const ReportInput& in)
{
    const int lang = in.chinese ? 1 : 0;
    auto word = [lang](Word w) { return std::string(kWords[w][lang]); };
    // The databases, in the order first met: the backups', then the history's.
    std::vector<std::wstring> databases;
    // Compares with sameDatabase, not ==, and the sections below select their rows with the same
    // function, so both agree on what is one database. The spelling met first becomes the heading.
    auto meet = [&databases](const std::wstring& db) {
        for (const std::wstring& known : databases)
            if (sameDatabase(known, db))
                return;
        databases.push_back(db);
    };
    // A backup whose database is unknown is met as well, under an empty name, and gets a section
    // headed with kUnknownDatabase, so it still shows on the page.
    for (const ReportBackup& b : in.backups)
        meet(b.database);
    for (const HistoryEntry& e : in.history)
        if (!trimBlanks(e.database).empty())  // a run refused before it knew its database names none
            meet(e.database);

    std::string page = std::string("<!DOCTYPE html>\n<html lang=\"") + (in.chinese ? "zh-CN" : "en") +
                       "\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                       "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                       "style-src 'unsafe-inline'\">\n<link rel=\"icon\" href=\"data:,\">\n<title>" +
                       word(kTitle) + " - " + html(in.directory) + "</title>\n<style>" + kStyle +
                       "</style>\n</head>\n<body>\n<h1>" + word(kTitle) + "</h1>\n<p class=\"made\">" +
                       html(in.directory) + " &middot; " + word(kMade) + " " +
                       html(localTime(unixMsToLocal(in.nowMs))) + "</p>\n";
    if (databases.empty())
        page += "<p class=\"empty\">" + word(kNoBackups) + "</p>\n";
    for (const std::wstring& db : databases) {
        page += "<section class=\"database\" data-database=\"" + html(db) + "\">\n<h2>" +
                (db.empty() ? word(kUnknownDatabase) : word(kDatabase) + " " + html(db)) + "</h2>\n";
        // The last success and the last drill: the newest of the history and the manifests.
        unsigned long long lastSuccess = 0, lastDrill = 0;
        for (const HistoryEntry& e : in.history) {
            if (!sameDatabase(e.database, db) || e.result != L"succeeded" || e.dryRun)
                continue;
            const unsigned long long end = parseLocalTime(toUtf8(e.end));
            if (e.kind == L"drill")
                lastDrill = std::max(lastDrill, end);
            else if (e.kind == L"backup")
                lastSuccess = std::max(lastSuccess, end);
        }
        // The folders count beside the history, so an intact backup without a history entry still
        // moves the last success. Dry runs, damaged folders and leftovers do not.
        for (const ReportBackup& b : in.backups)
            if (sameDatabase(b.database, db) && !b.dryRun && (b.state == L"verified" || b.state == L"complete"))
                lastSuccess = std::max(lastSuccess, parseLocalTime(toUtf8(b.ended)));
        auto when = [&](const char* kind, unsigned long long ms) {
            if (!ms)
                return "<dd class=\"" + std::string(kind) + "\">" + word(kNone) + "</dd>";
            // A time later than now gives age 0, where the unsigned subtraction would wrap. For an
            // age of 7,500,000 ms the attribute holds 7500 and the text says "2 h ago".
            const unsigned long long age = in.nowMs > ms ? in.nowMs - ms : 0;
            return "<dd class=\"" + std::string(kind) + "\" data-age-seconds=\"" + std::to_string(age / 1000) +
                   "\">" + html(localTime(unixMsToLocal(ms))) + " (" + ageText(age, in.chinese) + ")</dd>";
        };
        page += "<dl>\n<dt>" + word(kLastSuccess) + "</dt>" + when("last-success", lastSuccess) + "\n<dt>" +
                word(kLastDrill) + "</dt>" + when("last-drill", lastDrill) + "\n</dl>\n";
        page += "<div class=\"scroll\"><table class=\"backups\">\n<thead><tr><th>" + word(kBackup) + "</th><th>" +
                word(kState) + "</th><th class=\"ended\">" + word(kEnded) + "</th><th>" + word(kSize) +
                "</th></tr></thead>\n<tbody>\n";
        for (auto b = in.backups.rbegin(); b != in.backups.rend(); ++b) {
            if (!sameDatabase(b->database, db))
                continue;
            // Only the visible word is translated. The class and data-state keep the English state
            // in both languages, so the styles and anything reading the page need one set of
            // names.
            const Word state = b->state == L"verified"   ? kVerified
                               : b->state == L"complete" ? kComplete
                               : b->state == L"damaged"  ? kDamaged
                                                         : kLeftover;
            page += "<tr class=\"" + html(b->state) + "\" data-state=\"" + html(b->state) +
                    "\"><td class=\"name\">" + html(b->name) + "</td><td><span class=\"state\">" + word(state) +
                    "</span>" + (b->dryRun ? " <span class=\"dry-run\">(" + word(kDryRun) + ")</span>" : "") +
                    (b->detail.empty() ? "" : "<br><small>" + html(b->detail) + "</small>") +
                    "</td><td class=\"ended\">" + html(b->ended) + "</td><td class=\"bytes\">" +
                    (b->bytes ? bytesText(b->bytes) : "") + "</td></tr>\n";
        }
        page += "</tbody></table></div>\n";
        std::vector<Point> sizes, durations;
        for (const HistoryEntry& e : in.history) {
            // The 90 days are added to the start, not taken from now, so nothing can wrap below
            // zero. A run exactly 90 days old is kept, and chart gets no point before its window.
            // Drills are left out of both charts.
            if (!sameDatabase(e.database, db) || e.kind != L"backup" || e.startMs + kChartDaysMs < in.nowMs)
                continue;
            // Any result but "succeeded" counts as failed.
            const bool failed = e.result != L"succeeded";
            sizes.push_back({ e.startMs, static_cast<double>(e.sizeBytes), failed, e.dryRun });
            durations.push_back({ e.startMs, e.durationSeconds, failed, e.dryRun });
        }
        // Both lists are filled in step, so testing one is enough.
        if (sizes.empty()) {
            page += "<p class=\"no-runs\">" + word(kNoRuns) + "</p>\n";
        } else {
            page += chart(sizes, in.nowMs, "size", word(kSizeChart), "", in.chinese) + "\n";
            page += chart(durations, in.nowMs, "duration", word(kDurationChart), "s", in.chinese) + "\n";
        }
        page += "</section>\n";
    }
    return page + "</body>\n</html>\n";
}

// The returned path is the sign of success: an empty one means *problem was set, and on success
// *problem is left alone. The pointer must not be null.
std::wstring writeReport(const std::wstring& directory, const std::wstring& htmlFile, std::wstring* problem)
{
    const DWORD attributes = GetFileAttributesW(directory.c_str());
    // When the path exists but is no directory, the attribute call itself succeeded and left no
    // error to report, so ERROR_DIRECTORY supplies the reason.
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        *problem = L"cannot read the backup directory " + directory + L": " +
                   systemReason(attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_DIRECTORY);
        return L"";
    }
    const std::wstring path = htmlFile.empty() ? joinPath(directory, kReportName) : htmlFile;
    DWORD error = 0;
    if (!replaceWhole(path, reportHtml(readReportInput(directory)), 1000, &error)) {
        *problem = L"cannot write the report " + path + L": " + systemReason(error);
        return L"";
    }
    return path;
}
