// The dated backup folders of one output directory: their names, the new one of a run, and
// which of them a successful run removes.
//
// A name is the local date and time, YYYY-MM-DD_HHMMSS (2026-12-24_030000), the same on
// every regional setting; a second run in the same second adds _2, a third _3, up to _99.
// Only a folder named exactly so, directly in the output directory, is ever counted or removed,
// and only once its run has finished it (its manifest, manifest.h).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

std::wstring datedName(const SYSTEMTIME& time, int sequence = 1);

// The order of a dated name ("2026-12-24_030000" then "_2"), or false when the name is not
// exactly of the form (a real date and time, _2 to _99 without a leading zero).
struct DatedKey {
    std::wstring stamp;
    int sequence;
    bool operator<(const DatedKey& other) const;
};
bool parseDatedName(const std::wstring& name, DatedKey* key = nullptr);

// Of the finished backups named, those beyond the newest `keep`, the one just made always kept.
std::vector<std::wstring> foldersToRemove(std::vector<std::wstring> names, int keep, const std::wstring& made);

// Makes the new dated folder in `directory` (which must exist); its full path, or empty with
// *error set.
std::wstring makeDatedFolder(const std::wstring& directory, const SYSTEMTIME& now, DWORD* error);

// The names of the folders of the dated form directly in `directory`: real folders only,
// never a file or a link (a junction or a symbolic link) of such a name.
std::vector<std::wstring> datedFolders(const std::wstring& directory);
