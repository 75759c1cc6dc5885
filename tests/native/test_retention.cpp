// The keeping rules natively: which dated folders each rule and each mix of rules keeps, on
// a table of backups over three years whose kept sets were worked out by hand; the keeping
// durations; the calendar underneath (month lengths, ISO weeks).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "cli/retention.h"

namespace {

// "2026-12-24_030000" or "2026-12-24_030000_2", as the run names its folders.
BackupTime timeOf(const std::string& name)
{
    BackupTime t;
    // A name without a suffix is the first of its second, so the sequence starts at 1 and is
    // overwritten just when sscanf finds a seventh field.
    int sequence = 1;
    // The widths split the six digits of the time, "030000" into 3, 0 and 0, and %d reads "08" as
    // a decimal number. The result is 6 for a plain name and 7 for one with a suffix; anything
    // less is no dated name.
    const int fields = sscanf(name.c_str(), "%4d-%2d-%2d_%2d%2d%2d_%d", &t.year, &t.month, &t.day, &t.hour,
                              &t.minute, &t.second, &sequence);
    EXPECT_TRUE(fields == 6 || fields == 7) << "not a dated name: " << name;
    t.sequence = sequence;
    return t;
}

// Splits on blanks, so a long list may be built from adjacent literals as long as a blank stands
// between the last name of one and the first of the next. An empty text gives no words, which
// decide takes as nothing pinned.
std::vector<std::string> words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string word; in >> word;)
        out.push_back(word);
    return out;
}

// Sorting a copy makes two lists equal whatever their order, so the tables may list the newest
// first. Duplicates stay: a folder named twice does not match one named once.
std::string joined(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    std::string out;
    for (const auto& name : names)
        out += (out.empty() ? "" : " ") + name;
    return out;
}

// Keeps the reasons in the order decideKeeping gave them, and the tests compare that order too.
// The narrowing goes character by character, which is right for rule names in ASCII.
std::string narrow(const std::vector<std::wstring>& why)
{
    std::string out;
    for (const auto& rule : why)
        out += (out.empty() ? "" : ",") + std::string(rule.begin(), rule.end());
    return out;
}

// The rules of a row: --keep-within as its text ("" for none), the rest as numbers.
struct Plan {
    // A count of 0 leaves a rule out. The rows use designated initialisers, which have to follow
    // the order of declaration, so moving a member here breaks rows that name it together with
    // others.
    int last = 0, hourly = 0, daily = 0, weekly = 0, monthly = 0, yearly = 0;
    const wchar_t* within = L"";
};

KeepRules rulesOf(const Plan& plan)
{
    KeepRules rules;
    rules.last = plan.last;
    rules.hourly = plan.hourly;
    rules.daily = plan.daily;
    rules.weekly = plan.weekly;
    rules.monthly = plan.monthly;
    rules.yearly = plan.yearly;
    // The text decides whether the rule is set, and within is filled just in that case. A text
    // that does not parse is reported here, not merely later as a wrong set of folders.
    rules.hasWithin = plan.within[0] != 0;
    if (rules.hasWithin)
        EXPECT_TRUE(parseKeepDuration(plan.within, &rules.within));
    return rules;
}

// The folders kept and the reasons of each, in the order given; the names are handed over
// out of order on purpose (a stride through them), so that nothing depends on the caller
// having sorted them.
struct Outcome {
    std::string kept;
    // Every folder has an entry, the dropped ones with an empty reason; the entries are sorted by
    // name.
    std::vector<std::pair<std::string, std::string>> why;
};

// Runs one plan through decideKeeping: it mixes the names, turns them into times and pins, and
// maps the decisions back to names by index. The lists given, times, pins and decisions share that
// index, so a change to the order of one has to be made to all.
Outcome decide(const std::vector<std::string>& names, const Plan& plan, const std::string& now,
               const std::string& pinned = "")
{
    std::vector<std::string> given;
    // A stride that has no divisor in common with the number of names visits each name exactly
    // once. The table has 63 names and 7 divides 63, so the stride becomes 8. For five names 7
    // will do and gives the order 0, 2, 4, 1, 3.
    size_t stride = 7;
    // For an empty list gcd(stride, 0) is the stride itself and the search would run on, hence the
    // check of the size first.
    while (names.size() > 1 && std::gcd(stride, names.size()) != 1)
        ++stride;
    for (size_t i = 0; i < names.size(); ++i)
        given.push_back(names[(i * stride) % names.size()]);

    std::vector<BackupTime> times;
    std::vector<bool> pins;
    const std::vector<std::string> pinnedNames = words(pinned);
    for (const auto& name : given) {
        times.push_back(timeOf(name));
        // Pins go by the full name: "2026-03-01_000000" does not pin "2026-03-01_000000_2".
        pins.push_back(std::find(pinnedNames.begin(), pinnedNames.end(), name) != pinnedNames.end());
    }
    const std::vector<KeepDecision> decisions = decideKeeping(times, pins, rulesOf(plan), timeOf(now));
    EXPECT_EQ(given.size(), decisions.size());

    Outcome outcome;
    std::vector<std::string> kept;
    // EXPECT_EQ reports a difference in size but does not stop the test, so the loop is bounded by
    // both lists.
    for (size_t i = 0; i < decisions.size() && i < given.size(); ++i) {
        if (decisions[i].keep)
            kept.push_back(given[i]);
        // Ties the two halves of a decision together: a kept folder has at least one reason and a
        // dropped one has none. Every test that goes through decide checks this along the way.
        EXPECT_EQ(decisions[i].keep, !decisions[i].why.empty()) << given[i] << ": why " << narrow(decisions[i].why);
        outcome.why.push_back({ given[i], narrow(decisions[i].why) });
    }
    // For the names used here the order of the text is also the order of time, so back() is the
    // latest backup.
    std::sort(outcome.why.begin(), outcome.why.end());
    outcome.kept = joined(kept);
    return outcome;
}

