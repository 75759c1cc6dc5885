/*
 * Names, creates and lists the dated folders of a backup directory and picks the old ones to
 * remove. datedName turns a time into a name, and makeDatedFolder tries such names with a rising
 * sequence until one can be created. parseDatedName goes the other way and is the single test of a
 * dated name, used for listing and for removal alike. Nothing here deletes a folder or reads a
 * manifest: foldersToRemove only returns names, and the caller acts on them.
 */
#include "backupset.h"

#include <algorithm>

namespace {

const int kMaxSequence = 99;

bool digits(const std::wstring& text, size_t at, size_t count, int* value)
{
    *value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (i >= text.size() || text[i] < L'0' || text[i] > L'9')
            return false;
        *value = *value * 10 + (text[i] - L'0');
    }
    return true;
}

// The month must be 1 to 12, as it indexes the table; parseDatedName tests it before calling.
int daysIn(int year, int month)
{
    static const int kDays[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// "_2" to "_99" after the stamp; 1 for none.
bool parseSequence(const std::wstring& tail, int* sequence)
{
    *sequence = 1;
    if (tail.empty())
        return true;
    // "_02" fails here on its leading zero, while "_1" passes and is refused below as less than 2.
    if (tail.size() < 2 || tail.size() > 3 || tail[0] != L'_' || tail[1] == L'0')
        return false;
    return digits(tail, 1, tail.size() - 1, sequence) && *sequence >= 2;
}

bool isLink(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

}  // namespace

std::wstring datedName(const SYSTEMTIME& time, int sequence)
{
    wchar_t name[32];
    wsprintfW(name, L"%04u-%02u-%02u_%02u%02u%02u", time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute,
              time.wSecond);
    return sequence > 1 ? name + (L"_" + std::to_wstring(sequence)) : name;
}

bool DatedKey::operator<(const DatedKey& other) const
{
    // Stamps have a fixed width, so text order is time order. Sequences compare as numbers, or _10
    // would sort before _9.
    return stamp != other.stamp ? stamp < other.stamp : sequence < other.sequence;
}

bool parseDatedName(const std::wstring& name, DatedKey* key)
{
    int year, month, day, hour, minute, second, sequence;
    // The length is tested first, which makes the indexing after it valid.
    if (name.size() < 17 || name[4] != L'-' || name[7] != L'-' || name[10] != L'_' || !digits(name, 0, 4, &year) ||
        !digits(name, 5, 2, &month) || !digits(name, 8, 2, &day) || !digits(name, 11, 2, &hour) ||
        !digits(name, 13, 2, &minute) || !digits(name, 15, 2, &second) ||
        !parseSequence(name.substr(17), &sequence))
        return false;
    if (year < 1601 || month < 1 || month > 12 || day < 1 || day > daysIn(year, month) || hour > 23 ||
        minute > 59 || second > 59)
        return false;
    if (key)
        *key = { name.substr(0, 17), sequence };
    return true;
}

std::vector<std::wstring> foldersToRemove(std::vector<std::wstring> names, int keep, const std::wstring& made)
{
    std::vector<std::pair<DatedKey, std::wstring>> others;
    for (const std::wstring& name : names) {
        DatedKey key;
        if (name != made && parseDatedName(name, &key))
            others.push_back({ key, name });
    }
    std::sort(others.begin(), others.end(), [](const auto& a, const auto& b) { return b.first < a.first; });
    // The folder just made is one of the `keep`, even when the clock went back.
    const size_t keepOthers = keep > 1 ? static_cast<size_t>(keep - 1) : 0;
    std::vector<std::wstring> removed;
    // With keep 3 and four others, the two newest stay and indexes 2 and 3 are removed. A keep of
    // 0 acts like 1 and removes all the others, so a run without a limit must not call this.
    for (size_t i = keepOthers; i < others.size(); ++i)
        removed.push_back(others[i].second);
    return removed;
}

std::wstring makeDatedFolder(const std::wstring& directory, const SYSTEMTIME& now, DWORD* error)
{
    const DWORD attributes = GetFileAttributesW(directory.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        *error = attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_DIRECTORY;
        return std::wstring();
    }
    // An empty directory name has already failed the attribute test, so back() has a character to
    // read.
    const std::wstring base = directory.back() == L'\\' || directory.back() == L'/' ? directory : directory + L"\\";
    // Creating the folder is the test: a name another run took first is never shared.
    for (int sequence = 1; sequence <= kMaxSequence; ++sequence) {
        const std::wstring path = base + datedName(now, sequence);
        if (CreateDirectoryW(path.c_str(), nullptr))
            return path;
        *error = GetLastError();
        // Only a taken name is worth another try. After the last one the caller gets
        // ERROR_ALREADY_EXISTS.
        if (*error != ERROR_ALREADY_EXISTS)
            return std::wstring();
    }
    return std::wstring();
}

std::vector<std::wstring> datedFolders(const std::wstring& directory)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW((directory + L"\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                     nullptr, 0);
    // A failed search looks the same to the caller as a directory without backups.
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !isLink(found.dwFileAttributes) &&
            parseDatedName(found.cFileName))
            names.push_back(found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}
