// The keeping rules' periods across years: a week, a month or an hour of one year is never
// the same period as the one of that number in another year, even with nothing between them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/retention.h"

namespace {

BackupTime at(const char* name)
{
    BackupTime t;
    EXPECT_EQ(6, sscanf(name, "%4d-%2d-%2d_%2d%2d%2d", &t.year, &t.month, &t.day, &t.hour, &t.minute, &t.second))
        << name;
    return t;
}

}  // namespace

TEST(RetentionPeriods, TheSameNumberInAnotherYearIsAnotherPeriod)
{
    KeepRules weekly, monthly, daily, hourly;
    weekly.weekly = 3;
    monthly.monthly = 3;
    daily.daily = 3;
    hourly.hourly = 3;
    const struct {
        const char* what;
        KeepRules rules;
        std::vector<const char*> backups;  // oldest first; every one is to be kept
    } rows[] = {
        // Wednesdays of ISO week 10 in three years.
        { "week 10 of 2024, 2025, 2026",
          weekly,
          { "2024-03-06_120000", "2025-03-05_120000", "2026-03-04_120000" } },
        // Week 1 of 2025 began on 2024-12-30; week 1 of 2026 on 2025-12-29.
        { "week 1 of 2025 and 2026, and 2024's",
          weekly,
          { "2024-01-03_120000", "2024-12-30_120000", "2025-12-29_120000" } },
        { "March of three years", monthly, { "2024-03-15_120000", "2025-03-15_120000", "2026-03-15_120000" } },
        { "the 4th of March of three years",
          daily,
          { "2024-03-04_120000", "2025-03-04_120000", "2026-03-04_120000" } },
        { "noon of three days", hourly, { "2026-03-02_120000", "2026-03-03_120000", "2026-03-04_120000" } },
    };
    for (const auto& row : rows) {
        std::vector<BackupTime> times;
        for (const char* name : row.backups)
            times.push_back(at(name));
        const std::vector<KeepDecision> decisions = decideKeeping(times, std::vector<bool>(times.size(), false),
                                                                  row.rules, at("2026-06-01_000000"));
        ASSERT_EQ(times.size(), decisions.size()) << row.what;
        for (size_t i = 0; i < decisions.size(); ++i)
            EXPECT_TRUE(decisions[i].keep) << row.what << ": " << row.backups[i] << " not kept";
    }
}
