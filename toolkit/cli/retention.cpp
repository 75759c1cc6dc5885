// The keeping rules on backup times: one sort, then one pass over the sorted backups for each
// rule. Pure calendar arithmetic on local times, no clock and no time zone.
#include "retention.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <tuple>

namespace {

// Days since 1970-01-01 of a Gregorian date, for any year (H. Hinnant's days_from_civil).
int64_t daysFromCivil(int year, int month, int day)
{
    // The year is counted from March, so January and February belong to the year before and a leap
    // day falls at the very end, where it shifts no other month.
    const int64_t y = static_cast<int64_t>(year) - (month <= 2 ? 1 : 0);
    // Division truncates toward zero, so negative years are moved down by 399 first to land in the
    // right 400-year era.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yearOfEra = y - era * 400;
    // The fraction gives the days before each month counted from March: 0 for March, 155 / 5 = 31
    // for April, 308 / 5 = 61 for May.
    const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era has 146097 days, and 719468 moves the zero point to 1970-01-01. That date gives era 4
    // and day 135080 of it: 584388 + 135080 - 719468 = 0.
    return era * 146097 + dayOfEra - 719468;
}

// Rounds down where / rounds toward zero: floorDiv(-1, 7) is -1, not 0. Dates before 1970 need
// this to get a weekday from 0 to 6.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0); }

// 0 for Monday to 6 for Sunday; 1970-01-01 was a Thursday.
int weekdayFromMonday(int64_t days) { return static_cast<int>(days + 3 - floorDiv(days + 3, 7) * 7); }

// The sequence is left out on purpose of the scale: backups of one second get equal values here,
// though operator< still orders them.
int64_t secondsOf(const BackupTime& t)
{
    return daysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

// The local time D before `from`, as seconds on the same scale as secondsOf.
int64_t secondsBefore(const BackupTime& from, const KeepDuration& d)
{
    // Months are counted from zero so that floorDiv splits them cleanly. 2024-01-31 minus 2
    // months: 24288 + 0 - 2 = 24286, which is year 2023, month 11, and the day is clamped to 30.
    const int64_t months = static_cast<int64_t>(from.year) * 12 + (from.month - 1) -
                           (12 * int64_t(d.years) + d.months);
    const int year = static_cast<int>(floorDiv(months, 12));
    const int month = static_cast<int>(months - int64_t(year) * 12) + 1;
    const int day = std::min(from.day, daysInMonth(year, month));
    const int64_t days = daysFromCivil(year, month, day) - 7 * int64_t(d.weeks) - d.days;
    // The hour difference may be negative and needs no borrowing, since it is all one count of
    // seconds: 05:00 minus 13 hours is -8 hours, that is 21:00 the day before.
    return days * 86400 + (from.hour - int64_t(d.hours)) * 3600 + from.minute * 60 + from.second;
}

// Each value is an index into kRuleNames and also a bit in decideKeeping's masks, so both lists
// must keep the same order. That order is also the one in which `why` names the rules.
enum Rule { kLast, kHourly, kDaily, kWeekly, kMonthly, kYearly, kWithin, kNewest, kPinned, kRules };
const wchar_t* const kRuleNames[kRules] = { L"last",   L"hourly", L"daily",  L"weekly", L"monthly",
                                            L"yearly", L"within", L"newest", L"pinned" };

// The period a backup falls in, as one number per rule: equal numbers, same period.
int64_t periodOf(Rule rule, const BackupTime& t)
{
    switch (rule) {
    case kHourly: return daysFromCivil(t.year, t.month, t.day) * 24 + t.hour;
    case kDaily: return daysFromCivil(t.year, t.month, t.day);
    case kWeekly: {
        int weekYear = 0;
        const int week = isoWeek(t.year, t.month, t.day, &weekYear);
        // Pairs the week with its own year, not the calendar year: 2024-12-30 and 2025-01-02 both
        // give 202501 and so share a period. Weeks stay below 100, so two years cannot collide.
        return int64_t(weekYear) * 100 + week;
    }
    case kMonthly: return int64_t(t.year) * 12 + t.month;
    default: return t.year;
    }
}

}  // namespace

bool operator<(const BackupTime& a, const BackupTime& b)
{
    return std::tie(a.year, a.month, a.day, a.hour, a.minute, a.second, a.sequence) <
           std::tie(b.year, b.month, b.day, b.hour, b.minute, b.second, b.sequence);
}

int daysInMonth(int year, int month)
{
    static const int kDays[12] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    // Tested before the table is read, since month - 1 would otherwise index outside it.
    if (month < 1 || month > 12)
        return 0;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

int isoWeek(int year, int month, int day, int* weekYear)
{
    // A week belongs to the year of its Thursday.
    const int64_t days = daysFromCivil(year, month, day);
    // 2021-01-03 is a Sunday (6), so its Thursday is 2020-12-31. The owner is then 2020, and 365
    // days after its January 1 gives 365 / 7 + 1 = week 53.
    const int64_t thursday = days - weekdayFromMonday(days) + 3;
    int owner = year;
    if (thursday < daysFromCivil(year, 1, 1))
        owner = year - 1;
    else if (thursday >= daysFromCivil(year + 1, 1, 1))
        owner = year + 1;
    if (weekYear)
        *weekYear = owner;
    return static_cast<int>((thursday - daysFromCivil(owner, 1, 1)) / 7 + 1);
}

bool parseKeepDuration(const std::wstring& text, KeepDuration* duration)
{
    static const wchar_t kUnits[] = L"ymwdh";
    KeepDuration parsed;
    // The fields stand in the order of the letters in kUnits, so one index serves the unit, its
    // field and its seen flag.
    int* const fields[] = { &parsed.years, &parsed.months, &parsed.weeks, &parsed.days, &parsed.hours };
    bool seen[5] = {};
    size_t at = 0;
    if (text.empty())
        return false;
    while (at < text.size()) {
        // A number of 1 to 4 digits, the first not 0, then its unit.
        size_t end = at;
        int value = 0;
        // Stops after four digits, which also keeps value small. In "12345d" the 5 is then looked
        // up as a unit and the text is refused.
        while (end < text.size() && text[end] >= L'0' && text[end] <= L'9' && end - at < 4)
            value = value * 10 + (text[end++] - L'0');
        if (end == at || text[at] == L'0' || end == text.size())
            return false;
        const wchar_t* unit = std::find(kUnits, kUnits + 5, text[end]);
        const size_t index = static_cast<size_t>(unit - kUnits);
        if (index >= 5 || seen[index])
            return false;
        seen[index] = true;
        *fields[index] = value;
        at = end + 1;
    }
    // Written only once the whole text has been accepted. A null pointer is allowed and makes the
    // call a mere check.
    if (duration)
        *duration = parsed;
    return true;
}

bool KeepRules::any() const
{
    return last > 0 || hourly > 0 || daily > 0 || weekly > 0 || monthly > 0 || yearly > 0 || hasWithin;
}

std::vector<KeepDecision> decideKeeping(const std::vector<BackupTime>& backups, const std::vector<bool>& pinned,
                                        const KeepRules& rules, const BackupTime& now)
{
    const size_t count = backups.size();
    std::vector<KeepDecision> decisions(count);
    if (count == 0)
        return decisions;

    // Newest first; equal times keep the order given.
    std::vector<size_t> order(count);
    // Sorts indexes, not backups, so that the decisions can go back in the caller's order.
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return backups[b] < backups[a]; });

