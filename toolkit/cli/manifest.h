// The manifest of a dated backup folder: what the run that made the folder wrote into it,
// written last, so that a folder is a backup only once the run has finished it.
//
// qantrel-manifest.txt, UTF-8, CRLF, one "name=value" line each, always in this order:
//
//   form=qantrel-manifest 1
//   command=backup --db-dir C:\DB --db-file demo.db ... (the command line as logged)
//   started=2026-12-24 03:00:00
//   ended=2026-12-24 03:00:07
//   database=C:\DB\demo.db
//   verified=yes                          (or no: the copy was not validated)
//   file=SIZE<TAB>SHA-256<TAB>VOLUME:INDEX<TAB>NAME   (one a file the run made; NAME below the folder)
//   files=2                               (the count of file lines: the manifest's last line)
//
// A manifest without its first or its last line, or whose count differs, is partial.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

extern const wchar_t kManifestName[];  // qantrel-manifest.txt
// A backup being removed has its manifest renamed so first, and deleted last.
extern const wchar_t kWithdrawnName[];  // qantrel-manifest.txt.removing

// Which file a name opened: the volume's serial number and the file's index on it.
struct FileIdentity {
    DWORD volume = 0;
    unsigned long long index = 0;
    bool operator==(const FileIdentity& other) const { return volume == other.volume && index == other.index; }
};

struct ListedFile {
    std::wstring name;  // below the folder, "demo.db" or "sub\demo.db"
    unsigned long long size = 0;
    std::string sha256;
    FileIdentity identity;
};

struct Manifest {
    std::wstring command, started, ended, database;
    bool verified = false;
    std::vector<ListedFile> files;
};

std::string manifestText(const Manifest& manifest);
// False when the text is not a whole manifest of this form.
bool parseManifest(const std::string& text, Manifest* manifest);

// The regular files in `folder` and below, with size, digest and identity; a link or a
// reparse point is never listed nor followed, the manifest itself is not listed. False with
// *problem when one cannot be read.
bool listFiles(const std::wstring& folder, std::vector<ListedFile>* files, std::wstring* problem);

// Writes the manifest into `folder` beside its final name and renames it into place.
bool writeManifest(const std::wstring& folder, const Manifest& manifest, DWORD* error);

enum class ManifestRead { whole, missing, partial };
ManifestRead readManifest(const std::wstring& folder, Manifest* manifest, std::string* text = nullptr);

// What `qantrel check` says of one dated folder.
enum class BackupState { complete, verified, incomplete, damaged };
const wchar_t* stateName(BackupState state);
struct FolderCheck {
    BackupState state;
    std::wstring detail;  // why incomplete or damaged, and what is there unlisted
};
// Compares every listed file's size and digest with the manifest.
FolderCheck checkFolder(const std::wstring& folder);

// The dated folders of `outDir` whose manifest is whole: the finished backups it keeps.
std::vector<std::wstring> finishedBackupNames(const std::wstring& outDir);
int countFinishedBackups(const std::wstring& outDir);

// Removes a finished backup: its manifest renamed out of the way first (so that a removal
// stopped halfway leaves no backup that counts), each listed file that is still the very
// file the run made (never through a link: the identity of what opens is compared), then
// the manifest, then the folder once empty; nothing when the manifest is not the one read. What stays is named in `stays`, one line each; `firstReason` says
// why the first did. True when the folder is gone.
struct Removal {
    bool removed = false;
    std::vector<std::wstring> stays;
    std::wstring firstReason;
};
Removal removeBackup(const std::wstring& folder, const Manifest& manifest, const std::string& manifestText);