// Sixty-three backups from February 2024 to New Year 2027: a leap day, month ends, the year
// ends, ISO weeks 2025-W01 (from 2024-12-30) and 2026-W53 (to 2027-01-03), Sundays that end
// their weeks, the spring-forward night (2026-03-29, 02:00 skipped) and the fall-back night
// (2026-10-25, 02:00 to 03:00 twice: the second 02:30 took _2), and runs in one second.
const char* const kTable[] = {
    "2024-02-28_230000",    // a01 the oldest
    "2024-02-29_010000",    // a02 leap day
    "2024-02-29_120000",    // a03
    "2024-03-01_000000",    // a04
    "2024-04-30_235959",    // a05
    "2024-05-01_000000",    // a06
    "2024-07-15_120000",    // a07
    "2024-12-29_180000",    // a08 Sunday, 2024-W52
    "2024-12-30_100000",    // a09 Monday, 2025-W01
    "2024-12-31_100000",    // a10 2025-W01
    "2025-01-01_100000",    // b01 2025-W01
    "2025-01-31_220000",    // b02
    "2025-02-01_010000",    // b03
    "2025-03-15_120000",    // b04
    "2025-04-30_120000",    // b05
    "2025-06-10_120000",    // b06
    "2025-06-30_235959",    // b07
    "2025-07-01_000000",    // b08
    "2025-09-01_080000",    // b09
    "2025-11-30_090000",    // b10
    "2025-12-31_235959",    // b11 Wednesday, 2026-W01
    "2026-01-01_000000",    // c01 2026-W01
    "2026-01-31_120000",    // c02
    "2026-03-28_220000",    // c03
    "2026-03-29_013000",    // c04 spring forward after it
    "2026-03-29_030000",    // c05 Sunday
    "2026-04-30_060000",    // c06
    "2026-06-15_120000",    // c07
    "2026-08-31_120000",    // c08
    "2026-10-24_230000",    // c09
    "2026-10-25_013000",    // c10
    "2026-10-25_023000",    // c11 summer time
    "2026-10-25_023000_2",  // c12 winter time, the same local minute again
    "2026-10-25_024500",    // c13
    "2026-10-25_031500",    // c14 Sunday, 2026-W43's last
    "2026-11-30_120000",    // c15 Monday, 2026-W49
    "2026-12-01_120000",    // c16
    "2026-12-06_120000",    // c17 Sunday, 2026-W49
    "2026-12-07_080000",    // c18 Monday, 2026-W50
    "2026-12-13_200000",    // c19 Sunday
    "2026-12-14_080000",    // c20 Monday, 2026-W51
    "2026-12-19_120000",    // c21
    "2026-12-20_235959",    // c22 Sunday
    "2026-12-21_000000",    // c23 Monday, 2026-W52
    "2026-12-24_030000",    // c24
    "2026-12-27_120000",    // c25 Sunday
    "2026-12-28_010000",    // c26 Monday, 2026-W53
    "2026-12-29_010000",    // c27
    "2026-12-30_010000",    // c28
    "2026-12-31_010000",    // c29
    "2026-12-31_120000",    // c30
    "2026-12-31_235959",    // c31
    "2027-01-01_000000",    // d01 still 2026-W53
    "2027-01-01_000000_2",  // d02
    "2027-01-01_000000_3",  // d03
    "2027-01-01_003000",    // d04
    "2027-01-01_010000",    // d05
    "2027-01-01_020000",    // d06
    "2027-01-01_025959",    // d07
    "2027-01-01_030000",    // d08
    "2027-01-01_040000",    // d09
    "2027-01-01_040000_2",  // d10
    "2027-01-01_060000",    // d11 the newest
};
// One hour after the newest entry, so nothing in the table lies in the future. The within rule
// does not measure from this moment but from the newest backup that is not later than it: 6h
// reaches from 06:00 back to 00:00, not from 07:00 to 01:00.
const char* const kNow = "2027-01-01_070000";

std::vector<std::string> table() { return std::vector<std::string>(std::begin(kTable), std::end(kTable)); }

struct Row {
    const char* what;
    Plan plan;
    const char* kept;  // the folders kept, worked out by hand from the table
};

// Compares the sets of kept folders, with both sides sorted by joined. The reasons are compared in
// the tests that call decide themselves.
void checkRows(const std::vector<std::string>& names, const std::vector<Row>& rows, const std::string& now)
{
    for (const auto& row : rows)
        EXPECT_EQ(joined(words(row.kept)), decide(names, row.plan, now).kept) << row.what;
}

}  // namespace

