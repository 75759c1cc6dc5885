#include "password.h"

#include <algorithm>
#include <cstdlib>
#include <cwchar>

#include "console.h"
#include "files.h"
#include "text.h"

namespace {

// Tested between reads, so the last read may pass it by less than one buffer.
const size_t kMaxPasswordBytes = 64 * 1024;

// A text that holds the password for a while: wiped, whole, before its memory goes back.
template <class Text>
struct WipedText {
    Text text;
    ~WipedText() { wipeText(text); }
};

void utf16le(const std::string& bytes, size_t start, std::wstring& text)
{
    text.reserve(bytes.size() / 2);  // one allocation: no shorter copy is left behind unwiped
    for (size_t i = start; i + 1 < bytes.size(); i += 2)
        text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                            static_cast<unsigned char>(bytes[i + 1]) << 8));
}

// problem is written only when a character is lost and is never cleared here, so it must come in
// empty. The lossy text is still returned.
std::string toAnsi(const std::wstring& text, UINT codePage, std::wstring& problem)
{
    bool lossy = false;
    std::string ansi = narrow(text, codePage, &lossy);
    if (lossy)
        problem = L"the password holds a character that code page " + std::to_wstring(codePage) +
                  L" cannot carry to QANTREL.DLL";
    return ansi;
}

// The bytes hold the whole first line: its line end has come (in UTF-16, a whole LF unit).
bool holdsFirstLine(const std::string& bytes)
{
    // In UTF-16 a 0A byte can be half of another character: U+0A05 is stored as 05 0A and U+010A
    // as 0A 01. Only 0A at an even offset followed by 00 is a line feed. If that second byte has
    // not arrived yet, the answer is false and reading goes on.
    const bool utf16 = bytes.compare(0, 2, "\xFF\xFE") == 0;
    for (size_t at = bytes.find('\n'); at != std::string::npos; at = bytes.find('\n', at + 1))
        if (!utf16 || (at % 2 == 0 && at + 1 < bytes.size() && bytes[at + 1] == '\0'))
            return true;
    return false;
}

// Reads a handle up to the end of its first line, its end, or a limit far past any password:
// a pipe that its writer keeps open after the line never holds the run up.
void readFirstLine(HANDLE handle, std::string& bytes)
{
    char buffer[4096];
    DWORD count = 0;
    bytes.reserve(kMaxPasswordBytes + sizeof buffer);  // never moved: no copy of it freed unwiped
    while (bytes.size() < kMaxPasswordBytes && !holdsFirstLine(bytes) &&
           ReadFile(handle, buffer, sizeof buffer, &count, nullptr) && count)
        bytes.append(buffer, count);
    SecureZeroMemory(buffer, sizeof buffer);
}

// UTF-16 that is not read: big endian, or without its byte order mark (NUL bytes in the first
// line, which no ANSI or UTF-8 password holds). Little endian with its mark is Notepad's "Unicode".
const wchar_t* unreadUtf16(const std::string& bytes)
{
    if (bytes.compare(0, 2, "\xFE\xFF") == 0)
        return L"the password is UTF-16 big endian (byte order mark FE FF), which is not read: save it as ANSI, "
               L"UTF-8, or UTF-16 little endian with its byte order mark";
    if (bytes.compare(0, 2, "\xFF\xFE") != 0 && bytes.find('\0') < bytes.find('\n'))  // no copy of the line
        return L"the password's first line holds NUL bytes: UTF-16 without a byte order mark, which is not read: "
               L"save it as ANSI, UTF-8, or UTF-16 little endian with its byte order mark";
    return nullptr;
}

Password fromFile(const std::wstring& path)
{
    Password result;
    result.source = L"the password file " + path;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        result.problem = L"cannot read the password file " + path + L" (" + errorNote(GetLastError()) +
                         L")";
        result.badUsage = true;
        return result;
    }
    WipedText<std::string> bytes;
    readFirstLine(file, bytes.text);
    CloseHandle(file);
    result.ansi = passwordFromBytes(bytes.text, GetACP(), result.problem);
    if (!result.problem.empty())
        result.problem += L" (" + result.source + L")";
    return result;
}

Password fromEnvironment(const wchar_t* value)
{
    Password result;
    result.source = L"QANTREL_PASSWORD";
    WipedText<std::wstring> wide;
    wide.text = value;
    result.ansi = toAnsi(wide.text, GetACP(), result.problem);
    return result;
}

