#include "summary.h"

#include "outcome.h"
#include "text.h"

namespace {

const DWORD kReplaceWaitMs = 1000;
const DWORD kRetryMs = 50;

std::string field(const char* name, const std::wstring& value)
{
    std::wstring oneLine = value;
    for (wchar_t& c : oneLine)
        if (c < 0x20)
            c = L' ';
    return std::string(name) + "=" + toUtf8(oneLine) + "\r\n";
}

}  // namespace

std::wstring localTime(const SYSTEMTIME& time)
{
    wchar_t text[32];
    wsprintfW(text, L"%04u-%02u-%02u %02u:%02u:%02u", time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute,
              time.wSecond);
    return text;
}

std::string summaryText(const Summary& s)
{
    return field("command", s.command) + field("started", localTime(s.started)) + field("ended", localTime(s.ended)) +
           field("result", s.exitCode == kExitSuccess       ? L"succeeded"
                           : s.exitCode == kExitInterrupted ? L"interrupted"
                                                            : L"failed") +
           field("exit", std::to_wstring(s.exitCode)) + field("code", s.hasCode ? hex32(s.code) : L"") +
           field("reason", s.reason) + field("folder", s.folder) +
           field("last_success", s.exitCode == kExitSuccess ? localTime(s.ended) : s.lastSuccess);
}

std::wstring lastSuccessIn(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::wstring();
    char buffer[4096];
    DWORD got = 0;
    const bool read = ReadFile(file, buffer, sizeof buffer, &got, nullptr) != FALSE;
    CloseHandle(file);
    std::string text(buffer, read ? got : 0), last, ended;
    bool succeeded = false;
    for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        const std::string line = text.substr(start, end - start);
        if (line.rfind("last_success=", 0) == 0)
            last = line.substr(13);
        else if (line.rfind("ended=", 0) == 0)
            ended = line.substr(6);
        else if (line == "result=succeeded")
            succeeded = true;
    }
    // A summary of the form before last_success: its own end, when it was a success.
    return fromUtf8(!last.empty() ? last : succeeded ? ended : std::string());
}

namespace {

// A name beside the summary that only this run uses: never one an operator may own.
std::wstring nameOfThisRun(const std::wstring& path)
{
    static LONG count = 0;
    wchar_t tail[64];
    wsprintfW(tail, L".qantrel-%lu-%lu-%ld.tmp", GetCurrentProcessId(), GetTickCount(), InterlockedIncrement(&count));
    return path + tail;
}

bool readerHolds(DWORD error)
{
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// Renames over the summary, waiting a little while a reader holds it open.
bool replace(const std::wstring& beside, const std::wstring& path, DWORD* error)
{
    const ULONGLONG until = GetTickCount64() + kReplaceWaitMs;
    for (;;) {
        if (MoveFileExW(beside.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        *error = GetLastError();
        if (!readerHolds(*error) || GetTickCount64() >= until)
            return false;
        Sleep(kRetryMs);
    }
}

}  // namespace

bool writeSummary(const std::wstring& path, const Summary& summary, DWORD* error)
{
    const std::wstring beside = nameOfThisRun(path);
    HANDLE file = CreateFileW(beside.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return false;
    }
    const std::string text = summaryText(summary);
    DWORD written = 0;
    const bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                    written == text.size() && FlushFileBuffers(file);
    *error = ok ? 0 : GetLastError();
    CloseHandle(file);
    if (ok && replace(beside, path, error))
        return true;
    DeleteFileW(beside.c_str());
    return false;
}
