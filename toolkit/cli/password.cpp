#include "password.h"

#include <cstdlib>

#include "console.h"
#include "text.h"

namespace {

const size_t kMaxPasswordBytes = 64 * 1024;

std::wstring firstLine(const std::wstring& text) { return text.substr(0, text.find_first_of(L"\r\n")); }

std::wstring utf16le(const std::string& bytes, size_t start)
{
    std::wstring text;
    for (size_t i = start; i + 1 < bytes.size(); i += 2)
        text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                            static_cast<unsigned char>(bytes[i + 1]) << 8));
    return text;
}

std::string toAnsi(const std::wstring& text, UINT codePage, std::wstring& problem)
{
    bool lossy = false;
    std::string ansi = narrow(text, codePage, &lossy);
    if (lossy)
        problem = L"the password holds a character that code page " + std::to_wstring(codePage) +
                  L" cannot carry to QANTREL.DLL";
    return ansi;
}

// Reads all of a handle, up to a limit far past any password.
bool readAll(HANDLE handle, std::string& bytes)
{
    char buffer[4096];
    DWORD count = 0;
    while (bytes.size() < kMaxPasswordBytes && ReadFile(handle, buffer, sizeof buffer, &count, nullptr) && count)
        bytes.append(buffer, count);
    SecureZeroMemory(buffer, sizeof buffer);
    return true;
}

Password fromFile(const std::wstring& path)
{
    Password result;
    result.source = L"the password file " + path;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        result.problem = L"cannot read the password file " + path + L" (error " + std::to_wstring(GetLastError()) +
                         L")";
        result.badUsage = true;
        return result;
    }
    std::string bytes;
    readAll(file, bytes);
    CloseHandle(file);
    result.ansi = passwordFromBytes(bytes, GetACP(), result.problem);
    SecureZeroMemory(&bytes[0], bytes.size());
    return result;
}

Password fromEnvironment(const wchar_t* value)
{
    Password result;
    result.source = L"QANTREL_PASSWORD";
    result.ansi = toAnsi(value, GetACP(), result.problem);
    return result;
}

Password fromStandardInput(bool mayPrompt)
{
    Password result;
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (input && input != INVALID_HANDLE_VALUE && !GetConsoleMode(input, &mode)) {
        result.source = L"standard input";
        std::string bytes;
        readAll(input, bytes);
        result.ansi = passwordFromBytes(bytes, GetACP(), result.problem);
        SecureZeroMemory(&bytes[0], bytes.size());
        return result;
    }
    std::wstring typed;
    if (!mayPrompt || !readHiddenLine(L"Password: ", typed))
        return result;  // from nowhere
    result.source = L"the console";
    result.ansi = toAnsi(typed, GetACP(), result.problem);
    SecureZeroMemory(&typed[0], typed.size() * sizeof typed[0]);
    return result;
}

}  // namespace

void Password::wipe()
{
    SecureZeroMemory(&ansi[0], ansi.size());
    ansi.clear();
}

std::string passwordFromBytes(const std::string& bytes, UINT ansiCodePage, std::wstring& problem)
{
    if (bytes.compare(0, 2, "\xFF\xFE") == 0)
        return toAnsi(firstLine(utf16le(bytes, 2)), ansiCodePage, problem);
    const bool marked = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
    const std::string body = bytes.substr(marked ? 3 : 0);
    const std::string line = body.substr(0, body.find_first_of("\r\n"));
    if (marked || looksLikeUtf8(line))
        return toAnsi(fromUtf8(line), ansiCodePage, problem);
    return line;  // already the ANSI code page's bytes
}

Password readPassword(const std::wstring& passwordFile, bool mayPrompt)
{
    if (!passwordFile.empty())
        return fromFile(passwordFile);
    if (const wchar_t* value = _wgetenv(L"QANTREL_PASSWORD"))
        return fromEnvironment(value);
    return fromStandardInput(mayPrompt);
}
