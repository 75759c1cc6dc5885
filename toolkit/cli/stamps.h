// A run's times as its records write them: local "2026-12-24 03:00:07" for a person (the
// summary, the history, a manifest) and Unix time in milliseconds for a monitor.
#pragma once

#include <windows.h>

#include <string>

unsigned long long nowMs();
unsigned long long unixMs(const FILETIME& utc);
unsigned long long localToUnixMs(const SYSTEMTIME& local);  // 0 when it is no time
SYSTEMTIME unixMsToLocal(unsigned long long ms);

std::wstring localTime(const SYSTEMTIME& time);  // 2026-12-24 03:00:07
// "2026-12-24 03:00:07" as Unix milliseconds; 0 for anything else.
unsigned long long parseLocalTime(const std::string& text);
