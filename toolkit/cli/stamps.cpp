/*
 * Converts between Windows time structures, Unix milliseconds and the local text form. The
 * conversions to Unix time meet in unixMs, which works on 100 ns ticks in UTC, and 0 means "no
 * time" throughout. Parsing runs from parseLocalTime through localToUnixMs to unixMs.
 */
#include "stamps.h"

namespace {

const unsigned long long kEpochTicks = 116444736000000000ull;  // 1970-01-01 in 100 ns ticks since 1601

}  // namespace

unsigned long long unixMs(const FILETIME& utc)
{
    const unsigned long long ticks = (static_cast<unsigned long long>(utc.dwHighDateTime) << 32) |
                                     utc.dwLowDateTime;
    // The ticks are unsigned, so a time before 1970 would wrap to a huge number; it becomes 0
    // instead. 10000 ticks make a millisecond and the rest is cut off: 25000 ticks past the epoch
    // give 2.
    return ticks > kEpochTicks ? (ticks - kEpochTicks) / 10000 : 0;
}

unsigned long long nowMs()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return unixMs(now);
}

unsigned long long localToUnixMs(const SYSTEMTIME& local)
{
    SYSTEMTIME utc;
    FILETIME time;
    // The null zone means the system's current one. A date that cannot exist fails in one of these
    // calls and gives 0.
    if (!TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) || !SystemTimeToFileTime(&utc, &time))
        return 0;
    return unixMs(time);
}

SYSTEMTIME unixMsToLocal(unsigned long long ms)
{
    const unsigned long long ticks = ms * 10000 + kEpochTicks;
    FILETIME time = { static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32) };
    SYSTEMTIME utc = {}, local = {};
    if (!FileTimeToSystemTime(&time, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
        return SYSTEMTIME{};
    return local;
}

std::wstring localTime(const SYSTEMTIME& time)
{
    wchar_t text[32];
    wsprintfW(text, L"%04u-%02u-%02u %02u:%02u:%02u", time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute,
              time.wSecond);
    return text;
}

unsigned long long parseLocalTime(const std::string& text)
{
    static const char kForm[] = "0000-00-00 00:00:00";
    if (text.size() != sizeof kForm - 1)
        return 0;
    // A '0' in kForm stands for any digit, and other characters must match exactly:
    // "2026-12-24T03:00:07" fails at index 10.
    for (size_t i = 0; i < text.size(); ++i)
        if (kForm[i] == '0' ? (text[i] < '0' || text[i] > '9') : text[i] != kForm[i])
            return 0;
    // Relies on the check above for digits. Ranges are not checked here: month 13 has the right
    // form and is refused by the conversion in localToUnixMs.
    auto number = [&text](size_t at, size_t digits) {
        WORD value = 0;
        for (size_t i = at; i < at + digits; ++i)
            value = static_cast<WORD>(value * 10 + (text[i] - '0'));
        return value;
    };
    SYSTEMTIME local = {};
    local.wYear = number(0, 4);
    local.wMonth = number(5, 2);
    local.wDay = number(8, 2);
    local.wHour = number(11, 2);
    local.wMinute = number(14, 2);
    local.wSecond = number(17, 2);
    return localToUnixMs(local);
}
