/*
 * Makes, lists, checks, thins out and removes the dated folders that hold backups of a database. A
 * folder's name gives its time, and its manifest gives the database and the files the run made. A
 * BackupSet works from what scan read: decide, remove, lastBackupBytes and removeLeftovers use
 * that list, so scan has to run first. Removal compares opened handles with the manifest, renames
 * the manifest, deletes the files and then the folder, in that order. Checking reads the same
 * manifests but changes nothing, and sorts a folder into intact, damaged, unreadable or left over.
 */
#include "backupset.h"

#include <algorithm>
#include <map>

#include "sha256.h"
#include "text.h"

namespace {

// Tied to parseSequence, which takes at most two digits: a folder ending in "_100" would be made
// but not recognised as a dated one afterwards.
const int kMaxSequence = 99;
const wchar_t kFailedSuffix[] = L"-failed";

// Reads exactly `count` ASCII digits from `at` on, and fails if the text ends sooner. *value may
// hold a part of the number after a failure. Callers ask for at most four digits, so the int
// cannot overflow.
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

// "_2" to "_99" after the stamp; 1 for none.
bool parseSequence(const std::wstring& tail, int* sequence)
{
    *sequence = 1;
    // No tail is the first folder of that second, which datedName writes without a number.
    if (tail.empty())
        return true;
    // One spelling for each number: "_02" and "_0" fail on the leading zero here and "_1" on the
    // lower bound below, so two names cannot stand for the same key. "_10" has three characters
    // and reads as 10.
    if (tail.size() < 2 || tail.size() > 3 || tail[0] != L'_' || tail[1] == L'0')
        return false;
    return digits(tail, 1, tail.size() - 1, sequence) && *sequence >= 2;
}

// The form in which two spellings of a path are compared, not one to open: "C:/Data/Shop.db" and
// "c:\data\shop.db\" both become "c:\data\shop.db". Nothing is looked up on disk, so a relative
// path and a full one to the same file stay different.
std::wstring normalDatabase(const std::wstring& path)
{
    std::wstring text = lowerAscii(trimBlanks(path));
    // Lowers letters outside ASCII as well.
    CharLowerBuffW(&text[0], static_cast<DWORD>(text.size()));
    std::replace(text.begin(), text.end(), L'/', L'\\');
    // Stops at one character, so that a lone backslash is not reduced to nothing.
    while (text.size() > 1 && text.back() == L'\\')
        text.pop_back();
    return text;
}

// Trailing separators go first, so "D:\data\" gives "data" and not an empty name. A path of
// nothing but separators gives an empty string, which holdsDatabase takes as no database.
std::wstring baseName(std::wstring path)
{
    path = trimBlanks(path);
    while (!path.empty() && (path.back() == L'\\' || path.back() == L'/'))
        path.pop_back();
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// ---- Listing what a run made ----

bool listInto(const std::wstring& root, const std::wstring& below, std::vector<ListedFile>* files,
              std::wstring* problem)
{
    // `below` is the path under the root, empty at the top. Names are recorded relative to the
    // root whatever the depth, since the manifest's names are joined to the backup folder again
    // later.
    const std::wstring folder = below.empty() ? root : joinPath(root, below);
    std::vector<FolderEntry> entries;
    DWORD error = 0;
    if (!listFolder(folder, &entries, &error)) {
        *problem = L"cannot list " + folder + L" (" + errorNote(error) + L")";
        return false;
    }
    for (const FolderEntry& entry : entries) {
        const std::wstring relative = below.empty() ? entry.name : joinPath(below, entry.name);
        const std::wstring path = joinPath(root, relative);
        // The program's own lists are not part of the backup. The prefix test also covers names
        // that only start with the manifest's name, and both tests hold at the top alone: a file
        // of that name in a subfolder is listed like the others.
        if (below.empty() && (entry.name.rfind(kManifestName, 0) == 0 || entry.name == kFailedListName))
            continue;
        // One such entry fails the whole listing instead of being skipped, as a manifest without
        // it would pass for a full account of the folder.
        if (isLinkAttribute(entry.attributes) || !staysInFolder(relative)) {
            *problem = path + L" is a link or a name a manifest cannot hold";
            return false;
        }
        if (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (!listInto(root, relative, files, problem))
                return false;
            continue;
        }
        ListedFile file;
        file.name = relative;
        // Writing is not shared: a file that another program has open for writing fails to open
        // here, and none can start to write while it is hashed. The hash, size and identity
        // therefore describe one state of the file.
        FileHandle handle = openItself(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, &error);
        FileFacts facts;
        // A chain in which at most one step fails; a failed step leaves its code in `error`, which
        // the test below turns into the message. The link test comes before the hash, so a file
        // elsewhere is not read.
        if (handle.valid() && !factsOf(handle.get(), &facts))
            error = GetLastError();
        else if (handle.valid() &&
                 (isLinkAttribute(facts.attributes) || !reachesItself(handle.get(), root, relative))) {
            *problem = path + L" is a link to a file elsewhere";
            return false;
        } else if (handle.valid() && !sha256OfFile(handle.get(), &file.sha256, &file.size, &error))
            error = error ? error : GetLastError();
        if (!handle.valid() || error) {
            *problem = L"cannot read " + path + L" (" + errorNote(error) + L")";
            return false;
        }
        // The identity and write time are what notTheRunsFile later compares, to tell this very
        // file from a copy with the same bytes.
        file.identity = facts.identity;
        file.lastWrite = facts.lastWrite;
        files->push_back(file);
    }
    return true;
}

// ---- Removing what a run made ----

const wchar_t kNotTheRunsFile[] =
    L"not the file the backup made (a copy or a restore of it, a link, or a file put in its place)";

// Empty when the handle, opened from `name` in `folder`, is the very file the run listed.
std::wstring notTheRunsFile(HANDLE file, const std::wstring& folder, const ListedFile& listed, FileFacts* facts)
{
    // `facts` is filled for the caller as a by-product of the comparison.
    if (!factsOf(file, facts))
        return L"cannot tell which file it is (" + errorNote(GetLastError()) + L")";
    // The identity catches a copy or a replacement, the size and write time an edit of the same
    // file. A listed write time of zero means none was recorded, and then it is not compared.
    if ((facts->attributes & FILE_ATTRIBUTE_DIRECTORY) || isLinkAttribute(facts->attributes) ||
        !reachesItself(file, folder, listed.name) || !(facts->identity == listed.identity) ||
        facts->size != listed.size || (listed.lastWrite && facts->lastWrite != listed.lastWrite))
        return kNotTheRunsFile;
    return std::wstring();
}

// Opens a listed name itself: invalid with *gone when nothing is there any more, else *reason.
FileHandle openListed(const std::wstring& folder, const ListedFile& listed, DWORD access, bool* gone,
                      std::wstring* reason)
{
    // Three outcomes: a valid handle, *gone for a file already deleted, which a repeated removal
    // must accept, or *reason for one that is there but cannot be opened.
    DWORD error = 0;
    FileHandle file = openItself(joinPath(folder, listed.name), access, kShareAll, &error);
    *gone = !file.valid() && isGoneError(error);
    if (!file.valid() && !*gone)
        *reason = L"cannot open it (" + errorNote(error) + L")";
    return file;
}


// Deletes through the handle that was compared, so that nothing can be swapped in between.
bool deleteOpened(HANDLE file, DWORD attributes, DWORD* error)
{
    // Windows refuses to delete a read-only file, so the attribute goes first; the handle needs
    // FILE_WRITE_ATTRIBUTES for that.
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        FILE_BASIC_INFO basic = {};
        // Zero attributes would mean "leave them as they are". A file with nothing but the
        // read-only bit would come to 0 once it is cleared, so the normal bit is added. The times
        // left at zero in `basic` are likewise not changed.
        basic.FileAttributes = (attributes & ~FILE_ATTRIBUTE_READONLY) | FILE_ATTRIBUTE_NORMAL;
        SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic);
    }
    // Only marks the file: its name goes when the last handle to it closes. Callers must close
    // theirs before they try to remove the folder around it.
    FILE_DISPOSITION_INFO disposition = { TRUE };
    if (SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition))
        return true;
    *error = GetLastError();
    return false;
}