    std::vector<unsigned> kept(count, 0);
    auto keep = [&](size_t index, Rule rule) { kept[index] |= 1u << rule; };

    // A negative count is raised to 0 first; cast directly to size_t it would keep everything.
    for (size_t i = 0; i < count && i < static_cast<size_t>(std::max(rules.last, 0)); ++i)
        keep(order[i], kLast);

    const struct {
        Rule rule;
        int periods;
    } periodRules[] = { { kHourly, rules.hourly },
                        { kDaily, rules.daily },
                        { kWeekly, rules.weekly },
                        { kMonthly, rules.monthly },
                        { kYearly, rules.yearly } };
    for (const auto& periodRule : periodRules) {
        int left = periodRule.periods;
        if (left <= 0)
            continue;
        bool first = true;
        int64_t previous = 0;
        for (size_t i = 0; i < count && left > 0; ++i) {
            const int64_t period = periodOf(periodRule.rule, backups[order[i]]);
            // The sorted order puts a period's newest backup first, so a change of period marks
            // the one to keep. With daily 2 and backups on the 3rd at 18:00, the 3rd at 06:00 and
            // the 2nd, the first and third are kept.
            if (first || period != previous) {
                keep(order[i], periodRule.rule);
                --left;
            }
            first = false;
            previous = period;
        }
        // Fewer periods than asked for: the oldest backup stands for the ones missing.
        if (left > 0)
            keep(order.back(), periodRule.rule);
    }

    if (rules.hasWithin) {
        const int64_t nowSeconds = secondsOf(now);
        size_t newest = 0;
        // A backup dated exactly now is not in the future and can serve as the starting point.
        while (newest < count && secondsOf(backups[order[newest]]) > nowSeconds)
            ++newest;
        // With every backup in the future there is nothing to measure from: the rule keeps them all.
        const int64_t from = newest < count ? secondsBefore(backups[order[newest]], rules.within) : INT64_MIN;
        for (size_t i = 0; i < count; ++i) {
            // The order is newest first, so the first backup at or before the limit ends the walk,
            // and those in the future have already been kept.
            if (secondsOf(backups[order[i]]) <= from)
                break;
            keep(order[i], kWithin);
        }
    }

    keep(order.front(), kNewest);
    // `pinned` follows the caller's order, so i is used directly and not through order. When it is
    // shorter than the backups, the rest count as not pinned.
    for (size_t i = 0; i < count && i < pinned.size(); ++i)
        if (pinned[i])
            keep(i, kPinned);

    for (size_t i = 0; i < count; ++i) {
        decisions[i].keep = kept[i] != 0;
        for (int rule = 0; rule < kRules; ++rule)
            if (kept[i] & (1u << rule))
                decisions[i].why.push_back(kRuleNames[rule]);
    }
    return decisions;
}
