// The manifest of a dated backup folder: what the run that made the folder wrote into it,
// written last, so that a folder is a backup only once the run has finished it. This file
// holds only the form: its text, its parsing, and writing and reading it whole.
//
// qantrel-manifest.txt, UTF-8, CRLF, one "name=value" line each, always in this order:
//
//   form=qantrel-manifest 2
//   command=backup --db-dir C:\DB --db-file demo.db ... (the command line as logged)
//   started=2026-12-24 03:00:00
//   ended=2026-12-24 03:00:07
//   database=C:\DB\demo.db
//   verified=yes                          (or no: the copy was not validated)
//   file=SIZE<TAB>SHA-256<TAB>VOLUME:INDEX<TAB>WRITTEN<TAB>NAME
//                                         (one a file the run made; WRITTEN its last-write
//                                          time, 16 hex digits of a FILETIME; NAME below the
//                                          folder, its parts joined by '\')
//   files=2                               (the count of file lines: the manifest's last line)
//
// Form 1 had no WRITTEN field; it is still read. A manifest without its first or its last
// line, or whose count differs, is partial. One whose names leave the folder ("..", a drive,
// a root, a stream, a device) or name one file twice is unsafe: never acted on.
// A failed run's folder keeps a list of the same form, qantrel-failed-files.txt, naming what
// that run wrote, so that only those files are ever removed from it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "files.h"

extern const wchar_t kManifestName[];  // qantrel-manifest.txt
// A backup being removed has its manifest renamed so first, and deleted last.
extern const wchar_t kWithdrawnName[];   // qantrel-manifest.txt.removing
extern const wchar_t kFailedListName[];  // qantrel-failed-files.txt

struct ListedFile {
    std::wstring name;  // below the folder, "demo.db" or "sub\demo.db"
    unsigned long long size = 0;
    std::string sha256;
    FileIdentity identity;
    unsigned long long lastWrite = 0;  // 0: not recorded (form 1)
};

struct Manifest {
    std::wstring command, started, ended, database;
    bool verified = false;
    std::vector<ListedFile> files;
};

std::string manifestText(const Manifest& manifest);
unsigned long long listedBytes(const Manifest& manifest);  // every listed file's size, summed

enum class ManifestRead { whole, missing, partial, unsafe };
// whole, partial (not a whole manifest of this form) or unsafe (*why says which name).
ManifestRead parseManifest(const std::string& text, Manifest* manifest, std::wstring* why = nullptr);

// A listed name that stays inside its folder: relative parts, none "." or "..", no drive,
// stream, device name, '/' or control character.
bool staysInFolder(const std::wstring& name);

// Writes the manifest (or a failed run's list, by its file name) into `folder` beside its
// final name and renames it into place.
bool writeManifest(const std::wstring& folder, const Manifest& manifest, DWORD* error,
                   const wchar_t* fileName = kManifestName);

// Reads the manifest of `folder` itself (never through a link); *text gets its bytes.
ManifestRead readManifest(const std::wstring& folder, Manifest* manifest, std::string* text = nullptr,
                          const wchar_t* fileName = kManifestName, std::wstring* why = nullptr);