// The hourly to yearly rules share a pattern. Each period that has a backup uses up one of the
// count and keeps its newest backup; empty periods cost nothing. When the backups end before the
// count does, the oldest is kept as well: the table touches four years, so yearly 4 stops at
// 2024-12-31 and yearly 5 adds 2024-02-28.
TEST(Retention, EachRuleAloneOnTheTable)
{
    // A change to the table means working these lists out anew: a later newest backup moves the
    // starting point of within as well as the first period of each counting rule.
    checkRows(table(),
              {
                  { "--keep 5: _2 is newer than its second",
                    { .last = 5 },
                    "2027-01-01_060000 2027-01-01_040000_2 2027-01-01_040000 2027-01-01_030000 2027-01-01_025959" },
                  { "--keep 9: _3, then _2, then the plain name of one second",
                    { .last = 9 },
                    "2027-01-01_060000 2027-01-01_040000_2 2027-01-01_040000 2027-01-01_030000 2027-01-01_025959 "
                    "2027-01-01_020000 2027-01-01_010000 2027-01-01_003000 2027-01-01_000000_3" },
                  { "hourly 6: the 05:00 hour has none and does not count",
                    { .hourly = 6 },
                    "2027-01-01_060000 2027-01-01_040000_2 2027-01-01_030000 2027-01-01_025959 2027-01-01_010000 "
                    "2027-01-01_003000" },
                  { "hourly 26: the repeated 02:00 of the fall-back is one hour",
                    { .hourly = 26 },
                    "2027-01-01_060000 2027-01-01_040000_2 2027-01-01_030000 2027-01-01_025959 2027-01-01_010000 "
                    "2027-01-01_003000 2026-12-31_235959 2026-12-31_120000 2026-12-31_010000 2026-12-30_010000 "
                    "2026-12-29_010000 2026-12-28_010000 2026-12-27_120000 2026-12-24_030000 2026-12-21_000000 "
                    "2026-12-20_235959 2026-12-19_120000 2026-12-14_080000 2026-12-13_200000 2026-12-07_080000 "
                    "2026-12-06_120000 2026-12-01_120000 2026-11-30_120000 2026-10-25_031500 2026-10-25_024500 "
                    "2026-10-25_013000" },
                  { "daily 7: days without a backup do not count",
                    { .daily = 7 },
                    "2027-01-01_060000 2026-12-31_235959 2026-12-30_010000 2026-12-29_010000 2026-12-28_010000 "
                    "2026-12-27_120000 2026-12-24_030000" },
                  { "weekly 6: ISO weeks end on Sunday; 2027-01-01 is in 2026-W53",
                    { .weekly = 6 },
                    "2027-01-01_060000 2026-12-27_120000 2026-12-20_235959 2026-12-13_200000 2026-12-06_120000 "
                    "2026-10-25_031500" },
                  { "monthly 14",
                    { .monthly = 14 },
                    "2027-01-01_060000 2026-12-31_235959 2026-11-30_120000 2026-10-25_031500 2026-08-31_120000 "
                    "2026-06-15_120000 2026-04-30_060000 2026-03-29_030000 2026-01-31_120000 2025-12-31_235959 "
                    "2025-11-30_090000 2025-09-01_080000 2025-07-01_000000 2025-06-30_235959" },
                  { "monthly 24: exactly 24 months have one, so no oldest",
                    { .monthly = 24 },
                    "2027-01-01_060000 2026-12-31_235959 2026-11-30_120000 2026-10-25_031500 2026-08-31_120000 "
                    "2026-06-15_120000 2026-04-30_060000 2026-03-29_030000 2026-01-31_120000 2025-12-31_235959 "
                    "2025-11-30_090000 2025-09-01_080000 2025-07-01_000000 2025-06-30_235959 2025-04-30_120000 "
                    "2025-03-15_120000 2025-02-01_010000 2025-01-31_220000 2024-12-31_100000 2024-07-15_120000 "
                    "2024-05-01_000000 2024-04-30_235959 2024-03-01_000000 2024-02-29_120000" },
                  { "monthly 25: the months run out, the oldest is kept too",
                    { .monthly = 25 },
                    "2027-01-01_060000 2026-12-31_235959 2026-11-30_120000 2026-10-25_031500 2026-08-31_120000 "
                    "2026-06-15_120000 2026-04-30_060000 2026-03-29_030000 2026-01-31_120000 2025-12-31_235959 "
                    "2025-11-30_090000 2025-09-01_080000 2025-07-01_000000 2025-06-30_235959 2025-04-30_120000 "
                    "2025-03-15_120000 2025-02-01_010000 2025-01-31_220000 2024-12-31_100000 2024-07-15_120000 "
                    "2024-05-01_000000 2024-04-30_235959 2024-03-01_000000 2024-02-29_120000 2024-02-28_230000" },
                  { "yearly 3", { .yearly = 3 }, "2027-01-01_060000 2026-12-31_235959 2025-12-31_235959" },
                  { "yearly 4: exactly the four years, no oldest",
                    { .yearly = 4 },
                    "2027-01-01_060000 2026-12-31_235959 2025-12-31_235959 2024-12-31_100000" },
                  { "yearly 5: four years only, the oldest too",
                    { .yearly = 5 },
                    "2027-01-01_060000 2026-12-31_235959 2025-12-31_235959 2024-12-31_100000 2024-02-28_230000" },
                  { "within 6h: 00:00:00 (and its _2, _3) is the boundary and goes",
                    { .within = L"6h" },
                    "2027-01-01_060000 2027-01-01_040000_2 2027-01-01_040000 2027-01-01_030000 2027-01-01_025959 "
                    "2027-01-01_020000 2027-01-01_010000 2027-01-01_003000" },
                  { "within 1d",
                    { .within = L"1d" },
                    "2027-01-01_060000 2027-01-01_040000_2 2027-01-01_040000 2027-01-01_030000 2027-01-01_025959 "
                    "2027-01-01_020000 2027-01-01_010000 2027-01-01_003000 2027-01-01_000000_3 2027-01-01_000000_2 "
                    "2027-01-01_000000 2026-12-31_235959 2026-12-31_120000" },
                  { "within 2w: back to 2026-12-18 06:00",
                    { .within = L"2w" },
                    "2027-01-01_060000 2027-01-01_040000_2 2027-01-01_040000 2027-01-01_030000 2027-01-01_025959 "
                    "2027-01-01_020000 2027-01-01_010000 2027-01-01_003000 2027-01-01_000000_3 2027-01-01_000000_2 "
                    "2027-01-01_000000 2026-12-31_235959 2026-12-31_120000 2026-12-31_010000 2026-12-30_010000 "
                    "2026-12-29_010000 2026-12-28_010000 2026-12-27_120000 2026-12-24_030000 2026-12-21_000000 "
                    "2026-12-20_235959 2026-12-19_120000" },
                  { "within 1m: back to 2026-12-01 06:00",
                    { .within = L"1m" },
                    "2027-01-01_060000 2027-01-01_040000_2 2027-01-01_040000 2027-01-01_030000 2027-01-01_025959 "
                    "2027-01-01_020000 2027-01-01_010000 2027-01-01_003000 2027-01-01_000000_3 2027-01-01_000000_2 "
                    "2027-01-01_000000 2026-12-31_235959 2026-12-31_120000 2026-12-31_010000 2026-12-30_010000 "
                    "2026-12-29_010000 2026-12-28_010000 2026-12-27_120000 2026-12-24_030000 2026-12-21_000000 "
                    "2026-12-20_235959 2026-12-19_120000 2026-12-14_080000 2026-12-13_200000 2026-12-07_080000 "
                    "2026-12-06_120000 2026-12-01_120000" },
                  { "no rule: the newest only", {}, "2027-01-01_060000" },
              },
              kNow);
}