Password fromStandardInput(bool mayPrompt)
{
    Password result;
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (input && input != INVALID_HANDLE_VALUE && !GetConsoleMode(input, &mode)) {
        result.source = L"standard input";
        WipedText<std::string> bytes;
        readFirstLine(input, bytes.text);
        result.ansi = passwordFromBytes(bytes.text, GetACP(), result.problem);
        if (!result.problem.empty())
            result.problem += L" (" + result.source + L")";
        return result;
    }
    WipedText<std::wstring> typed;
    if (!mayPrompt || !readHiddenLine(L"Password: ", typed.text))
        return result;  // from nowhere
    result.source = L"the console";
    result.ansi = toAnsi(typed.text, GetACP(), result.problem);
    return result;
}

}  // namespace

void wipeText(std::string& text)
{
    text.resize(text.capacity());
    SecureZeroMemory(&text[0], text.size());
    text.clear();
}

void wipeText(std::wstring& text)
{
    text.resize(text.capacity());
    SecureZeroMemory(&text[0], text.size() * sizeof text[0]);
    text.clear();
}

void Password::wipe()
{
    wipeText(ansi);
    wipeText(wide);
}

std::string passwordFromBytes(const std::string& bytes, UINT ansiCodePage, std::wstring& problem)
{
    if (const wchar_t* unread = unreadUtf16(bytes)) {
        problem = unread;
        return std::string();
    }
    if (bytes.compare(0, 2, "\xFF\xFE") == 0) {
        WipedText<std::wstring> text;
        utf16le(bytes, 2, text.text);
        text.text.resize(std::min(text.text.find_first_of(L"\r\n"), text.text.size()));
        return toAnsi(text.text, ansiCodePage, problem);
    }
    const bool marked = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
    const size_t start = marked && bytes.size() >= 3 ? 3 : 0;
    const size_t end = std::min(bytes.find_first_of("\r\n", start), bytes.size());
    WipedText<std::string> line;
    line.text.assign(bytes, start, end - start);
    if (marked || looksLikeUtf8(line.text)) {
        WipedText<std::wstring> text;
        text.text = fromUtf8(line.text);
        return toAnsi(text.text, ansiCodePage, problem);
    }
    return line.text;  // already the ANSI code page's bytes; a copy, the line itself wiped
}

Password readPassword(const std::wstring& passwordFile, bool mayPrompt)
{
    Password result = !passwordFile.empty()                     ? fromFile(passwordFile)
                      : _wgetenv(L"QANTREL_PASSWORD") != nullptr ? fromEnvironment(_wgetenv(L"QANTREL_PASSWORD"))
                                                                 : fromStandardInput(mayPrompt);
    result.wide = widen(result.ansi, GetACP());
    return result;
}

std::wstring maskPassword(const std::wstring& text, const std::wstring& password)
{
    // A blank password never reaches the tools library (QANTREL.DLL refuses it as missing).
    if (password.find_first_not_of(L" \t\r\n\v\f") == std::wstring::npos)
        return text;
    std::wstring masked;
    size_t hiddenEnd = 0;
    bool inRun = false;  // the character before was hidden
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, password.size(), password) == 0)
            hiddenEnd = i + password.size();
        const bool hidden = i < hiddenEnd;
        if (!hidden)
            masked.push_back(text[i]);
        else if (!inRun)
            masked += L"***";
        inRun = hidden;
    }
    return masked;
}

std::wstring maskPasswordValues(const std::wstring& value)
{
    static const wchar_t* const kKeys[] = { L"pwd=", L"password=" };
    const std::wstring lower = lowerAscii(value);
    std::wstring masked;
    size_t hiddenStart = 0, hiddenEnd = 0;
    for (size_t i = 0; i < value.size(); ++i) {
        for (const wchar_t* key : kKeys) {
            const size_t length = wcslen(key);
            if (i >= hiddenEnd && lower.compare(i, length, key) == 0) {
                hiddenStart = i + length;
                hiddenEnd = std::min(value.find(L';', hiddenStart), value.size());
            }
        }
        if (i < hiddenStart || i >= hiddenEnd)
            masked.push_back(value[i]);
        else if (i == hiddenStart)
            masked += L"***";
    }
    return masked;
}
