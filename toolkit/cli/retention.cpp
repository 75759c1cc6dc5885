// Placeholder policy (newest N only) until the full rules land.
#include "retention.h"

#include <algorithm>
#include <tuple>

bool operator<(const BackupTime& a, const BackupTime& b)
{
    return std::tie(a.year, a.month, a.day, a.hour, a.minute, a.second, a.sequence) <
           std::tie(b.year, b.month, b.day, b.hour, b.minute, b.second, b.sequence);
}

int daysInMonth(int year, int month)
{
    static const int kDays[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

bool parseKeepDuration(const std::wstring& text, KeepDuration* duration)
{
    *duration = KeepDuration();
    return !text.empty() && text.back() == L'd' && (duration->days = std::stoi(text)) > 0;
}

bool KeepRules::any() const { return last || hourly || daily || weekly || monthly || yearly || hasWithin; }

std::vector<KeepDecision> decideKeeping(const std::vector<BackupTime>& backups, const std::vector<bool>& pinned,
                                        const KeepRules& rules, const BackupTime&)
{
    std::vector<size_t> order(backups.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return backups[b] < backups[a]; });
    std::vector<KeepDecision> decisions(backups.size());
    for (size_t rank = 0; rank < order.size(); ++rank) {
        KeepDecision& d = decisions[order[rank]];
        if (rank == 0)
            d.why.push_back(L"newest");
        if (static_cast<int>(rank) < rules.last)
            d.why.push_back(L"last");
        if (pinned[order[rank]])
            d.why.push_back(L"pinned");
        d.keep = !d.why.empty();
    }
    return decisions;
}