// Before anything of a backup goes, its manifest is renamed out of the way, so that a removal
// stopped halfway leaves a folder that never counts as a backup. Only a manifest that still
// reads as the one the folder was judged by, and is itself there, is taken.
bool withdrawManifest(const std::wstring& folder, const std::wstring& from, const std::wstring& to,
                      const std::string& expected, FileHandle* kept, std::wstring* reason)
{
    DWORD error = 0;
    // The rename below opens the same file a second time by its name, so this handle has to share
    // it.
    FileHandle file =
        openItself(joinPath(folder, from), GENERIC_READ | DELETE | FILE_WRITE_ATTRIBUTES, kShareAll, &error);
    if (!file.valid()) {
        *reason = L"cannot open it (" + errorNote(error) + L")";
        return false;
    }
    std::string text;
    FileFacts facts;
    // The text is compared byte for byte with what the caller judged, so a manifest rewritten
    // since then stops the removal before any file is touched. One over 64 MiB is not taken
    // either.
    if (!factsOf(file.get(), &facts, false) || isLinkAttribute(facts.attributes) ||
        !reachesItself(file.get(), folder, from) || !readAll(file.get(), &text, 64 * 1024 * 1024, &error) ||
        text != expected) {
        *reason = L"not the manifest the folder was judged by";
        return false;
    }
    // The names are equal when the list is already out of the way, as with a failed run's list or
    // a manifest withdrawn earlier. The file is then only compared and held.
    if (from != to &&
        !MoveFileExW(joinPath(folder, from).c_str(), joinPath(folder, to).c_str(), MOVEFILE_REPLACE_EXISTING)) {
        *reason = L"cannot rename it (" + errorNote(GetLastError()) + L")";
        return false;
    }
    *kept = std::move(file);  // held until the end, so that nothing takes its place meanwhile
    return true;
}