// The result is the union of the rules, each counted on its own from the newest backup. Three each
// of daily, weekly, monthly and yearly make twelve picks but seven folders, since the newest
// serves all four rules and 2026-12-31_235959 serves three.
TEST(Retention, RulesTogetherKeepWhatAnyOfThemKeeps)
{
    // In the third row the yearly rule alone runs out: four of its ten years have a backup, so the
    // oldest folder of the table joins the set, while the hourly, daily and monthly counts of 2
    // are met.
    checkRows(table(),
              {
                  { "daily, weekly, monthly, yearly 3 each",
                    { .daily = 3, .weekly = 3, .monthly = 3, .yearly = 3 },
                    "2027-01-01_060000 2026-12-31_235959 2026-12-30_010000 2026-12-27_120000 2026-12-20_235959 "
                    "2026-11-30_120000 2025-12-31_235959" },
                  { "--keep 3 inside within 1d",
                    { .last = 3, .within = L"1d" },
                    "2027-01-01_060000 2027-01-01_040000_2 2027-01-01_040000 2027-01-01_030000 2027-01-01_025959 "
                    "2027-01-01_020000 2027-01-01_010000 2027-01-01_003000 2027-01-01_000000_3 2027-01-01_000000_2 "
                    "2027-01-01_000000 2026-12-31_235959 2026-12-31_120000" },
                  { "hourly, daily, monthly 2 and yearly 10 (years run out)",
                    { .hourly = 2, .daily = 2, .monthly = 2, .yearly = 10 },
                    "2027-01-01_060000 2027-01-01_040000_2 2026-12-31_235959 2025-12-31_235959 2024-12-31_100000 "
                    "2024-02-28_230000" },
                  { "weekly 10 and within 6h",
                    { .weekly = 10, .within = L"6h" },
                    "2027-01-01_060000 2027-01-01_040000_2 2027-01-01_040000 2027-01-01_030000 2027-01-01_025959 "
                    "2027-01-01_020000 2027-01-01_010000 2027-01-01_003000 2026-12-27_120000 2026-12-20_235959 "
                    "2026-12-13_200000 2026-12-06_120000 2026-10-25_031500 2026-08-31_120000 2026-06-15_120000 "
                    "2026-04-30_060000 2026-03-29_030000" },
              },
              kNow);
}

// The reasons are compared as one text, so their order counts: the rules from daily to yearly,
// then newest. The newest backup carries that last reason beside those of the rules, because it is
// kept even when no rule is set.
TEST(Retention, EachKeptBackupNamesEveryRuleThatKeepsIt)
{
    const Outcome outcome = decide(table(), { .daily = 3, .weekly = 3, .monthly = 3, .yearly = 3 }, kNow);
    const struct {
        const char* name;
        // Empty for a folder that goes: 2027-01-01_040000_2 is not the newest of its day, and the
        // oldest folder stays out because none of the counts of 3 runs out.
        const char* why;
    } rows[] = {
        { "2027-01-01_060000", "daily,weekly,monthly,yearly,newest" },
        { "2026-12-31_235959", "daily,monthly,yearly" },
        { "2026-12-30_010000", "daily" },
        { "2026-12-27_120000", "weekly" },
        { "2026-11-30_120000", "monthly" },
        { "2025-12-31_235959", "yearly" },
        { "2027-01-01_040000_2", "" },
        { "2024-02-28_230000", "" },
    };
    for (const auto& row : rows) {
        const auto found = std::find_if(outcome.why.begin(), outcome.why.end(),
                                        [&](const auto& entry) { return entry.first == row.name; });
        // This has to be an ASSERT: the next line dereferences the iterator, which must not happen
        // at the end of the list.
        ASSERT_NE(outcome.why.end(), found) << row.name;
        EXPECT_EQ(row.why, found->second) << row.name;
    }
    // Five years are asked for and four have backups, so the oldest folder, dropped with yearly 3
    // above, is now kept. Its reason is the rule that ran out, not a word of its own.
    const Outcome runOut = decide(table(), { .yearly = 5 }, kNow);
    const auto oldest = std::find_if(runOut.why.begin(), runOut.why.end(),
                                     [](const auto& entry) { return entry.first == "2024-02-28_230000"; });
    ASSERT_NE(runOut.why.end(), oldest);
    EXPECT_EQ("yearly", oldest->second) << "the oldest kept for the years that ran out";
}

