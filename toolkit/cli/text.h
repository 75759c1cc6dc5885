// Texts between the forms qantrel.exe meets: UTF-16 inside, the ANSI code page for
// QANTREL.DLL's arguments and redirected output, UTF-8 for the log and the summary.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

std::wstring widen(const std::string& bytes, UINT codePage);
// Characters the code page lacks become '?'; *lossy tells whether any did.
std::string narrow(const std::wstring& text, UINT codePage, bool* lossy = nullptr);

std::wstring fromUtf8(const std::string& utf8);
std::string toUtf8(const std::wstring& text);

// True when the bytes are well-formed UTF-8 and hold at least one non-ASCII character.
bool looksLikeUtf8(const std::string& bytes);

bool isBlank(wchar_t c);
std::wstring trimBlanks(const std::wstring& text);
std::wstring lowerAscii(std::wstring text);

std::wstring hex32(DWORD value);  // 0x20000506

// One "name=value" line of the summary or a manifest: UTF-8, controls as spaces, CR LF.
std::string nameValueLine(const char* name, const std::wstring& value);

// A setting of the environment, of any length (a long QANTREL_LOG path is a path like any
// other); empty when it is not set.
std::wstring environment(const wchar_t* name);
bool hasEnvironment(const wchar_t* name);

// A whole number in decimal digits only (no sign, no blank), of at most 19 digits: the one
// reader of the numbers in manifests, command lines and settings. False for anything else.
template <class Text>
bool parseWhole(const Text& text, unsigned long long* value)
{
    if (text.empty() || text.size() > 19)
        return false;
    *value = 0;
    for (auto c : text) {
        if (c < '0' || c > '9')
            return false;
        *value = *value * 10 + static_cast<unsigned>(c - '0');
    }
    return true;
}

// Texts one after the other, `separator` between them: "a, b, c".
std::wstring joinedTexts(const std::vector<std::wstring>& texts, const wchar_t* separator = L", ");

// A name in a folder, with one separator between them; a name alone when there is no folder.
std::wstring joinPath(const std::wstring& folder, const std::wstring& name);