// What is left in a folder besides `except`, for the warning: up to a few names.
std::wstring leftIn(const std::wstring& folder, const std::wstring& except)
{
    std::vector<FolderEntry> entries;
    DWORD error = 0;
    // A listing that broke off partway still gives the names it got. With none at all the answer
    // is an error note, not an empty string: removeListedFolder takes empty as "nothing left" and
    // would go on to delete the list.
    if (!listFolder(folder, &entries, &error) && entries.empty())
        return L"(cannot list it: " + errorNote(error) + L")";
    std::wstring names;
    int count = 0;
    // Counting goes on after the fifth name, so seven entries give five names and "and 2 more".
    // Case is ignored, as Windows does for file names.
    for (const FolderEntry& entry : entries)
        if (lstrcmpiW(entry.name.c_str(), except.c_str()) != 0 && ++count <= 5)
            names += (names.empty() ? L"" : L", ") + entry.name;
    return count > 5 ? names + L" and " + std::to_wstring(count - 5) + L" more" : names;
}

// The listed files of a folder (a withdrawn manifest's, or a failed run's list), then the
// list itself and the folder once nothing else is in it.
Removal removeListedFolder(const std::wstring& folder, const Manifest& manifest, const std::wstring& listName,
                           const std::wstring& withdrawnName, const std::string& text)
{
    // Outcomes are gathered here: `stays` for what was not removed, `firstReason` for a one-line
    // warning, and `removed` only if the folder itself went.
    Removal removal;
    auto stay = [&removal](const std::wstring& path, const std::wstring& reason) {
        removal.stays.push_back(path + L": " + reason);
        if (removal.firstReason.empty())
            removal.firstReason = path + L": " + reason;
    };
    std::wstring reason;
    // A backup goes whole or not at all: each listed name is opened for its deletion and
    // compared first, and one that no longer opens the file the run made, or that another
    // program holds, keeps every file and the manifest: the folder is still a backup to check.
    std::vector<FileHandle> opened(manifest.files.size());
    // The handles stay open in `opened` until the second loop deletes through them, at the same
    // index as in the manifest.
    for (size_t i = 0; i < manifest.files.size(); ++i) {
        const ListedFile& listed = manifest.files[i];
        bool gone = false;
        opened[i] = openListed(folder, listed, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, &gone, &reason);
        FileFacts facts;
        if (opened[i].valid())
            reason = notTheRunsFile(opened[i].get(), folder, listed, &facts);
        // `reason` is shared by all rounds, and openListed leaves it alone for a file that is
        // gone. Without the first half of this test such a file would be reported with the reason
        // of the one before it.
        if ((opened[i].valid() || !gone) && !reason.empty())
            stay(joinPath(folder, listed.name), reason);
    }
    // Up to here nothing has changed on disk, so returning just closes the handles.
    if (!removal.stays.empty()) {
        removal.firstReason += L"; nothing of the backup was removed";
        return removal;
    }
    FileHandle withdrawnFile;
    // From this rename on the folder no longer counts as a backup, even if a deletion below fails.
    // It has to come after the comparisons and before the first deletion.
    if (!withdrawManifest(folder, listName, withdrawnName, text, &withdrawnFile, &reason)) {
        stay(joinPath(folder, listName), reason + L"; nothing of the backup was removed");
        return removal;
    }
    std::vector<std::wstring> subfolders;
    for (size_t i = 0; i < manifest.files.size(); ++i) {
        const ListedFile& listed = manifest.files[i];
        DWORD error = 0;
        if (opened[i].valid()) {
            FileFacts facts;
            if (!factsOf(opened[i].get(), &facts, false) || !deleteOpened(opened[i].get(), facts.attributes, &error))
                stay(joinPath(folder, listed.name), L"cannot delete it (" + errorNote(error) + L")");
            // Completes the deletion: while the handle is open the name stays in its folder, and
            // the subfolder could not be removed as empty.
            opened[i].close();
        }
        // Collects each folder above the file: "a\b\c.txt" adds "a\b" and then "a". This is done
        // for files already gone too, so that a repeated removal still clears the folders they
        // were in.
        for (size_t at = listed.name.find_last_of(L'\\'); at != std::wstring::npos && at > 0;
             at = listed.name.find_last_of(L'\\', at - 1))
            subfolders.push_back(listed.name.substr(0, at));
    }
    // The run's own subfolders, deepest first, once empty; a link of their name is left.
    std::sort(subfolders.begin(), subfolders.end(),
              [](const std::wstring& a, const std::wstring& b) { return a > b; });
    // Descending order puts "a\b" before "a", because a longer name sorts after its own prefix,
    // and puts equal names side by side, which unique relies on.
    subfolders.erase(std::unique(subfolders.begin(), subfolders.end()), subfolders.end());
    for (const std::wstring& sub : subfolders) {
        const std::wstring path = joinPath(folder, sub);
        DWORD error = 0;
        FileHandle directory = openItself(path, FILE_READ_ATTRIBUTES, kShareAll, &error);
        FileFacts facts;
        const bool itself = directory.valid() && factsOf(directory.get(), &facts, false) &&
                            !isLinkAttribute(facts.attributes) && reachesItself(directory.get(), folder, sub);
        // Closed before the removal, as an open handle would keep the directory's name in its
        // parent and the parent would then not be empty.
        directory.close();
        // The result is not needed: RemoveDirectoryW refuses a directory that still holds
        // something, and leftIn finds what remains.
        if (itself)
            RemoveDirectoryW(path.c_str());
    }
    // While anything else is in the folder, the withdrawn list stays: check then tells a
    // removal stopped halfway, with what is left, not a run that never finished.
    const std::wstring withdrawn = joinPath(folder, withdrawnName);
    const std::wstring left = leftIn(folder, withdrawnName);
    // Asked before `left`, because files that could not be deleted also show up there and would be
    // reported as not made by the backup.
    if (!removal.stays.empty()) {
        stay(withdrawn, L"kept while files of the backup stay");
        return removal;
    }
    if (!left.empty()) {
        stay(folder, L"not made by the backup: " + left);
        return removal;
    }
    // Deleted by its new name: a handle opened before the rename would delete by the old one
    // under Wine. It is still the file withdrawn: held open, it could not be replaced.
    DWORD error = 0;
    FileHandle renamed = openItself(withdrawn, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll, &error);
    FileFacts facts;
    const bool itself = renamed.valid() && factsOf(renamed.get(), &facts, false) && facts.size == text.size() &&
                        !isLinkAttribute(facts.attributes) && reachesItself(renamed.get(), folder, withdrawnName);
    // Both handles to the list must be closed before the folder is removed: this one here,
    // `renamed` after its deletion. Either one left open would keep the name in the folder, and
    // RemoveDirectoryW would fail on it.
    withdrawnFile.close();
    if (!itself || !deleteOpened(renamed.get(), facts.attributes, &error))
        stay(withdrawn, itself ? L"cannot delete it (" + errorNote(error) + L")" : L"not the manifest withdrawn");
    renamed.close();
    removal.removed = RemoveDirectoryW(folder.c_str()) != FALSE;
    // If the list could not be deleted, that is already the reason given, and the folder's failure
    // only follows from it.
    if (!removal.removed && removal.stays.empty())
        stay(folder, L"cannot remove it (" + errorNote(GetLastError()) + L")");
    return removal;
}