// Hours are told apart by the local clock in the name. In the first row 02:15, 02:30, 02:30 with
// _2 and 02:45 fall into one hour, so hourly 3 takes 03:05, 02:45 and 01:30.
TEST(Retention, SmallTables)
{
    // 2026-05-01 and 2026-05-02 share an ISO week, so weekly 2 finds one period and fills up with
    // the oldest folder, 05-01 10:00, although 20:00 is the newest of that day. Daily 5 finds two
    // periods and adds the same oldest folder.
    const struct {
        const char* what;
        const char* names;
        Plan plan;
        // A row may need its own: the last one has a backup of 2027-01-04, later than kNow, and
        // sets a later time so that nothing in it lies in the future.
        const char* now;
        const char* kept;
    } rows[] = {
        // Fall-back night: 01:30, 02:30, 02:45 in summer time, then 02:15, 02:30 (named _2) and
        // 03:05 in winter time. Local names decide the order, so 02:45 is the newest of 02:00.
        { "fall-back: hourly 3",
          "2026-10-25_013000 2026-10-25_023000 2026-10-25_024500 2026-10-25_021500 "
          "2026-10-25_023000_2 2026-10-25_030500",
          { .hourly = 3 },
          kNow,
          "2026-10-25_030500 2026-10-25_024500 2026-10-25_013000" },
        { "fall-back: --keep 3",
          "2026-10-25_013000 2026-10-25_023000 2026-10-25_024500 2026-10-25_021500 "
          "2026-10-25_023000_2 2026-10-25_030500",
          { .last = 3 },
          kNow,
          "2026-10-25_030500 2026-10-25_024500 2026-10-25_023000_2" },
        // Spring-forward night: 02:00 to 02:59 never happens; the hour without a backup does not
        // count, and within subtracts on the wall clock (03:30 minus 1h is 02:30).
        { "spring forward: hourly 2",
          "2026-03-29_013000 2026-03-29_015959 2026-03-29_030000 2026-03-29_033000",
          { .hourly = 2 },
          kNow,
          "2026-03-29_033000 2026-03-29_015959" },
        { "spring forward: within 1h",
          "2026-03-29_013000 2026-03-29_015959 2026-03-29_030000 2026-03-29_033000",
          { .within = L"1h" },
          kNow,
          "2026-03-29_033000 2026-03-29_030000" },
        // Two days in one ISO week: the backups run out before the periods do.
        { "daily 2 found exactly",
          "2026-05-01_100000 2026-05-01_200000 2026-05-02_090000",
          { .daily = 2 },
          kNow,
          "2026-05-02_090000 2026-05-01_200000" },
        { "daily 5 run out: the oldest too",
          "2026-05-01_100000 2026-05-01_200000 2026-05-02_090000",
          { .daily = 5 },
          kNow,
          "2026-05-02_090000 2026-05-01_200000 2026-05-01_100000" },
        { "weekly 1 found exactly",
          "2026-05-01_100000 2026-05-01_200000 2026-05-02_090000",
          { .weekly = 1 },
          kNow,
          "2026-05-02_090000" },
        { "weekly 2 run out: the oldest, not the newest of its day",
          "2026-05-01_100000 2026-05-01_200000 "
          "2026-05-02_090000",
          { .weekly = 2 },
          kNow,
          "2026-05-02_090000 2026-05-01_100000" },
        { "a single backup", "2026-05-01_100000", { .monthly = 3 }, kNow, "2026-05-01_100000" },
        // 2020-W53 runs from Monday 2020-12-28 to Sunday 2021-01-03.
        { "2020-W53: weekly 2",
          "2020-12-27_120000 2020-12-28_120000 2020-12-31_120000 2021-01-03_120000 "
          "2021-01-04_120000",
          { .weekly = 2 },
          kNow,
          "2021-01-04_120000 2021-01-03_120000" },
        { "2020-W53: weekly 3",
          "2020-12-27_120000 2020-12-28_120000 2020-12-31_120000 2021-01-03_120000 "
          "2021-01-04_120000",
          { .weekly = 3 },
          kNow,
          "2021-01-04_120000 2021-01-03_120000 2020-12-27_120000" },
        // 2025-W01 runs from Monday 2024-12-30 to Sunday 2025-01-05.
        { "2025-W01 begins in 2024: weekly 3",
          "2024-12-29_120000 2024-12-30_120000 2025-01-05_120000 "
          "2025-01-06_120000",
          { .weekly = 3 },
          kNow,
          "2025-01-06_120000 2025-01-05_120000 2024-12-29_120000" },
        { "2026-W53 ends in 2027: weekly 2",
          "2026-12-27_235959 2026-12-28_000000 2027-01-03_235959 "
          "2027-01-04_000000",
          { .weekly = 2 },
          "2027-02-01_000000",
          "2027-01-04_000000 2027-01-03_235959" },
    };
    for (const auto& row : rows)
        EXPECT_EQ(joined(words(row.kept)), decide(words(row.names), row.plan, row.now).kept) << row.what;
}

