// The backup set of one output directory: its dated folders, the manifest each run writes
// last, which of them are finished, intact and whose database they hold, what the keeping
// rules keep, the removal of the rest, failed and left-over folders, and what `check` finds.
// Nothing here prints: the run says what it is told.
//
// A folder's name is the local date and time, YYYY-MM-DD_HHMMSS (2026-12-24_030000), the same
// on every regional setting; a second run in the same second adds _2, a third _3, up to _99.
// Only a folder named exactly so, directly in the output directory, is ever counted or
// removed, and only once its run has finished it (its manifest, manifest.h). A failed run's
// folder is renamed NAME-failed and keeps a list of what that run wrote.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "manifest.h"
#include "retention.h"

std::wstring datedName(const SYSTEMTIME& time, int sequence = 1);

// The order of a dated name ("2026-12-24_030000" then "_2"), or false when the name is not
// exactly of the form (a real date and time, _2 to _99 without a leading zero).
struct DatedKey {
    std::wstring stamp;
    int sequence;
    bool operator<(const DatedKey& other) const;
};
bool parseDatedName(const std::wstring& name, DatedKey* key = nullptr, BackupTime* time = nullptr);

// Makes the new dated folder in `directory` (which must exist); its full path, or empty with
// *error set.
std::wstring makeDatedFolder(const std::wstring& directory, const SYSTEMTIME& now, DWORD* error);

// The names of the folders of the dated form directly in `directory` (with `suffix`, e.g.
// "-failed", after the date): real folders only, never a file or a link of such a name.
std::vector<std::wstring> datedFolders(const std::wstring& directory, const wchar_t* suffix = L"");

// Two names of one database file, as Windows compares paths: case, '/' and '\', a trailing '\'.
bool sameDatabase(const std::wstring& a, const std::wstring& b);

// The regular files in `folder` and below, with size, digest, identity and last-write time;
// the manifest and the failed run's list are not listed. False with *problem when a file or
// a subfolder cannot be listed or read, or a name is a link (a reparse point, or under Wine a
// name whose final path lies elsewhere): a manifest never leaves a copy out.
bool listFiles(const std::wstring& folder, std::vector<ListedFile>* files, std::wstring* problem);

// What `check` says of one folder.
enum class BackupState { complete, verified, incomplete, damaged, unreadable, failed, leftover };
const wchar_t* stateName(BackupState state);
struct FolderCheck {
    BackupState state = BackupState::incomplete;
    std::wstring detail;  // why not intact, and what is there unlisted
    std::wstring database;
    unsigned long long bytes = 0;  // the listed files' sizes
};
// A dated folder against its manifest: each listed file's size, and with `fullCheck` its
// SHA-256; a file that cannot be read makes it unreadable, the others still checked.
FolderCheck checkFolder(const std::wstring& folder, bool fullCheck = true);

// Removes a finished backup: its manifest renamed out of the way first (so that a removal
// stopped halfway leaves no backup that counts), each listed file that is still the very file
// the run made (opened without following links, its final path that name in that folder, its
// identity, size and last-write time those listed), then the manifest and the folder once
// nothing else is in it. A listed name that is not the run's file keeps the whole backup.
// What stays is named in `stays`; `firstReason` says why the first did. True when it is gone.
struct Removal {
    bool removed = false;
    std::vector<std::wstring> stays;
    std::wstring firstReason;
};
Removal removeBackup(const std::wstring& folder, const Manifest& manifest, const std::string& manifestText);

// One folder of the set as a scan found it.
struct SetFolder {
    std::wstring name;
    BackupTime time;
    DatedKey key;
    ManifestRead read = ManifestRead::missing;
    Manifest manifest;
    std::string text;
    bool ours = false;           // a finished backup of the set's database
    bool holdsDatabase = false;  // its manifest lists a non-empty copy of the database file
};

// The decision on one finished backup of the set's database.
struct KeepLine {
    std::wstring name;
    bool keep = false;
    std::vector<std::wstring> why;  // the rules that keep it
    std::wstring notIntact;         // a damaged or unreadable backup: never counted, never removed
};

class BackupSet {
public:
    BackupSet(const std::wstring& outDir, const std::wstring& database);
    // Reads every dated folder's manifest. False with *error when the directory cannot be listed.
    bool scan(DWORD* error);
    const std::vector<SetFolder>& folders() const { return folders_; }  // oldest first
    unsigned othersFinished() const { return others_; }                 // of other databases

    // What the rules keep of the finished backups of the database (oldest first). Each backup
    // a rule would keep is checked first (sizes; with `fullCheck` the SHA-256 too): one not
    // intact is never counted and never removed, and the rules are applied again without it.
    std::vector<KeepLine> decide(const KeepRules& rules, const std::wstring& made, bool fullCheck,
                                 const BackupTime& now);
    // Removes a backup the decisions let go, if it still reads as when it was judged.
    Removal remove(const std::wstring& name);

    // Folders that are no finished backup: dated ones without a whole manifest, and failed
    // runs' folders of the database (or of none named).
    unsigned leftoverCount() const;
    // The total size of the newest finished backup of the database; 0 when there is none.
    unsigned long long lastBackupBytes() const;
    std::wstring path(const std::wstring& name) const;

    // Leftovers older than `days`: -failed folders (only what their list names) and folders
    // whose removal stopped halfway (only what the withdrawn manifest names). One line each.
    std::vector<std::wstring> removeLeftovers(int days, const BackupTime& now, std::vector<std::wstring>* warnings);

private:
    std::wstring outDir_, database_;
    std::vector<SetFolder> folders_;
    unsigned others_ = 0;
};

// The dated folders of `outDir` whose manifest is whole (of any database).
std::vector<std::wstring> finishedBackupNames(const std::wstring& outDir);

// check: every dated, failed and left-over folder, grouped by database (in order of first
// appearance), oldest first within each.
struct CheckRow {
    std::wstring name;
    FolderCheck check;
};
std::vector<CheckRow> checkBackupSet(const std::wstring& outDir);
