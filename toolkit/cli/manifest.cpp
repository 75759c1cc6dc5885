/*
 * Turns the list of a backup's files into manifest text and back, judges a folder by that text,
 * and removes the backup it describes. Listing gathers size, SHA-256 and identity of each file;
 * parsing accepts the text only in the exact order in which it is written. checkFolder lists the
 * folder anew and compares sizes and digests, while removeBackup compares identities. A removal
 * keeps a fixed order: look at the listed files, rename the manifest, delete the files, then their
 * subfolders, the renamed manifest and the folder.
 */
#include "manifest.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "backupset.h"
#include "sha256.h"
#include "text.h"
#include "wholefile.h"

const wchar_t kManifestName[] = L"qantrel-manifest.txt";
// Must go on beginning with kManifestName: listInto skips top-level names by that beginning, and
// so leaves this one out of a listing too.
const wchar_t kWithdrawnName[] = L"qantrel-manifest.txt.removing";

namespace {

const char kForm[] = "qantrel-manifest 1";
const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Opens what the name names itself: a link as the link, never its target, where the
// system can tell (under Wine a Unix link opens its target, which the identity then shows).
const DWORD kOpenItself = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;

// The widths are fixed: 8 hex digits, a colon and 16 hex digits, 25 characters and the terminator.
// Volume 0x1A2B with index 0x500000012 gives 00001a2b:0000000500000012. parseFileLine needs the
// colon at position 8 and parseHex the lowercase digits, so a change here must be made there as
// well.
std::string identityText(const FileIdentity& id)
{
    char text[32];
    wsprintfA(text, "%08lx:%08lx%08lx", id.volume, static_cast<unsigned long>(id.index >> 32),
              static_cast<unsigned long>(id.index & 0xFFFFFFFFu));
    return text;
}

bool parseHex(const std::string& text, unsigned long long* value)
{
    // Sixteen hex digits are exactly 64 bits, so the value cannot overflow.
    if (text.empty() || text.size() > 16)
        return false;
    *value = 0;
    for (char c : text) {
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0)
            return false;
        *value = *value * 16 + static_cast<unsigned>(digit);
    }
    return true;
}

bool parseDecimal(const std::string& text, unsigned long long* value)
{
    // Nineteen digits at most: 9999999999999999999 still fits in 64 bits, while some numbers of
    // twenty digits do not. A sign or a space is refused below.
    if (text.empty() || text.size() > 19)
        return false;
    *value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        *value = *value * 10 + static_cast<unsigned>(c - '0');
    }
    return true;
}

// SIZE<TAB>SHA-256<TAB>VOLUME:INDEX<TAB>NAME
bool parseFileLine(const std::string& value, ListedFile* file)
{
    // A search that finds nothing gives npos, and npos + 1 wraps to 0, which is harmless for the
    // next search. The test below refuses such a line before a position is used to cut it.
    const size_t t1 = value.find('\t'), t2 = value.find('\t', t1 + 1), t3 = value.find('\t', t2 + 1);
    if (t1 == std::string::npos || t2 == std::string::npos || t3 == std::string::npos)
        return false;
    const std::string identity = value.substr(t2 + 1, t3 - t2 - 1);
    const size_t colon = identity.find(':');
    unsigned long long volume = 0;
    file->sha256 = value.substr(t1 + 1, t2 - t1 - 1);
    file->name = fromUtf8(value.substr(t3 + 1));
    // The order of the tests matters: colon != 8 comes before substr(9), which would throw on an
    // identity of fewer than 9 characters. The digest is tested for its length alone; a wrong
    // digit in it shows up in checkFolder as a difference from the file. On false, *file may be
    // partly filled.
    if (!parseDecimal(value.substr(0, t1), &file->size) || file->sha256.size() != 64 || colon != 8 ||
        !parseHex(identity.substr(0, 8), &volume) || !parseHex(identity.substr(9), &file->identity.index) ||
        file->name.empty())
        return false;
    file->identity.volume = static_cast<DWORD>(volume);
    return true;
}

bool identityOf(HANDLE file, FileIdentity* id, DWORD* attributes = nullptr)
{
    BY_HANDLE_FILE_INFORMATION info;
    // Callers read GetLastError after a false, so nothing that could change it may be put between
    // the failure and the return.
    if (!GetFileInformationByHandle(file, &info))
        return false;
    id->volume = info.dwVolumeSerialNumber;
    id->index = static_cast<unsigned long long>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    if (attributes)
        *attributes = info.dwFileAttributes;
    return true;
}