// Except for the last row, each has a folder on the limit and one a second after it: the first
// goes, the second stays. Years and months are taken off before days and hours, and a day that the
// month reached does not have becomes that month's last.
TEST(Retention, WithinCountsBackOnTheCalendar)
{
    const struct {
        const char* what;
        // For 1y2m3d from 2025-04-30, fourteen months back there is no 02-30, so 2024-02-29 is
        // taken, and three days before that is 02-26. Taking the days off first would end at 02-27
        // 12:00, and the folder of 02-27 11:00, which has to stay, would go.
        const wchar_t* within;
        const char* names;  // the newest last
        const char* kept;
    } rows[] = {
        { "03-31 minus 1m is 02-28; the boundary goes", L"1m",
          "2025-02-27_235959 2025-02-28_120000 2025-02-28_120001 2025-03-01_000000 2025-03-31_120000",
          "2025-02-28_120001 2025-03-01_000000 2025-03-31_120000" },
        { "03-31 minus 1m in a leap year is 02-29", L"1m",
          "2024-02-28_235959 2024-02-29_075959 2024-02-29_080000 2024-02-29_080001 2024-03-31_080000",
          "2024-02-29_080001 2024-03-31_080000" },
        { "a leap day minus 1y is 02-28", L"1y",
          "2023-02-28_115959 2023-02-28_120000 2023-02-28_120001 2023-03-01_000000 2024-02-29_120000",
          "2023-02-28_120001 2023-03-01_000000 2024-02-29_120000" },
        { "a leap day minus 12m is 02-28 too", L"12m", "2023-02-28_120000 2023-02-28_120001 2024-02-29_120000",
          "2023-02-28_120001 2024-02-29_120000" },
        { "a leap day minus 4y is a leap day", L"4y",
          "2020-02-28_235959 2020-02-29_120000 2020-02-29_120001 "
          "2024-02-29_120000",
          "2020-02-29_120001 2024-02-29_120000" },
        { "2025-02-28 minus 1y is 2024-02-28, not the leap day", L"1y",
          "2024-02-28_000000 2024-02-28_000001 2024-02-29_000000 2025-02-28_000000",
          "2024-02-28_000001 2024-02-29_000000 2025-02-28_000000" },
        { "2100 is no leap year: 03-31 minus 1m is 02-28", L"1m",
          "2100-02-27_235959 2100-02-28_000000 2100-02-28_000001 2100-03-31_000000",
          "2100-02-28_000001 2100-03-31_000000" },
        { "2000 is a leap year: 03-31 minus 1m is 02-29", L"1m",
          "2000-02-28_235959 2000-02-29_000000 2000-02-29_000001 2000-03-31_000000",
          "2000-02-29_000001 2000-03-31_000000" },
        { "05-31 minus 3m is 02-28", L"3m", "2026-02-28_120000 2026-02-28_120001 2026-05-31_120000",
          "2026-02-28_120001 2026-05-31_120000" },
        { "01-31 minus 1m is 12-31 of the year before", L"1m",
          "2025-12-31_115959 2025-12-31_120000 2025-12-31_120001 2026-01-31_120000",
          "2025-12-31_120001 2026-01-31_120000" },
        { "04-30 minus 1y2m3d: months first (2024-02-29), then days: 2024-02-26", L"1y2m3d",
          "2024-02-26_115959 2024-02-26_120000 2024-02-26_120001 2024-02-27_110000 2025-04-30_120000",
          "2024-02-26_120001 2024-02-27_110000 2025-04-30_120000" },
        { "03-01 minus 13d23h is 02-15 11:00", L"13d23h",
          "2026-02-15_105959 2026-02-15_110000 2026-02-15_110001 2026-03-01_100000",
          "2026-02-15_110001 2026-03-01_100000" },
        { "2w across the new year: 2024-12-27", L"2w",
          "2024-12-26_235959 2024-12-27_000000 2024-12-27_000001 2025-01-10_000000",
          "2024-12-27_000001 2025-01-10_000000" },
        { "1h across midnight and the year", L"1h",
          "2025-12-31_232959 2025-12-31_233000 2025-12-31_233001 2026-01-01_003000",
          "2025-12-31_233001 2026-01-01_003000" },
        { "one second before the newest is inside 1h, _2 of the boundary second is not", L"1h",
          "2026-06-01_110000 2026-06-01_110000_2 2026-06-01_115959 2026-06-01_120000",
          "2026-06-01_115959 2026-06-01_120000" },
    };
    // The time given as now lies after all the names, so each row is measured from its own newest
    // folder.
    for (const auto& row : rows)
        EXPECT_EQ(joined(words(row.kept)),
                  decide(words(row.names), { .within = row.within }, "2200-01-01_000000").kept)
            << row.what;
}