// ---- Checking ----

// One listed file against what is there: empty when intact, else what is wrong; *unreadable
// when it could not be read.
std::wstring checkListed(const std::wstring& folder, const ListedFile& listed, bool fullCheck, bool* unreadable)
{
    DWORD error = 0;
    FileHandle file = openItself(joinPath(folder, listed.name), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                 &error);
    // A missing file counts as damage and leaves *unreadable false. A file that is there but
    // cannot be read may be intact, so checkFolder keeps the two apart.
    if (!file.valid() && isGoneError(error))
        return listed.name + L" missing";
    FileFacts facts;
    if (file.valid() && !factsOf(file.get(), &facts, false))
        error = GetLastError();
    if (!file.valid() || error) {
        *unreadable = true;
        return listed.name + L": cannot read (" + errorNote(error) + L")";
    }
    if ((facts.attributes & FILE_ATTRIBUTE_DIRECTORY) || isLinkAttribute(facts.attributes) ||
        !reachesItself(file.get(), folder, listed.name))
        return listed.name + L" is a link or a folder, not the copy listed";
    // Compared before hashing: a truncated copy is found without reading it, and the message can
    // give both sizes.
    if (facts.size != listed.size)
        return listed.name + L" is " + std::to_wstring(facts.size) + L" bytes, listed " +
               std::to_wstring(listed.size);
    // The quick check ends here, so a change that keeps the size is found by the full check only.
    if (!fullCheck)
        return std::wstring();
    std::string digest;
    unsigned long long size = 0;
    if (!sha256OfFile(file.get(), &digest, &size, &error)) {
        *unreadable = true;
        return listed.name + L": cannot read (" + errorNote(error ? error : GetLastError()) + L")";
    }
    return digest == listed.sha256 ? std::wstring() : listed.name + L" changed (its SHA-256 differs)";
}

// The names in a folder that its list does not hold, besides qantrel's own files.
std::wstring unlistedIn(const std::wstring& folder, const std::wstring& below, const Manifest& manifest)
{
    std::vector<FolderEntry> entries;
    DWORD error = 0;
    listFolder(below.empty() ? folder : joinPath(folder, below), &entries, &error);
    std::wstring names;
    for (const FolderEntry& entry : entries) {
        const std::wstring relative = below.empty() ? entry.name : joinPath(below, entry.name);
        if (below.empty() && (entry.name.rfind(kManifestName, 0) == 0 || entry.name == kFailedListName))
            continue;
        // A real subfolder is searched and only the files in it are named, so an empty one goes
        // unmentioned. A link is not followed but reported by its own name.
        if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) && !isLinkAttribute(entry.attributes)) {
            const std::wstring inside = unlistedIn(folder, relative, manifest);
            names += inside.empty() ? L"" : (names.empty() ? L"" : L", ") + inside;
            continue;
        }
        // Names are compared without regard to case, so a file whose name changed only in case is
        // not called unlisted.
        const bool listed = std::any_of(manifest.files.begin(), manifest.files.end(), [&](const ListedFile& f) {
            return lstrcmpiW(f.name.c_str(), relative.c_str()) == 0;
        });
        if (!listed)
            names += (names.empty() ? L"" : L", ") + relative;
    }
    return names;
}