// Adds the files of root\below to *files and calls itself for each subfolder, with names kept
// relative to root. It stops at the first file that cannot be read, and what was found before that
// stays in *files.
bool listInto(const std::wstring& root, const std::wstring& below, std::vector<ListedFile>* files,
              std::wstring* problem)
{
    const std::wstring folder = below.empty() ? root : joinPath(root, below);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW(joinPath(folder, L"*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                     nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return true;
    bool ok = true;
    do {
        const std::wstring name = found.cFileName;
        const std::wstring relative = below.empty() ? name : joinPath(below, name);
        // The reparse test comes before the directory test, so that the walk does not enter a
        // junction, which could lead out of the root or back into it. The manifest's name is
        // passed over at the top only: in a subfolder such a file is listed like the others.
        if (name == L"." || name == L".." || (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
            (below.empty() && name.rfind(kManifestName, 0) == 0))
            continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            ok = listInto(root, relative, files, problem);
            continue;
        }
        ListedFile file;
        file.name = relative;
        // Writing is not shared: a file that another program has open for writing fails here with
        // a sharing violation, and one that opens cannot be opened for writing while its digest is
        // taken.
        HANDLE handle = CreateFileW(joinPath(root, relative).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    kOpenItself | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        DWORD error = 0;
        if (handle == INVALID_HANDLE_VALUE)
            error = GetLastError();
        else if (!identityOf(handle, &file.identity) || !sha256OfFile(handle, &file.sha256, &file.size, &error))
            error = error ? error : GetLastError();
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
        if (error) {
            *problem = L"cannot read " + joinPath(root, relative) + L" (error " + std::to_wstring(error) + L")";
            ok = false;
        } else {
            files->push_back(file);
        }
    } while (ok && FindNextFileW(search, &found));
    FindClose(search);
    return ok;
}

bool readWhole(HANDLE file, std::string* text)
{
    char buffer[4096];
    DWORD got = 0;
    text->clear();
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        text->append(buffer, got);
        // Tested after each piece, so the text can pass 16 MB by at most one buffer of 4096 bytes
        // before the reading is given up.
        if (text->size() > 16 * 1024 * 1024)
            return false;
    }
    return true;
}

bool isGone(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// Deletes through the handle that was compared, so that nothing can be swapped in between.
bool deleteOpened(HANDLE file, DWORD attributes, DWORD* error)
{
    // Windows refuses to mark a read-only file for deletion, so that attribute goes first. Should
    // clearing it fail, the deletion below fails too and gives the error.
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        FILE_BASIC_INFO basic = {};
        // Zero in this structure means "leave as it is", which is what the times are meant to be.
        // FILE_ATTRIBUTE_NORMAL keeps the attributes from being zero when the file was read-only
        // and nothing else; otherwise the read-only attribute would stay.
        basic.FileAttributes = (attributes & ~FILE_ATTRIBUTE_READONLY) | FILE_ATTRIBUTE_NORMAL;
        SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic);
    }
    // This marks the file only. The name goes when the last handle to the file is closed, so a
    // caller has to close its own before the folder above can be removed.
    FILE_DISPOSITION_INFO disposition = { TRUE };
    if (SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition))
        return true;
    *error = GetLastError();
    return false;
}

// One listed file: removed only when the name still opens the file the run made.
const wchar_t kNotTheRunsFile[] =
    L"not the file the backup made (a copy or a restore of it, a link, or a file put in "
    L"its place)";

// Opens a listed name itself. INVALID_HANDLE_VALUE with *gone when nothing is there any
// more, else with *reason.
HANDLE openListed(const std::wstring& path, DWORD access, bool* gone, std::wstring* reason)
{
    HANDLE file = CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, kOpenItself, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        *gone = isGone(error);
        if (!*gone)
            *reason = L"cannot open it (error " + std::to_wstring(error) + L")";
    }
    return file;
}