// A backup dated later than now is kept by within whatever its distance, and the measuring starts
// from the newest one that is not later. Measured from 2027-03-01, a span of 1d would drop the
// other three folders, the ones actually recent at kNow.
TEST(Retention, ABackupInTheFutureIsKeptAndNotMeasuredFrom)
{
    const std::vector<std::string> names = words("2026-12-30_120000 2026-12-31_120000 2027-01-01_050000 "
                                                 "2027-03-01_000000");
    const struct {
        const char* what;
        Plan plan;
        // Moving now moves the starting point. At 05:00 exactly, the 05:00 backup is not in the
        // future, and 12h reaches back to 17:00 the day before, so 12-31 12:00 goes. One second
        // earlier the 05:00 backup is in the future, 12-31 12:00 becomes the starting point, and
        // it stays.
        const char* now;
        const char* kept;
    } rows[] = {
        { "within 1d from 01-01 05:00, not from 03-01",
          { .within = L"1d" },
          kNow,
          "2026-12-31_120000 2027-01-01_050000 2027-03-01_000000" },
        { "within 12h from 01-01 05:00", { .within = L"12h" }, kNow, "2027-01-01_050000 2027-03-01_000000" },
        { "now is 01-01 05:00 itself: not in the future",
          { .within = L"12h" },
          "2027-01-01_050000",
          "2027-01-01_050000 2027-03-01_000000" },
        { "one second before 01-01 05:00: two in the future",
          { .within = L"12h" },
          "2027-01-01_045959",
          "2026-12-31_120000 2027-01-01_050000 2027-03-01_000000" },
        { "all in the future: within keeps them all",
          { .within = L"1h" },
          "2026-01-01_000000",
          "2026-12-30_120000 2026-12-31_120000 2027-01-01_050000 2027-03-01_000000" },
        { "--keep 1: the future one is the newest", { .last = 1 }, kNow, "2027-03-01_000000" },
        { "daily 2: the future day counts", { .daily = 2 }, kNow, "2027-03-01_000000 2027-01-01_050000" },
    };
    for (const auto& row : rows)
        EXPECT_EQ(joined(words(row.kept)), decide(names, row.plan, row.now).kept) << row.what;

    const Outcome outcome = decide(names, { .within = L"1d" }, kNow);
    // The entries are sorted by name, so back() is the folder of 2027-03-01. It is kept by within
    // although it is not measured from, and it still counts as the newest.
    EXPECT_EQ("2027-03-01_000000 within,newest", outcome.why.back().first + " " + outcome.why.back().second);
}

// A pin adds a folder without using up the count of a rule: with --keep 1 and the oldest folder
// pinned, the newest is kept as well.
TEST(Retention, PinnedBackupsAreAlwaysKept)
{
    const std::vector<std::string> names = words(
        "2026-01-01_000000 2026-02-01_000000 2026-03-01_000000 2026-03-01_000000_2");
    const struct {
        const char* what;
        Plan plan;
        const char* pinned;
        const char* kept;
        // The pin comes last among the reasons, after those of the rules and newest. In the last
        // row it stands alone: of the two backups in one second _2 is the newest of March, so the
        // monthly rule picks that one.
        const char* whyOfPinned;
    } rows[] = {
        { "an old one pinned",
          { .last = 1 },
          "2026-01-01_000000",
          "2026-03-01_000000_2 2026-01-01_000000",
          "pinned" },
        { "the newest pinned", { .last = 1 }, "2026-03-01_000000_2", "2026-03-01_000000_2", "last,newest,pinned" },
        { "pinned with no rule", {}, "2026-02-01_000000", "2026-03-01_000000_2 2026-02-01_000000", "pinned" },
        { "pinned and kept by a rule",
          { .monthly = 2 },
          "2026-03-01_000000",
          "2026-03-01_000000_2 2026-03-01_000000 2026-02-01_000000",
          "pinned" },
    };
    for (const auto& row : rows) {
        const Outcome outcome = decide(names, row.plan, kNow, row.pinned);
        EXPECT_EQ(joined(words(row.kept)), outcome.kept) << row.what;
        // The whole text of pinned is compared with each name, so a row can pin one folder here;
        // the reasons of a list of several would go unchecked.
        for (const auto& [name, why] : outcome.why)
            if (name == row.pinned)
                EXPECT_EQ(row.whyOfPinned, why) << row.what;
    }
}

TEST(Retention, FortyEightThousandFoldersAtOnce)
{
    // One backup an hour for 2,000 days: daily 30 keeps the 23:00 of the last 30 days.
    std::vector<BackupTime> times;
    // The dates are counted up from the first day, so the list runs from oldest to newest and the
    // expectation below can be stated by index.
    int year = 2021, month = 1, day = 1;
    for (int n = 0; n < 2000; ++n) {
        for (int hour = 0; hour < 24; ++hour)
            times.push_back({ year, month, day, hour, 0, 0, 1 });
        if (++day > daysInMonth(year, month)) {
            day = 1;
            if (++month > 12) {
                month = 1;
                ++year;
            }
        }
    }
    KeepRules rules;
    rules.daily = 30;
    // An empty list of pins is passed instead of one entry for each time, and has to mean that
    // nothing is pinned. The year 2100 puts now well after the last date, 2026-06-23.
    const std::vector<KeepDecision> decisions = decideKeeping(times, {}, rules, { 2100, 1, 1, 0, 0, 0, 1 });
    ASSERT_EQ(times.size(), decisions.size());
    size_t kept = 0;
    for (size_t i = 0; i < times.size(); ++i) {
        // 2,000 days make 48,000 entries, and the last 30 days are the last 720 of them, from
        // index 47,280 on. The newest of all is the 23:00 of the last day, so keeping the newest
        // adds nothing to the 30.
        const bool wanted = i >= times.size() - 30 * 24 && times[i].hour == 23;
        EXPECT_EQ(wanted, decisions[i].keep) << i;
        kept += decisions[i].keep;
    }
    EXPECT_EQ(30u, kept);
}

