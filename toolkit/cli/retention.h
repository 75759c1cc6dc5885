// Which backups a plan of keeping rules keeps: the policy alone, on backup times, with no
// file system. The run decides what may be counted (only intact backups of its database)
// and removes what this does not keep.
//
// --keep N          the newest N.
// --keep-hourly N, --keep-daily N, --keep-weekly N (ISO weeks), --keep-monthly N,
// --keep-yearly N   walking from the newest backup back, the newest backup of each of the N
//                   latest hours/days/weeks/months/years that have one; when the backups run
//                   out before N periods, the oldest backup too.
// --keep-within D   every backup newer than the newest backup's time (one dated in the future
//                   aside) minus D, in calendar terms.
// A backup is kept when any rule keeps it; the newest is always kept.
#pragma once

#include <string>
#include <vector>

// A backup's local time, from its folder name; `sequence` orders backups of one second (_2, _3).
struct BackupTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int sequence = 1;
};
bool operator<(const BackupTime& a, const BackupTime& b);

// Days in a month of the Gregorian calendar (the century rule included); 0 for no month.
int daysInMonth(int year, int month);

// The ISO 8601 week of a date (weeks from Monday; week 1 holds the year's first Thursday):
// 2020-12-31 and 2021-01-03 are 2020-W53, 2024-12-30 is 2025-W01. *weekYear gets the year
// the week belongs to.
int isoWeek(int year, int month, int day, int* weekYear);

// y years, m months, w weeks, d days, h hours, in any order, each at most once: "14d", "2w",
// "6m", "13d23h", "1y2m3d". False when the text is not of that form or is zero.
// Each number is 1 to 9999 without a leading zero ("0d", "1d0h", "07d" are refused); units
// are lower case, with no blank anywhere. On false *duration is left as it was.
struct KeepDuration {
    int years = 0, months = 0, weeks = 0, days = 0, hours = 0;
};
bool parseKeepDuration(const std::wstring& text, KeepDuration* duration);

struct KeepRules {
    int last = 0;  // --keep N; 0: not given
    int hourly = 0, daily = 0, weekly = 0, monthly = 0, yearly = 0;
    bool hasWithin = false;
    KeepDuration within;
    bool any() const;
};

// One decision for each backup, in the order given. `why` names the rules that keep it
// ("last", "hourly", "daily", "weekly", "monthly", "yearly", "within", "newest", "pinned"),
// empty for a backup to remove. `pinned` backups (the one a run just made) are always kept.
// `now` is the local time of the run: a backup dated after it is in the future.
//
// Backups are ordered by local time, then sequence; two backups of one second are the same
// instant for every period and for --keep-within. Periods are local ones: the repeated hour
// of a fall-back is one hour. --keep N and the periods count every backup, one in the future
// included (it is the newest); --keep-within measures from the newest backup not in the
// future, keeps a backup strictly newer than that time minus D (one at the boundary goes)
// and keeps every backup in the future ("within"). D is taken off on the calendar, on the
// wall clock: years and months first (the day clamped to the month's last: 03-31 minus 1m is
// 02-28 or 02-29), then weeks and days, then hours. With no rule at all only the newest and
// the pinned are kept: the run asks only when a rule is given.
struct KeepDecision {
    bool keep = false;
    std::vector<std::wstring> why;
};
std::vector<KeepDecision> decideKeeping(const std::vector<BackupTime>& backups, const std::vector<bool>& pinned,
                                        const KeepRules& rules, const BackupTime& now);