// Empty when the handle opens the very file the run listed; else why not.
std::wstring notTheRunsFile(HANDLE file, const ListedFile& listed, DWORD* attributes)
{
    FileIdentity identity;
    if (!identityOf(file, &identity, attributes))
        return L"cannot tell which file it is (error " + std::to_wstring(GetLastError()) + L")";
    // kOpenItself also opens directories and links, so they are turned down here by their
    // attributes. The contents are not compared: a file changed in place keeps its identity and
    // still counts as the run's.
    if ((*attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) || !(identity == listed.identity))
        return kNotTheRunsFile;
    return std::wstring();
}

// Whether the name still opens the very file the run made, or nothing (already gone).
bool stillTheRunsFile(const std::wstring& path, const ListedFile& listed, std::wstring* reason)
{
    bool gone = false;
    // Opening for attributes alone is not refused because of another program's share mode. A file
    // in use can therefore pass here and still fail in removeListed, which asks for DELETE.
    HANDLE file = openListed(path, FILE_READ_ATTRIBUTES, &gone, reason);
    if (file == INVALID_HANDLE_VALUE)
        return gone;
    DWORD attributes = 0;
    *reason = notTheRunsFile(file, listed, &attributes);
    CloseHandle(file);
    return reason->empty();
}

bool removeListed(const std::wstring& path, const ListedFile& listed, std::wstring* reason)
{
    bool gone = false;
    // Opened and compared again, as the name may have come to mean another file since
    // stillTheRunsFile looked at it.
    HANDLE file = openListed(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, &gone, reason);
    if (file == INVALID_HANDLE_VALUE)
        return gone;  // already gone: nothing of the backup stays there
    DWORD attributes = 0, error = 0;
    *reason = notTheRunsFile(file, listed, &attributes);
    bool removed = false;
    if (reason->empty() && !(removed = deleteOpened(file, attributes, &error)))
        *reason = L"cannot delete it (error " + std::to_wstring(error) + L")";
    CloseHandle(file);
    return removed;
}