// Judges by the manifest alone, not the disk. The copy must be at the top of the folder, as a name
// such as "sub\shop.db" does not equal the bare "shop.db", and its listed size must not be zero. A
// manifest that names no database gives false.
bool holdsDatabase(const Manifest& manifest)
{
    const std::wstring file = baseName(manifest.database);
    return !file.empty() && std::any_of(manifest.files.begin(), manifest.files.end(), [&](const ListedFile& f) {
        return f.size > 0 && lstrcmpiW(f.name.c_str(), file.c_str()) == 0;
    });
}


// A failed run's folder, or one whose removal stopped halfway: what is in it, by name.
FolderCheck checkLeftover(const std::wstring& folder, bool failed)
{
    FolderCheck check;
    check.state = failed ? BackupState::failed : BackupState::leftover;
    Manifest list;
    const wchar_t* listName = failed ? kFailedListName : kWithdrawnName;
    // If the list cannot be read, the database stays empty, and checkBackupSet puts such rows
    // after all the named ones.
    if (readManifest(folder, &list, nullptr, listName) == ManifestRead::whole) {
        check.database = list.database;
        check.bytes = listedBytes(list);
    }
    const std::wstring left = leftIn(folder, listName);
    if (failed)
        check.detail = L"the run failed; " +
                       (left.empty() ? std::wstring(L"it holds nothing") : L"it holds: " + left);
    else
        check.detail = L"its removal by --keep stopped halfway; left over: " + (left.empty() ? L"nothing" : left);
    return check;
}

}  // namespace

// Zero-padded fields give the 17 characters parseDatedName expects: 5 March 2024, 14:07:09 becomes
// "2024-03-05_140709", and a second folder in that second "2024-03-05_140709_2".
std::wstring datedName(const SYSTEMTIME& time, int sequence)
{
    wchar_t name[32];
    wsprintfW(name, L"%04u-%02u-%02u_%02u%02u%02u", time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute,
              time.wSecond);
    return sequence > 1 ? name + (L"_" + std::to_wstring(sequence)) : name;
}

// The stamps have a fixed width, so their text order is their time order. The sequence is compared
// as a number: as text, "_10" would come before "_9".
bool DatedKey::operator<(const DatedKey& other) const
{
    return stamp != other.stamp ? stamp < other.stamp : sequence < other.sequence;
}

// Accepts only what datedName can write, with a real date. `key` and `time` may be null, and are
// written only when the whole name is good.
bool parseDatedName(const std::wstring& name, DatedKey* key, BackupTime* time)
{
    BackupTime t;
    // The length test must come first: it makes the fixed positions and substr(17) valid.
    if (name.size() < 17 || name[4] != L'-' || name[7] != L'-' || name[10] != L'_' ||
        !digits(name, 0, 4, &t.year) || !digits(name, 5, 2, &t.month) || !digits(name, 8, 2, &t.day) ||
        !digits(name, 11, 2, &t.hour) || !digits(name, 13, 2, &t.minute) || !digits(name, 15, 2, &t.second) ||
        !parseSequence(name.substr(17), &t.sequence))
        return false;
    // The month is checked before daysInMonth is asked about it. Windows file times begin in 1601,
    // hence the lowest year.
    if (t.year < 1601 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > daysInMonth(t.year, t.month) ||
        t.hour > 23 || t.minute > 59 || t.second > 59)
        return false;
    if (key)
        *key = { name.substr(0, 17), t.sequence };
    if (time)
        *time = t;
    return true;
}

std::wstring makeDatedFolder(const std::wstring& directory, const SYSTEMTIME& now, DWORD* error)
{
    // The directory itself is not created here: if it is missing, or is a file, the call fails
    // with an error that says which.
    const DWORD attributes = GetFileAttributesW(directory.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        *error = attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_DIRECTORY;
        return std::wstring();
    }
    // Creating the folder is the test: a name another run took first is never shared.
    for (int sequence = 1; sequence <= kMaxSequence; ++sequence) {
        const std::wstring path = joinPath(directory, datedName(now, sequence));
        if (CreateDirectoryW(path.c_str(), nullptr))
            return path;
        *error = GetLastError();
        // Only a name already taken is worth another try. When all the numbers are used up, the
        // result is empty and *error stays ERROR_ALREADY_EXISTS.
        if (*error != ERROR_ALREADY_EXISTS)
            return std::wstring();
    }
    return std::wstring();
}

