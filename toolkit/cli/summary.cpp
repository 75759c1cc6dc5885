#include "summary.h"

#include "text.h"

namespace {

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
           field("result", s.exitCode == 0 ? L"succeeded" : L"failed") +
           field("exit", std::to_wstring(s.exitCode)) + field("code", s.hasCode ? hex32(s.code) : L"") +
           field("reason", s.reason) + field("folder", s.folder);
}

bool writeSummary(const std::wstring& path, const Summary& summary, DWORD* error)
{
    const std::wstring beside = path + L".new";
    HANDLE file = CreateFileW(beside.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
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
    if (ok && MoveFileExW(beside.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    if (ok)
        *error = GetLastError();
    DeleteFileW(beside.c_str());
    return false;
}
