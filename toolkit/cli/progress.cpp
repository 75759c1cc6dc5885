/*
 * Turns byte counts and elapsed time into one line of text and keeps that line current on a
 * console. The constructor decides once whether standard error is a console; without one, update
 * and end do nothing. update drops calls that come too soon, builds the text with progressText and
 * hands it to write, which covers the line before it. After end the console is let go, so a later
 * update or the destructor's own end writes nothing.
 */
#include "progress.h"

#include <cmath>

namespace {

const ULONGLONG kEveryMs = 200;

std::wstring durationText(unsigned long long seconds)
{
    if (seconds < 60)
        return std::to_wstring(seconds) + L" s";
    if (seconds < 3600)
        return std::to_wstring(seconds / 60) + L" min " + std::to_wstring(seconds % 60) + L" s";
    return std::to_wstring(seconds / 3600) + L" h " + std::to_wstring(seconds % 3600 / 60) + L" min";
}

}  // namespace

std::wstring sizeText(unsigned long long bytes)
{
    if (bytes < 1024)
        return std::to_wstring(bytes) + L" bytes";
    const wchar_t* const units[] = { L"KiB", L"MiB", L"GiB", L"TiB" };
    unsigned long long whole = 1024;
    int unit = 0;
    while (unit < 3 && bytes >= whole * 1024) {
        whole *= 1024;
        ++unit;
    }
    // Rounded to the nearest tenth in whole numbers: 1234567 bytes with whole at 1048576 give
    // (12345670 + 524288) / 1048576 = 12, shown as 1.2 MiB.
    const unsigned long long tenths = (bytes * 10 + whole / 2) / whole;
    return std::to_wstring(tenths / 10) + L"." + std::to_wstring(tenths % 10) + L" " + units[unit];
}

std::wstring progressText(const std::wstring& label, unsigned long long done, unsigned long long total,
                          ULONGLONG elapsedMs)
{
    // A total of 0 counts as finished, which also avoids dividing by zero.
    const unsigned long long percent = total ? done * 100 / total : 100;
    std::wstring text = label + L": " + std::to_wstring(percent) + L"%, " + sizeText(done) + L" of " +
                        sizeText(total);
    if (elapsedMs >= 100 && done) {
        const unsigned long long perSecond = done * 1000 / elapsedMs;
        text += L", " + sizeText(perSecond) + L"/s";
        // From the rate so far, rounded up: never "0 s left" while bytes are left.
        const double left = static_cast<double>(total - done) * static_cast<double>(elapsedMs) / 1000.0 /
                            static_cast<double>(done);
        if (done < total)
            text += L", " + durationText(static_cast<unsigned long long>(ceil(left))) + L" left";
    }
    return text;
}

ProgressLine::ProgressLine(const std::wstring& label) : label_(label), started_(GetTickCount64())
{
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (err && err != INVALID_HANDLE_VALUE && GetConsoleMode(err, &mode))
        console_ = err;
}

void ProgressLine::update(unsigned long long done, unsigned long long total)
{
    if (!console_)
        return;
    const ULONGLONG now = GetTickCount64();
    // The first call, with shown_ still 0, and the one that reaches total pass at once.
    if (done < total && shown_ && now - shown_ < kEveryMs)
        return;
    shown_ = now;
    write(progressText(label_, done, total, now - started_));
}

void ProgressLine::end()
{
    if (!console_ || last_.empty())
        return;
    DWORD written = 0;
    WriteConsoleW(console_, L"\r\n", 2, &written, nullptr);
    console_ = nullptr;
}

void ProgressLine::write(const std::wstring& text)
{
    std::wstring line = L"\r" + text;
    // 40 characters after 46 get 6 blanks.
    if (text.size() < width_)
        line += std::wstring(width_ - text.size(), L' ');
    width_ = text.size();
    last_ = text;
    DWORD written = 0;
    WriteConsoleW(console_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}