// The path the system reached with a handle, as it names it; empty when it cannot say.
std::wstring reachedPath(HANDLE handle)
{
    std::wstring path(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(handle, &path[0], static_cast<DWORD>(path.size()),
                                             FILE_NAME_NORMALIZED);
    // When the buffer is too small the call returns the size needed with the terminator, otherwise
    // the length without it. A path of 300 characters gives 301 at first; the buffer grows to 302,
    // and the second call returns 300. A failure returns 0, which leaves the path empty.
    if (length >= path.size()) {
        path.resize(length + 1);
        length = GetFinalPathNameByHandleW(handle, &path[0], static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
    }
    path.resize(length < path.size() ? length : 0);
    return path;
}

// False when the handle reached another file than `name` in `folder`: a link followed (under
// Wine a Unix link shows no reparse point). Both paths come from the system the same way, so
// a mapped drive, a share or a short name compare alike. True when the system cannot say.
bool opensItself(HANDLE file, const std::wstring& folder, const std::wstring& name)
{
    HANDLE directory = CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (directory == INVALID_HANDLE_VALUE)
        return true;
    const std::wstring reachedFolder = reachedPath(directory);
    CloseHandle(directory);
    const std::wstring reached = reachedPath(file);
    // The folder may itself be reached through a link, as both paths then show its target; only
    // the step from the folder to the name must be direct. With the folder at \\?\D:\A, a file
    // reached at \\?\D:\B\qantrel-manifest.txt compares unequal.
    return reachedFolder.empty() || reached.empty() ||
           lstrcmpiW(reached.c_str(), joinPath(reachedFolder, name).c_str()) == 0;
}

// Before anything of a backup goes, its manifest is renamed out of the way, so that a
// removal stopped halfway leaves a folder that never counts as a backup. Only a manifest
// that still reads as the one the folder was judged by, and is itself there (not a link to
// one elsewhere), is taken; *identity says which file it is.
bool withdrawManifest(const std::wstring& folder, const std::string& expected, FileIdentity* identity,
                      std::wstring* reason)
{
    const std::wstring path = joinPath(folder, kManifestName), withdrawn = joinPath(folder, kWithdrawnName);
    // Sharing deletion is what lets MoveFileExW below rename the file while this handle is still
    // open; without it the rename would meet a sharing violation.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | DELETE, kShareAll, nullptr, OPEN_EXISTING, kOpenItself,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *reason = L"cannot open it (error " + std::to_wstring(GetLastError()) + L")";
        return false;
    }
    std::string text;
    DWORD attributes = 0;
    bool taken = false;
    // The text must equal the caller's byte for byte, so a manifest rewritten since it was read
    // stops the removal while the files are all still there.
    if (!identityOf(file, identity, &attributes) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        !opensItself(file, folder, kManifestName) || !readWhole(file, &text) || text != expected)
        *reason = L"not the manifest the folder was judged by";
    else if (!(taken = MoveFileExW(path.c_str(), withdrawn.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE))
        *reason = L"cannot rename it (error " + std::to_wstring(GetLastError()) + L")";
    CloseHandle(file);
    return taken;
}

// The withdrawn manifest goes last, when it is still the file renamed.
bool removeWithdrawn(const std::wstring& path, const FileIdentity& expected, std::wstring* reason)
{
    HANDLE file = CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll,
                              nullptr, OPEN_EXISTING, kOpenItself, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *reason = L"cannot open it (error " + std::to_wstring(GetLastError()) + L")";
        return false;
    }
    FileIdentity identity;
    DWORD attributes = 0, error = 0;
    bool removed = false;
    // The name is opened anew here, so the file is held against the identity that withdrawManifest
    // took before the rename.
    if (!identityOf(file, &identity, &attributes) || !(identity == expected))
        *reason = L"not the manifest the folder was judged by";
    else if (!(removed = deleteOpened(file, attributes, &error)))
        *reason = L"cannot delete it (error " + std::to_wstring(error) + L")";
    CloseHandle(file);
    return removed;
}

// What is left in a folder, for the warning: up to a few names.
std::wstring leftIn(const std::wstring& folder)
{
    std::wstring names;
    int count = 0;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW(joinPath(folder, L"*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                     nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::wstring name = found.cFileName;
        // Counting goes on after the fifth name: seven entries give five names and "and 2 more".
        if (name != L"." && name != L".." && ++count <= 5)
            names += (names.empty() ? L"" : L", ") + name;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return count > 5 ? names + L" and " + std::to_wstring(count - 5) + L" more" : names;
}

}  // namespace

std::string manifestText(const Manifest& m)
{
    // parseManifest expects these lines in this order and with these names, so the two functions
    // have to change together.
    std::string text = std::string("form=") + kForm + "\r\n" + nameValueLine("command", m.command) +
                       nameValueLine("started", m.started) + nameValueLine("ended", m.ended) +
                       nameValueLine("database", m.database) +
                       nameValueLine("verified", m.verified ? L"yes" : L"no");
    for (const ListedFile& f : m.files)
        text += "file=" + std::to_string(f.size) + "\t" + f.sha256 + "\t" + identityText(f.identity) + "\t" +
                toUtf8(f.name) + "\r\n";
    return text + "files=" + std::to_string(m.files.size()) + "\r\n";
}

bool parseManifest(const std::string& text, Manifest* m)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    // start now stands behind the last CRLF, so a text that ends in an unfinished line is refused.
    // Seven lines are the least there can be: the form, the five values and the count, with no
    // file between them.
    if (start != text.size() || lines.size() < 7 || lines[0] != std::string("form=") + kForm)
        return false;
    const char* const names[] = { "command=", "started=", "ended=", "database=", "verified=" };
    // Four slots for five names: verified is no string and is read by itself, and i < 4 keeps the
    // index within the array.
    std::wstring* const slots[] = { &m->command, &m->started, &m->ended, &m->database };
    for (size_t i = 0; i < 5; ++i) {
        if (lines[i + 1].rfind(names[i], 0) != 0)
            return false;
        const std::string value = lines[i + 1].substr(strlen(names[i]));
        if (i < 4)
            *slots[i] = fromUtf8(value);
        else if (value == "yes" || value == "no")
            m->verified = value == "yes";
        else
            return false;
    }
    m->files.clear();
    for (size_t i = 6; i + 1 < lines.size(); ++i) {
        ListedFile file;
        if (lines[i].rfind("file=", 0) != 0 || !parseFileLine(lines[i].substr(5), &file))
            return false;
        m->files.push_back(file);
    }
    return lines.back() == "files=" + std::to_string(m->files.size());
}

bool listFiles(const std::wstring& folder, std::vector<ListedFile>* files, std::wstring* problem)
{
    files->clear();
    const bool ok = listInto(folder, L"", files, problem);
    // The order in which a search returns names depends on the file system; sorting makes the
    // result the same for the same files. A listing that failed is sorted as far as it got.
    std::sort(files->begin(), files->end(),
              [](const ListedFile& a, const ListedFile& b) { return a.name < b.name; });
    return ok;
}

bool writeManifest(const std::wstring& folder, const Manifest& manifest, DWORD* error)
{
    // In the run's own folder, which no other run writes: nothing to wait for.
    return replaceWhole(joinPath(folder, kManifestName), manifestText(manifest), 0, error);
}

ManifestRead readManifest(const std::wstring& folder, Manifest* manifest, std::string* text)
{
    // Only reading is shared, so a manifest that another program has open for writing does not
    // open. That counts as partial, not as missing, which is kept for a file or folder that is not
    // there.
    HANDLE file = CreateFileW(joinPath(folder, kManifestName).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, kOpenItself, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return isGone(GetLastError()) ? ManifestRead::missing : ManifestRead::partial;
    std::string bytes;
    const bool read = readWhole(file, &bytes);
    CloseHandle(file);
    // The bytes are handed over even when they do not parse. They are in the form that
    // removeBackup takes as manifestText.
    if (text)
        *text = bytes;
    return read && parseManifest(bytes, manifest) ? ManifestRead::whole : ManifestRead::partial;
}

const wchar_t* stateName(BackupState state)
{
    switch (state) {
    case BackupState::complete: return L"complete";
    case BackupState::verified: return L"verified";
    case BackupState::incomplete: return L"incomplete";
    case BackupState::damaged: return L"damaged";
    }
    return L"";
}

FolderCheck checkFolder(const std::wstring& folder)
{
    Manifest manifest;
    switch (readManifest(folder, &manifest)) {
    case ManifestRead::missing:
        // Only removeBackup's first step gives the manifest this name, so finding it without the
        // real one tells a halted removal from a run that never finished.
        if (GetFileAttributesW(joinPath(folder, kWithdrawnName).c_str()) != INVALID_FILE_ATTRIBUTES)
            return { BackupState::incomplete, L"its removal by --keep was stopped halfway: the rest may go" };
        return { BackupState::incomplete, L"no manifest: the run failed, was stopped, or is still running" };
    case ManifestRead::partial: return { BackupState::incomplete, L"the manifest is partial or unreadable" };
    case ManifestRead::whole: break;
    }
    std::vector<ListedFile> present;
    std::wstring problem;
    listFiles(folder, &present, &problem);
    std::wstring damage, unlisted;
    for (const ListedFile& listed : manifest.files) {
        // Names are compared without regard to case, as Windows does. Links were left out of the
        // listing, so a listed file replaced by a link is reported as missing.
        auto found = std::find_if(present.begin(), present.end(), [&](const ListedFile& p) {
            return lstrcmpiW(p.name.c_str(), listed.name.c_str()) == 0;
        });
        // One finding a file, the size before the digest: when the sizes differ both are given,
        // and the digest is not mentioned.
        std::wstring what;
        if (found == present.end())
            what = listed.name + L" missing";
        else if (found->size != listed.size)
            what = listed.name + L" is " + std::to_wstring(found->size) + L" bytes, listed " +
                   std::to_wstring(listed.size);
        else if (found->sha256 != listed.sha256)
            what = listed.name + L" changed (its SHA-256 differs)";
        // The finding is put together before this, because erase makes the iterator invalid. What
        // is left in present after the loop is what the manifest does not list.
        if (found != present.end())
            present.erase(found);
        if (!what.empty())
            damage += (damage.empty() ? L"" : L"; ") + what;
    }
    for (const ListedFile& other : present)
        unlisted += (unlisted.empty() ? L"" : L", ") + other.name;
    if (!unlisted.empty())
        unlisted = L"not listed: " + unlisted;
    const std::wstring count = std::to_wstring(manifest.files.size()) + L" files";
    // Unlisted files do not change the state, they are only named in the detail, as in "2 files;
    // not listed: notes.txt".
    if (!damage.empty())
        return { BackupState::damaged, damage + (unlisted.empty() ? L"" : L"; " + unlisted) };
    return { manifest.verified ? BackupState::verified : BackupState::complete,
             count + (unlisted.empty() ? L"" : L"; " + unlisted) };
}

// Reads the manifests but none of the listed files, so a backup whose files were damaged still
// counts as finished here; checkFolder is what compares them. The names keep the order of
// datedFolders.
std::vector<std::wstring> finishedBackupNames(const std::wstring& outDir)
{
    std::vector<std::wstring> finished;
    for (const std::wstring& name : datedFolders(outDir)) {
        Manifest manifest;
        if (readManifest(joinPath(outDir, name), &manifest) == ManifestRead::whole)
            finished.push_back(name);
    }
    return finished;
}

int countFinishedBackups(const std::wstring& outDir)
{
    return static_cast<int>(finishedBackupNames(outDir).size());
}

// manifest and manifestText must come from the same reading: the text is what the file on disk is
// compared with, but the names and identities to delete by come from manifest.
Removal removeBackup(const std::wstring& folder, const Manifest& manifest, const std::string& manifestText)
{
    Removal removal;
    auto stay = [&removal](const std::wstring& path, const std::wstring& reason) {
        removal.stays.push_back(path + L": " + reason);
        if (removal.firstReason.empty())
            removal.firstReason = path + L": " + reason;
    };
    const std::wstring manifestPath = joinPath(folder, kManifestName);
    const std::wstring withdrawn = joinPath(folder, kWithdrawnName);
    FileIdentity manifestIdentity;
    std::wstring reason;
    // A backup goes whole or not at all: a listed name that no longer opens the file the run
    // made keeps every file and the manifest, so that the folder is still a backup to check.
    for (const ListedFile& listed : manifest.files) {
        const std::wstring path = joinPath(folder, listed.name);
        if (!stillTheRunsFile(path, listed, &reason)) {
            stay(path, reason + L"; nothing of the backup was removed");
            return removal;
        }
    }
    // The turning point of the removal: up to here a return leaves the backup as it was. After it
    // a failure is noted with stay and the work goes on with what remains.
    if (!withdrawManifest(folder, manifestText, &manifestIdentity, &reason)) {
        stay(manifestPath, reason + L"; nothing of the backup was removed");
        return removal;
    }
    std::vector<std::wstring> subfolders;
    for (const ListedFile& listed : manifest.files) {
        const std::wstring path = joinPath(folder, listed.name);
        std::wstring reason;
        if (!removeListed(path, listed, &reason))
            stay(path, reason);
        // Takes every folder above the file, from the nearest up: "a\b\c.db" gives "a\b" and then
        // "a". The test at > 0 keeps at - 1 from wrapping around.
        for (size_t at = listed.name.find_last_of(L'\\'); at != std::wstring::npos && at > 0;
             at = listed.name.find_last_of(L'\\', at - 1))
            subfolders.push_back(listed.name.substr(0, at));
    }
    // The run's own subfolders, deepest first, once empty; a link of their name is left.
    std::sort(subfolders.begin(), subfolders.end(),
              [](const std::wstring& a, const std::wstring& b) { return a > b; });
    // Descending order puts "a\b" before "a", so a folder is emptied of its subfolders before its
    // own turn. It also brings equal names together, which std::unique needs to drop the repeats.
    subfolders.erase(std::unique(subfolders.begin(), subfolders.end()), subfolders.end());
    for (const std::wstring& sub : subfolders) {
        const std::wstring path = joinPath(folder, sub);
        const DWORD attributes = GetFileAttributesW(path.c_str());
        // RemoveDirectoryW refuses a directory that is not empty, so one with other files in it
        // stays. Its result is not looked at, since whatever stays keeps the folder itself from
        // going below.
        if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            RemoveDirectoryW(path.c_str());
    }
    // While a listed file stays, so does the withdrawn manifest: check then tells a removal
    // stopped halfway, not a run that never finished.
    if (!removal.stays.empty())
        stay(withdrawn, L"kept while files of the backup stay");
    else if (!removeWithdrawn(withdrawn, manifestIdentity, &reason))
        stay(withdrawn, reason);
    // removed speaks of the folder, not of the backup: when a file the run did not make lies in
    // it, the listed files and the manifest can be gone and removed is still false.
    removal.removed = RemoveDirectoryW(folder.c_str()) != FALSE;
    if (!removal.removed) {
        const std::wstring left = leftIn(folder);
        stay(folder, left.empty() ? L"cannot remove it (error " + std::to_wstring(GetLastError()) + L")"
                                  : L"not made by the backup: " + left);
    }
    return removal;
}