TEST(Retention, KeepingDurations)
{
    const struct {
        // The accepted form is a number from 1 to 9999 without a leading zero, followed by y, m,
        // w, d or h, with each unit at most once. Hence 07d, 0d, 10000d, 1d1d and 1D fail, as do
        // signs and blanks. The eleven digits of 99999999999d have to fail too, not wrap round to
        // a number in range.
        const wchar_t* text;
        bool good;
        // The members stand for years, months, weeks, days and hours in this order, whatever the
        // order in the text. Amounts are not carried over: 48h stays 48 hours and does not become
        // 2 days.
        KeepDuration duration;
    } rows[] = {
        { L"14d", true, { 0, 0, 0, 14, 0 } },
        { L"2w", true, { 0, 0, 2, 0, 0 } },
        { L"6m", true, { 0, 6, 0, 0, 0 } },
        { L"13d23h", true, { 0, 0, 0, 13, 23 } },
        { L"1y2m3d", true, { 1, 2, 0, 3, 0 } },
        { L"23h13d", true, { 0, 0, 0, 13, 23 } },
        { L"1h1d1w1m1y", true, { 1, 1, 1, 1, 1 } },
        { L"9999y", true, { 9999, 0, 0, 0, 0 } },
        { L"48h", true, { 0, 0, 0, 0, 48 } },
        { L"", false, {} },
        { L"d", false, {} },
        { L"5", false, {} },
        { L"1x", false, {} },
        { L"1d1d", false, {} },
        { L"1w2d1w", false, {} },
        { L"-1d", false, {} },
        { L"+1d", false, {} },
        { L"1.5d", false, {} },
        { L"0d", false, {} },
        { L"1d0h", false, {} },
        { L"07d", false, {} },
        { L"10000d", false, {} },
        { L"99999999999d", false, {} },
        { L" 1d", false, {} },
        { L"1d ", false, {} },
        { L"1 d", false, {} },
        { L"1D", false, {} },
        { L"1dd", false, {} },
        { L"1d2", false, {} },
        { L"y1", false, {} },
        { L"1s", false, {} },
        { L"\x0661"
          L"d",
          false,
          {} },  // an Arabic-Indic one
    };
    for (const auto& row : rows) {
        // The sevens work both ways: a refused text has to leave them as they are, and an accepted
        // one has to write all five members, zeros included, so "14d" must come back as 0, 0, 0,
        // 14, 0.
        KeepDuration got{ 7, 7, 7, 7, 7 };
        const bool good = parseKeepDuration(row.text, &got);
        const std::string text(row.text, row.text + wcslen(row.text));
        EXPECT_EQ(row.good, good) << '"' << text << '"';
        const KeepDuration want = row.good ? row.duration : KeepDuration{ 7, 7, 7, 7, 7 };
        EXPECT_TRUE(want.years == got.years && want.months == got.months && want.weeks == got.weeks &&
                    want.days == got.days && want.hours == got.hours)
            << '"' << text << "\" got " << got.years << "y" << got.months << "m" << got.weeks << "w" << got.days
            << "d" << got.hours << "h";
    }
}

// A month outside 1 to 12 has 0 days. A century year is a leap year just when 400 divides it:
// February has 29 days in 2000 and 2400 but 28 in 1900 and 2100.
TEST(Retention, MonthLengths)
{
    const struct {
        int year, month, days;
    } rows[] = {
        { 2024, 2, 29 },  { 2023, 2, 28 },  { 2100, 2, 28 }, { 1900, 2, 28 }, { 2000, 2, 29 }, { 2400, 2, 29 },
        { 2026, 1, 31 },  { 2026, 4, 30 },  { 2026, 6, 30 }, { 2026, 7, 31 }, { 2026, 8, 31 }, { 2026, 9, 30 },
        { 2026, 11, 30 }, { 2026, 12, 31 }, { 2026, 0, 0 },  { 2026, 13, 0 },
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.days, daysInMonth(row.year, row.month)) << row.year << "-" << row.month;
}

// A week belongs to the year that holds its Thursday. 2024-12-30 is a Monday whose Thursday is
// 2025-01-02, hence 2025-W01; 2027-01-03 is a Sunday whose Thursday is 2026-12-31, hence 2026-W53.
TEST(Retention, IsoWeeks)
{
    const struct {
        // The year of the week can lie before or after that of the date. Grouping by calendar year
        // and week number would split 2026-W53 in two at New Year, so both results are checked.
        int year, month, day, weekYear, week;
    } rows[] = {
        { 2020, 12, 27, 2020, 52 }, { 2020, 12, 28, 2020, 53 }, { 2020, 12, 31, 2020, 53 },
        { 2021, 1, 3, 2020, 53 },   { 2021, 1, 4, 2021, 1 },    { 2024, 12, 29, 2024, 52 },
        { 2024, 12, 30, 2025, 1 },  { 2025, 1, 5, 2025, 1 },    { 2025, 1, 6, 2025, 2 },
        { 2026, 12, 31, 2026, 53 }, { 2027, 1, 3, 2026, 53 },   { 2027, 1, 4, 2027, 1 },
        { 2008, 12, 29, 2009, 1 },  { 2010, 1, 3, 2009, 53 },   { 2016, 1, 3, 2015, 53 },
        { 2022, 1, 2, 2021, 52 },   { 2024, 2, 29, 2024, 9 },   { 2026, 1, 1, 2026, 1 },
        { 2025, 12, 29, 2026, 1 },  { 2100, 3, 1, 2100, 9 },
    };
    for (const auto& row : rows) {
        // Zero is no year of any row, so a week year that is left unwritten shows up as a failure.
        int weekYear = 0;
        const int week = isoWeek(row.year, row.month, row.day, &weekYear);
        EXPECT_TRUE(week == row.week && weekYear == row.weekYear)
            << row.year << "-" << row.month << "-" << row.day << ": got " << weekYear << "-W" << week;
    }
}
