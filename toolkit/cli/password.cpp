/*
 * Gets a run's password from the first source that applies and converts it to ANSI bytes. Files
 * and redirected input pass through readFirstLine and passwordFromBytes, which works out the
 * encoding; the environment and the console give UTF-16 text that needs only toAnsi. Trouble comes
 * back as text in problem, which a caller must check before using ansi.
 */
#include "password.h"

#include <cstdlib>

#include "console.h"
#include "text.h"

namespace {

// Tested between reads, so the last read may pass it by less than one buffer.
const size_t kMaxPasswordBytes = 64 * 1024;

std::wstring firstLine(const std::wstring& text) { return text.substr(0, text.find_first_of(L"\r\n")); }

// Joins byte pairs, low byte first: 41 00 becomes 0x0041. The casts stop a byte such as E9 from
// being sign-extended into the high half. An odd byte at the end is dropped.
std::wstring utf16le(const std::string& bytes, size_t start)
{
    std::wstring text;
    for (size_t i = start; i + 1 < bytes.size(); i += 2)
        text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                            static_cast<unsigned char>(bytes[i + 1]) << 8));
    return text;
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
    // The tests stand before ReadFile because it would block on an open pipe with nothing more to
    // give. A failed read ends the loop like a count of 0, and the bytes read so far are kept.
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
    // Little endian with its mark is excluded first, since plain Latin text in it is full of NUL
    // bytes.
    if (bytes.compare(0, 2, "\xFF\xFE") != 0 && bytes.substr(0, bytes.find('\n')).find('\0') != std::string::npos)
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
        result.problem = L"cannot read the password file " + path + L" (error " + std::to_wstring(GetLastError()) +
                         L")";
        result.badUsage = true;
        return result;
    }
    std::string bytes;
    readFirstLine(file, bytes);
    CloseHandle(file);
    result.ansi = passwordFromBytes(bytes, GetACP(), result.problem);
    SecureZeroMemory(&bytes[0], bytes.size());
    if (!result.problem.empty())
        result.problem += L" (" + result.source + L")";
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
    // GetConsoleMode fails on a handle that is not a console, which is how a pipe or a redirected
    // file is told from a keyboard.
    if (input && input != INVALID_HANDLE_VALUE && !GetConsoleMode(input, &mode)) {
        result.source = L"standard input";
        std::string bytes;
        readFirstLine(input, bytes);
        result.ansi = passwordFromBytes(bytes, GetACP(), result.problem);
        SecureZeroMemory(&bytes[0], bytes.size());
        if (!result.problem.empty())
            result.problem += L" (" + result.source + L")";
        return result;
    }
    std::wstring typed;
    // The empty source tells takePassword that nothing was there to read. Without mayPrompt the
    // run never waits for typing.
    if (!mayPrompt || !readHiddenLine(L"Password: ", typed))
        return result;  // from nowhere
    result.source = L"the console";
    result.ansi = toAnsi(typed, GetACP(), result.problem);
    // The size is in bytes, so the count of characters is multiplied by their width.
    SecureZeroMemory(&typed[0], typed.size() * sizeof typed[0]);
    return result;
}

}  // namespace

void Password::wipe()
{
    // SecureZeroMemory is not optimised away as a plain memset before clear might be. It must come
    // first, since clear sets the size to 0.
    SecureZeroMemory(&ansi[0], ansi.size());
    ansi.clear();
}

std::string passwordFromBytes(const std::string& bytes, UINT ansiCodePage, std::wstring& problem)
{
    // The order matters: the refused forms of UTF-16 go first, then the marked little-endian one,
    // and only then are the bytes looked at as UTF-8 or ANSI. An input shorter than a mark simply
    // compares unequal.
    if (const wchar_t* unread = unreadUtf16(bytes)) {
        problem = unread;
        return std::string();
    }
    if (bytes.compare(0, 2, "\xFF\xFE") == 0)
        return toAnsi(firstLine(utf16le(bytes, 2)), ansiCodePage, problem);
    const bool marked = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
    const std::string body = bytes.substr(marked ? 3 : 0);
    const std::string line = body.substr(0, body.find_first_of("\r\n"));
    // With code page 1252, C3 A9 is read as UTF-8 and becomes E9, while a lone E9 is not
    // well-formed UTF-8 and goes through unchanged. Plain ASCII comes out the same either way.
    if (marked || looksLikeUtf8(line))
        return toAnsi(fromUtf8(line), ansiCodePage, problem);
    return line;  // already the ANSI code page's bytes
}

Password readPassword(const std::wstring& passwordFile, bool mayPrompt)
{
    // A named file settles the matter: if it cannot be read, the other sources are not tried.
    if (!passwordFile.empty())
        return fromFile(passwordFile);
    if (const wchar_t* value = _wgetenv(L"QANTREL_PASSWORD"))
        return fromEnvironment(value);
    return fromStandardInput(mayPrompt);
}
