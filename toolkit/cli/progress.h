// The progress line of a long copy: one line on standard error, rewritten in place with a
// carriage return, only when standard error is a console (a person watches it). Nothing of it
// reaches a file, a pipe, the log or the summary.
#pragma once

#include <windows.h>

#include <string>

// "recovering: 45%, 1.2 MiB of 2.6 MiB, 30.1 MiB/s, 5 s left"; the rate and time left only
// once some time has passed.
std::wstring progressText(const std::wstring& label, unsigned long long done, unsigned long long total,
                          ULONGLONG elapsedMs);
std::wstring sizeText(unsigned long long bytes);  // "512 bytes", "1.2 KiB", "3.0 MiB", "4.5 GiB"

class ProgressLine {
public:
    explicit ProgressLine(const std::wstring& label);
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;
    ~ProgressLine() { end(); }
    bool on() const { return console_ != nullptr; }
    // Rewrites the line at most every 200 ms, and at once when done reaches total.
    void update(unsigned long long done, unsigned long long total);
    void end();  // the line's last state stays, followed by a line end

private:
    void write(const std::wstring& text);
    std::wstring label_;
    HANDLE console_ = nullptr;
    ULONGLONG started_ = 0, shown_ = 0;
    size_t width_ = 0;  // of the text shown last, to blank what a shorter one leaves
    std::wstring last_;
};