std::vector<std::wstring> datedFolders(const std::wstring& directory, const wchar_t* suffix)
{
    std::vector<std::wstring> names;
    std::vector<FolderEntry> entries;
    DWORD error = 0;
    listFolder(directory, &entries, &error);
    const std::wstring tail = suffix;
    for (const FolderEntry& entry : entries) {
        const std::wstring& name = entry.name;
        // With an empty suffix the comparison matches any name, and parseDatedName then turns down
        // "2024-03-05_140709-failed" because of its tail. Finished and failed folders thus do not
        // mix in one result.
        if (!(entry.attributes & FILE_ATTRIBUTE_DIRECTORY) || isLinkAttribute(entry.attributes) ||
            name.size() <= tail.size() || name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
            continue;
        if (!parseDatedName(name.substr(0, name.size() - tail.size())))
            continue;
        // Under Wine a Unix link to a folder shows no reparse point: its final path tells.
        FileHandle folder = openItself(joinPath(directory, name), FILE_READ_ATTRIBUTES, kShareAll, &error);
        // A folder that cannot be opened stays in the list; only one shown to lead elsewhere is
        // dropped.
        if (folder.valid() && !reachesItself(folder.get(), directory, name))
            continue;
        names.push_back(name);
    }
    return names;
}

// Two empty or blank paths are not the same database. Otherwise manifests that name none would all
// count as backups of one.
bool sameDatabase(const std::wstring& a, const std::wstring& b)
{
    return !trimBlanks(a).empty() && normalDatabase(a) == normalDatabase(b);
}

bool listFiles(const std::wstring& folder, std::vector<ListedFile>* files, std::wstring* problem)
{
    files->clear();
    const bool ok = listInto(folder, L"", files, problem);
    // A fixed order, whatever order the file system lists names in. On failure the list holds only
    // what was read before the problem.
    std::sort(files->begin(), files->end(),
              [](const ListedFile& a, const ListedFile& b) { return a.name < b.name; });
    return ok;
}

const wchar_t* stateName(BackupState state)
{
    switch (state) {
    case BackupState::complete: return L"complete";
    case BackupState::verified: return L"verified";
    case BackupState::incomplete: return L"incomplete";
    case BackupState::damaged: return L"damaged";
    case BackupState::unreadable: return L"unreadable";
    case BackupState::failed: return L"failed";
    case BackupState::leftover: return L"left over";
    }
    return L"";
}

FolderCheck checkFolder(const std::wstring& folder, bool fullCheck)
{
    FolderCheck check;
    Manifest manifest;
    std::wstring why;
    switch (readManifest(folder, &manifest, nullptr, kManifestName, &why)) {
    case ManifestRead::missing:
        // A missing manifest has two meanings: with a withdrawn one beside it, a removal began
        // here, else no run finished. The state in the second case is the one FolderCheck starts
        // with.
        if (GetFileAttributesW(joinPath(folder, kWithdrawnName).c_str()) != INVALID_FILE_ATTRIBUTES)
            return checkLeftover(folder, false);
        check.detail = L"no manifest: the run failed, was stopped, or is still running";
        return check;
    case ManifestRead::partial: check.detail = L"the manifest is partial or unreadable"; return check;
    case ManifestRead::unsafe:
        check.state = BackupState::damaged;
        check.detail = why.empty() ? L"its manifest is a link or names files outside its folder"
                                   : L"its manifest " + why;
        return check;
    case ManifestRead::whole: break;
    }
    check.database = manifest.database;
    check.bytes = listedBytes(manifest);
    // Kept apart because damage outranks unreadable: one changed file makes the backup damaged,
    // whatever else could not be read.
    std::wstring damage, unread;
    for (const ListedFile& listed : manifest.files) {
        bool unreadable = false;
        const std::wstring what = checkListed(folder, listed, fullCheck, &unreadable);
        std::wstring& into = unreadable ? unread : damage;
        if (!what.empty())
            into += (into.empty() ? L"" : L"; ") + what;
    }
    // Looked at only if no file is damaged, since a missing database file has been reported by its
    // name already.
    if (damage.empty() && !holdsDatabase(manifest))
        damage = L"no copy of " + baseName(manifest.database) + L" (or an empty one): not a backup of it";
    const std::wstring unlisted = unlistedIn(folder, L"", manifest);
    // Unlisted files are mentioned but do not change the state: the backup is whole without them.
    const std::wstring more = unlisted.empty() ? L"" : L"; not listed: " + unlisted;
    if (!damage.empty()) {
        check.state = BackupState::damaged;
        check.detail = damage + (unread.empty() ? L"" : L"; " + unread) + more;
    } else if (!unread.empty()) {
        check.state = BackupState::unreadable;
        check.detail = unread + more;
    } else {
        check.state = manifest.verified ? BackupState::verified : BackupState::complete;
        check.detail = std::to_wstring(manifest.files.size()) + L" files" + more;
    }
    return check;
}

// `manifestText` must be the exact text `manifest` was read from, as withdrawManifest compares it
// with the file before anything goes.
Removal removeBackup(const std::wstring& folder, const Manifest& manifest, const std::string& manifestText)
{
    return removeListedFolder(folder, manifest, kManifestName, kWithdrawnName, manifestText);
}

// ---- The set ----

BackupSet::BackupSet(const std::wstring& outDir, const std::wstring& database)
    : outDir_(outDir), database_(database)
{
}

std::wstring BackupSet::path(const std::wstring& name) const { return joinPath(outDir_, name); }

// Fills folders_ anew from the disk. A directory without backups is a success with an empty list;
// false means that the directory itself is missing or not a directory.
bool BackupSet::scan(DWORD* error)
{
    folders_.clear();
    others_ = 0;
    const DWORD attributes = GetFileAttributesW(outDir_.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        *error = attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_DIRECTORY;
        return false;
    }
    for (const std::wstring& name : datedFolders(outDir_)) {
        SetFolder folder;
        folder.name = name;
        parseDatedName(name, &folder.key, &folder.time);
        folder.read = readManifest(path(name), &folder.manifest, &folder.text);
        const bool finished = folder.read == ManifestRead::whole;
        folder.holdsDatabase = finished && holdsDatabase(folder.manifest);
        folder.ours = finished && sameDatabase(folder.manifest.database, database_);
        // Counts finished backups of other databases only. A folder without a whole manifest is
        // neither ours nor another's here; leftoverCount takes those.
        if (finished && !folder.ours)
            ++others_;
        folders_.push_back(folder);
    }
    // Oldest first: decide hands the times on in this order, and lastBackupBytes walks it
    // backwards to find the newest.
    std::sort(folders_.begin(), folders_.end(),
              [](const SetFolder& a, const SetFolder& b) { return a.key < b.key; });
    return true;
}

std::vector<KeepLine> BackupSet::decide(const KeepRules& rules, const std::wstring& made, bool fullCheck,
                                        const BackupTime& now)
{
    // Pointers into folders_, good only as long as scan does not run again. `lines` and `checked`
    // use the same indexes.
    std::vector<const SetFolder*> ours;
    for (const SetFolder& folder : folders_)
        if (folder.ours)
            ours.push_back(&folder);
    std::vector<KeepLine> lines(ours.size());
    // Each folder is checked at most once over all the rounds, as a full check reads all its
    // files.
    std::vector<bool> checked(ours.size(), false);
    for (size_t i = 0; i < ours.size(); ++i) {
        lines[i].name = ours[i]->name;
        if (!ours[i]->holdsDatabase)
            lines[i].notIntact = L"no copy of " + baseName(ours[i]->manifest.database) + L" (or an empty one)";
    }
    // Decide among the intact; a kept one found not intact leaves the count, and the rules run again.
    for (;;) {
        // Another round comes only after one more folder has left the count, so the loop ends. Say
        // the rules keep the two newest of A, B and C: C and B are chosen, B turns out damaged,
        // and the next round keeps C and A. Without it, one good backup would remain.
        std::vector<size_t> counted;
        std::vector<BackupTime> times;
        std::vector<bool> pinned;
        for (size_t i = 0; i < ours.size(); ++i)
            if (lines[i].notIntact.empty()) {
                // Maps a decision back to its line: decision k belongs to ours[counted[k]].
                counted.push_back(i);
                times.push_back(ours[i]->time);
                pinned.push_back(ours[i]->name == made);
            }
        const std::vector<KeepDecision> decisions = decideKeeping(times, pinned, rules, now);
        bool again = false;
        for (size_t k = 0; k < counted.size() && !again; ++k) {
            const size_t i = counted[k];
            lines[i].keep = decisions[k].keep;
            lines[i].why = decisions[k].why;
            // Folders about to go need no check, and the one named by `made` is taken as intact
            // without one.
            if (!lines[i].keep || checked[i] || ours[i]->name == made)
                continue;
            checked[i] = true;
            const FolderCheck check = checkFolder(path(ours[i]->name), fullCheck);
            if (check.state != BackupState::complete && check.state != BackupState::verified) {
                lines[i].notIntact = std::wstring(stateName(check.state)) + L": " + check.detail;
                again = true;
            }
        }
        if (!again)
            break;
    }
    // A backup that is not intact is kept and does not count towards the rules, so removing it is
    // left to the user. An earlier round may have set `keep` and `why` for it, and both are
    // overwritten here.
    for (KeepLine& line : lines)
        if (!line.notIntact.empty()) {
            line.keep = true;
            line.why.clear();
        }
    return lines;
}

Removal BackupSet::remove(const std::wstring& name)
{
    Removal removal;
    const auto found = std::find_if(folders_.begin(), folders_.end(),
                                    [&](const SetFolder& f) { return f.name == name; });
    Manifest manifest;
    std::string text;
    // Reads the manifest again, since time may have passed since scan. A name that scan did not
    // find, or a text that differs from the one judged, leaves the folder untouched.
    if (found == folders_.end() || readManifest(path(name), &manifest, &text) != ManifestRead::whole ||
        text != found->text) {
        removal.firstReason = path(name) + L": changed since it was judged; left as it is";
        removal.stays.push_back(removal.firstReason);
        return removal;
    }
    return removeBackup(path(name), manifest, text);
}

unsigned BackupSet::leftoverCount() const
{
    unsigned count = 0;
    // Dated folders without a whole manifest count whatever their database, as it cannot be read
    // from them.
    for (const SetFolder& folder : folders_)
        count += folder.read != ManifestRead::whole;
    for (const std::wstring& name : datedFolders(outDir_, kFailedSuffix)) {
        Manifest list;
        const bool listed = readManifest(path(name), &list, nullptr, kFailedListName) == ManifestRead::whole;
        // A failed run is left out only when its list clearly names another database; one without
        // a readable list or a database might be ours.
        count += !listed || list.database.empty() || sameDatabase(list.database, database_);
    }
    return count;
}

unsigned long long BackupSet::lastBackupBytes() const
{
    // From the newest back, passing over backups that list no copy of the database, whose size
    // would say little about the next one.
    for (auto it = folders_.rbegin(); it != folders_.rend(); ++it)
        if (it->ours && it->holdsDatabase)
            return listedBytes(it->manifest);
    return 0;
}

std::vector<std::wstring> BackupSet::removeLeftovers(int days, const BackupTime& now,
                                                     std::vector<std::wstring>* warnings)
{
    std::vector<std::wstring> removed;
    // A leftover is older than `days` when its folder's day is at least that many days before today.
    auto dayNumber = [](const BackupTime& t) {
        // Numbers the days from 1 January 1601 as day 1, and parseDatedName admits no earlier
        // year. 28 February 2024 is day 59 of its year and 1 March day 61, so they are 2 days
        // apart. Hours are ignored: a folder from 23:59 yesterday is one day old.
        long long days = 0;
        for (int y = 1601; y < t.year; ++y)
            days += (y % 4 == 0 && y % 100 != 0) || y % 400 == 0 ? 366 : 365;
        for (int m = 1; m < t.month; ++m)
            days += daysInMonth(t.year, m);
        return days + t.day;
    };
    auto old = [&](const std::wstring& name) {
        BackupTime time;
        // For a name without the suffix find gives npos, and substr then takes the whole name.
        return parseDatedName(name.substr(0, name.find(L"-failed")), nullptr, &time) &&
               dayNumber(now) - dayNumber(time) >= days;
    };
    auto take = [&](const std::wstring& name, const wchar_t* listName, const wchar_t* withdrawnName) {
        Manifest list;
        std::string text;
        // Without a readable list that names this database nothing is removed and no warning
        // given. This also spares a run still going on, which has no manifest yet and no withdrawn
        // one either.
        if (readManifest(path(name), &list, &text, listName) != ManifestRead::whole ||
            !sameDatabase(list.database, database_))
            return;
        const Removal removal = removeListedFolder(path(name), list, listName, withdrawnName, text);
        if (removal.removed)
            removed.push_back(path(name));
        else
            warnings->push_back(L"cannot remove the leftover " + path(name) + L": " + removal.firstReason);
    };
    // Both loops pass the same name twice, so the list is not renamed. It is the last file to go,
    // and a removal that stops again can be taken up by a later call.
    for (const std::wstring& name : datedFolders(outDir_, kFailedSuffix))
        if (old(name))
            take(name, kFailedListName, kFailedListName);
    // Only folders where scan found no manifest at all: a partial or unsafe one is left for the
    // user to look at.
    for (const SetFolder& folder : folders_)
        if (folder.read == ManifestRead::missing && old(folder.name))
            take(folder.name, kWithdrawnName, kWithdrawnName);
    return removed;
}

// Takes finished backups of any database, without checking their files, in the order the directory
// lists them.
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


std::vector<CheckRow> checkBackupSet(const std::wstring& outDir)
{
    std::vector<std::pair<DatedKey, CheckRow>> found;
    for (const wchar_t* suffix : { L"", kFailedSuffix }) {
        for (const std::wstring& name : datedFolders(outDir, suffix)) {
            DatedKey key;
            // The suffix is cut off so that a failed run gets a key too and sorts by time among
            // the others.
            parseDatedName(name.substr(0, name.size() - wcslen(suffix)), &key);
            const std::wstring folder = joinPath(outDir, name);
            // Finished folders get the full check, which hashes the listed files and can take long
            // on large backups.
            found.push_back({ key, { name, *suffix ? checkLeftover(folder, true) : checkFolder(folder, true) } });
        }
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Grouped by database, in the order each first appears; folders that name none come last.
    std::vector<std::wstring> order;
    // The rows are in time order by now, so the database with the oldest folder comes first, and
    // spellings that sameDatabase equates share one group.
    for (const auto& f : found)
        if (!f.second.check.database.empty() &&
            std::none_of(order.begin(), order.end(),
                         [&](const std::wstring& d) { return sameDatabase(d, f.second.check.database); }))
            order.push_back(f.second.check.database);
    // The empty name is the mark for the last group, and the loop below tests for it, as
    // sameDatabase is false for empty names.
    order.push_back(L"");
    std::vector<CheckRow> rows;
    for (const std::wstring& database : order)
        for (const auto& f : found)
            if (database.empty() ? f.second.check.database.empty()
                                 : sameDatabase(database, f.second.check.database))
                rows.push_back(f.second);
    return rows;
}
