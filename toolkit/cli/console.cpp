/*
 * Output and hidden input take separate routes: both print functions go through writeLine, which
 * works on the process's standard handles, while readHiddenLine opens the console by name and so
 * still reaches the keyboard when those handles are redirected.
 */
#include "console.h"

#include <windows.h>

#include "text.h"

namespace {

// Lines end in CR LF, in a console and in a file alike.
std::wstring withLineEnds(const std::wstring& lines)
{
    // "a\nb" becomes "a\r\nb\r\n"; callers pass bare \n, since a \r already there would be
    // doubled.
    std::wstring text;
    for (wchar_t c : lines) {
        if (c == L'\n')
            text.push_back(L'\r');
        text.push_back(c);
    }
    return text + L"\r\n";
}

void writeLine(DWORD which, const std::wstring& line)
{
    const std::wstring text = withLineEnds(line);
    HANDLE handle = GetStdHandle(which);
    if (!handle || handle == INVALID_HANDLE_VALUE)
        return;
    DWORD mode = 0, written = 0;
    // GetConsoleMode succeeds only on a console handle, so its failure is what marks a file or
    // pipe.
    if (GetConsoleMode(handle, &mode)) {
        WriteConsoleW(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    const std::string bytes = narrow(text, CP_ACP);
    WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

bool windowStationShown()
{
    USEROBJECTFLAGS flags = {};
    DWORD needed = 0;
    if (!GetUserObjectInformationW(GetProcessWindowStation(), UOI_FLAGS, &flags, sizeof flags, &needed))
        return true;  // cannot tell: the console alone decides
    return (flags.dwFlags & WSF_VISIBLE) != 0;
}

}  // namespace

void printOut(const std::wstring& line) { writeLine(STD_OUTPUT_HANDLE, line); }

void printErr(const std::wstring& line) { writeLine(STD_ERROR_HANDLE, line); }

// GetConsoleOutputCP returns 0 when the process has no console.
bool personPresent() { return GetConsoleOutputCP() != 0 && windowStationShown(); }

bool readHiddenLine(const std::wstring& prompt, std::wstring& line)
{
    HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE)
        return false;
    DWORD mode = 0;
    GetConsoleMode(input, &mode);
    // Line input makes the read wait for Enter; the old mode is put back below, or the console
    // would stay without echo.
    SetConsoleMode(input, (mode | ENABLE_LINE_INPUT) & ~ENABLE_ECHO_INPUT);
    HANDLE output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD count = 0;
    if (output != INVALID_HANDLE_VALUE)
        WriteConsoleW(output, prompt.data(), static_cast<DWORD>(prompt.size()), &count, nullptr);
    wchar_t buffer[512];
    const bool read = ReadConsoleW(input, buffer, 511, &count, nullptr) != 0;
    line.assign(buffer, read ? count : 0);
    // The typed text is wiped from the stack; the copy in line is the caller's to clear.
    SecureZeroMemory(buffer, sizeof buffer);
    while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r'))
        line.pop_back();
    SetConsoleMode(input, mode);
    if (output != INVALID_HANDLE_VALUE) {
        // The Enter typed was not echoed, so the cursor is moved on here.
        WriteConsoleW(output, L"\r\n", 2, &count, nullptr);
        CloseHandle(output);
    }
    CloseHandle(input);
    return read;
}
