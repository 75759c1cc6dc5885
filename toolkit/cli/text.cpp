/*
 * Converts text between UTF-16 and byte code pages, and holds the small helpers for trimming,
 * paths, environment settings and record lines. The conversions and environment() call Windows
 * twice, first for the size and then to fill a string of that size. The UTF-8 functions are widen
 * and narrow with the code page fixed, and nameValueLine encodes through them.
 */
#include "text.h"

std::wstring widen(const std::string& bytes, UINT codePage)
{
    // Windows treats a length of 0 as an error, so empty text never reaches the call.
    if (bytes.empty())
        return std::wstring();
    // With an explicit length, no terminating null is counted or written into the result, and
    // nulls inside the text are carried over.
    const int size = static_cast<int>(bytes.size());
    std::wstring wide(MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0), L'\0');
    MultiByteToWideChar(codePage, 0, bytes.data(), size, &wide[0], static_cast<int>(wide.size()));
    return wide;
}

std::string narrow(const std::wstring& text, UINT codePage, bool* lossy)
{
    if (lossy)
        *lossy = false;
    if (text.empty())
        return std::string();
    const int size = static_cast<int>(text.size());
    // UTF-8 has every character; the others say which ones they lack.
    const bool utf8 = codePage == CP_UTF8;
    // Without this flag Windows may put a similar-looking character in place of a missing one and
    // not report it as lost. For CP_UTF8 the call fails if given this flag or a usedDefault
    // pointer, so both are left out.
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* askDefault = utf8 || !lossy ? nullptr : &usedDefault;
    std::string bytes(WideCharToMultiByte(codePage, flags, text.data(), size, nullptr, 0, nullptr, nullptr), '\0');
    WideCharToMultiByte(codePage, flags, text.data(), size, &bytes[0], static_cast<int>(bytes.size()), nullptr,
                        askDefault);
    if (lossy)
        *lossy = usedDefault != FALSE;
    return bytes;
}

std::wstring fromUtf8(const std::string& utf8) { return widen(utf8, CP_UTF8); }

std::string toUtf8(const std::wstring& text) { return narrow(text, CP_UTF8); }

bool looksLikeUtf8(const std::string& bytes)
{
    bool wide = false;
    for (unsigned char c : bytes)
        wide = wide || c >= 0x80;
    // Plain ASCII is false, and so is empty input. The bytes C3 A9 are true; a lone E9 is an
    // incomplete sequence, the call returns 0 and the answer is false.
    return wide && MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                                       nullptr, 0) > 0;
}

bool isBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

std::wstring trimBlanks(const std::wstring& text)
{
    // end is one past the last character kept. For text of blanks only, start reaches end, the
    // second loop does not run and the result is empty.
    size_t start = 0, end = text.size();
    while (start < end && isBlank(text[start]))
        ++start;
    while (end > start && isBlank(text[end - 1]))
        --end;
    return text.substr(start, end - start);
}

std::wstring lowerAscii(std::wstring text)
{
    // Only A to Z change, so the result does not depend on the user's locale; other letters keep
    // their case.
    for (wchar_t& c : text)
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    return text;
}

std::wstring hex32(DWORD value)
{
    wchar_t text[16];
    wsprintfW(text, L"0x%08lX", value);
    return text;
}

std::wstring joinedTexts(const std::vector<std::wstring>& texts, const wchar_t* separator)
{
    std::wstring joined;
    for (const std::wstring& text : texts)
        joined += (joined.empty() ? L"" : separator) + text;
    return joined;
}

std::wstring joinPath(const std::wstring& folder, const std::wstring& name)
{
    return folder.empty() || folder.back() == L'\\' || folder.back() == L'/' ? folder + name
                                                                             : folder + L"\\" + name;
}

std::wstring environment(const wchar_t* name)
{
    // This size includes the terminating null, while the second call returns the length without
    // it: for "abc" 4, then 3.
    std::wstring value(GetEnvironmentVariableW(name, nullptr, 0), L'\0');
    const DWORD length = value.empty() ? 0
                                       : GetEnvironmentVariableW(name, &value[0], static_cast<DWORD>(value.size()));
    // If the variable grew between the calls, the second returns a size that does not fit, and the
    // result is empty rather than a part of the value.
    value.resize(length < value.size() ? length : 0);
    return value;
}

// A variable set to an empty value still needs room for its null, so this is true where
// environment() returns an empty string.
bool hasEnvironment(const wchar_t* name) { return GetEnvironmentVariableW(name, nullptr, 0) > 0; }

std::string nameValueLine(const char* name, const std::wstring& value)
{
    std::wstring oneLine = value;
    // A line break inside a value would start a line of its own, which a reader such as
    // summaryLastSuccess could take for another name.
    for (wchar_t& c : oneLine)
        if (c < 0x20)
            c = L' ';
    return std::string(name) + "=" + toUtf8(oneLine) + "\r\n";
}
