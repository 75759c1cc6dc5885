/*
 * Finds the backup to use and puts its files back at their target, undoing its own changes when a
 * step fails. recoverBackup runs an Engine: the plan and the checks only read; then folders are
 * made, old files moved aside, each file copied under a temporary name and read back, and last all
 * are renamed into place. A failure or stop once writing has begun goes through rollBack.
 * RecoveryStop lets another thread ask for a stop and wait until the engine has settled.
 * removeRecovered later deletes what an outcome lists, where it is still the same file.
 */
#include "recovery.h"

#include <algorithm>
#include <cstdlib>

#include "backupset.h"
#include "sha256.h"
#include "files.h"
#include "text.h"

namespace {

// The mark, the process id and the end are added to a target's name, as in
// X.DB.qantrel-recover-1234.tmp; isRecoveryTemporary knows a leftover by the mark and the end, so
// a change here hides older leftovers.
const wchar_t kTemporaryMark[] = L".qantrel-recover-";
const wchar_t kTemporaryEnd[] = L".tmp";
const wchar_t kAsidePrefix[] = L"qantrel-aside-";
// 1 MiB a read. A stop is looked for after each chunk, so this bounds what is still copied once
// one is asked for.
const DWORD kChunk = 1u << 20;
const DWORD kStepWaitMs = 20000;  // QANTREL_TEST_RECOVER_WAIT_AT: long enough for a test to act

// A handle closed on every path.
struct Handle {
    HANDLE h = INVALID_HANDLE_VALUE;
    explicit Handle(HANDLE handle) : h(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { close(); }
    // CreateFileW reports failure as INVALID_HANDLE_VALUE, not as null.
    bool ok() const { return h != INVALID_HANDLE_VALUE; }
    void close()
    {
        if (ok())
            CloseHandle(h);
        // Marked invalid so that the destructor does not close the handle a second time after an
        // explicit close.
        h = INVALID_HANDLE_VALUE;
    }
};

// One spelling of a path, for comparing only: D:/data/ becomes D:\data. A drive root keeps its
// separator, because C: alone means the current folder on that drive. Letter case is left to
// samePath, and relative parts are not resolved.
std::wstring pathKey(std::wstring path)
{
    std::replace(path.begin(), path.end(), L'/', L'\\');
    while (path.size() > 1 && path.back() == L'\\' && !(path.size() == 3 && path[1] == L':'))
        path.pop_back();
    return path;
}

// A text without a separator is all name; a path that ends in one gives an empty name, which
// recoveryTargets refuses for the database.
std::wstring fileNameOf(const std::wstring& path)
{
    const size_t at = path.find_last_of(L"\\/");
    return at == std::wstring::npos ? path : path.substr(at + 1);
}

std::wstring folderOf(const std::wstring& path)
{
    const size_t at = path.find_last_of(L"\\/");
    if (at == std::wstring::npos)
        return std::wstring();
    return at == 2 && path[1] == L':' ? path.substr(0, 3) : path.substr(0, at);
}

// A folder given relative to the working folder, as the system resolves it.
std::wstring fullPath(const std::wstring& path)
{
    if (path.empty())
        return path;
    std::wstring full(MAX_PATH, L'\0');
    DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
    // When the buffer is too small the call returns the size it needs, the ending null included;
    // when the path fits, the length without the null. Only a result below the buffer's size is
    // therefore a finished path.
    if (length >= full.size()) {
        full.resize(length + 1);
        length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
    }
    // If the system cannot resolve the path, it comes back as it was given.
    return length && length < full.size() ? full.substr(0, length) : path;
}

bool existsAt(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool isFolder(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool identityOf(const std::wstring& path, FileIdentity* id)
{
    // Opened for its attributes only and sharing everything, so that a file in use can still be
    // identified. The flags make it the link itself rather than what a link points to, and allow a
    // folder to be opened.
    Handle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!file.ok() || !GetFileInformationByHandle(file.h, &info))
        return false;
    id->volume = info.dwVolumeSerialNumber;
    // The high half is widened before the shift, since a 32-bit value cannot be shifted by 32.
    id->index = static_cast<unsigned long long>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    return true;
}

std::wstring grouped(unsigned long long n)
{
    std::wstring digits = std::to_wstring(n), text;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before a digit when the digits from it to the end are a multiple of three:
        // in 1234567 at i = 1 (6 left) and i = 4 (3 left), giving 1,234,567.
        if (i && (digits.size() - i) % 3 == 0)
            text += L',';
        text += digits[i];
    }
    return text;
}


// The free space a recovery may use on the volume of `folder` (or of its nearest existing
// parent); QANTREL_TEST_FREE_BYTES=N makes it N, for tests.
bool freeSpace(const std::wstring& folder, std::wstring* volume, unsigned long long* bytes, DWORD* error)
{
    // The target folder may not be made yet, so this climbs to the first parent that exists. A
    // missing drive root would come back from folderOf for ever; the comparison turns it into an
    // empty text, reported as a path not found.
    std::wstring existing = folder;
    while (!existing.empty() && !isFolder(existing))
        existing = folderOf(existing) == existing ? std::wstring() : folderOf(existing);
    // The volume's root is asked for rather than read off the drive letter, because a volume can
    // also be mounted in a folder.
    wchar_t root[MAX_PATH] = L"";
    if (existing.empty() || !GetVolumePathNameW(existing.c_str(), root, MAX_PATH)) {
        *error = existing.empty() ? ERROR_PATH_NOT_FOUND : GetLastError();
        return false;
    }
    *volume = root;
    const std::wstring test = environment(L"QANTREL_TEST_FREE_BYTES");
    if (!test.empty()) {
        *bytes = wcstoull(test.c_str(), nullptr, 10);
        return true;
    }
    // This is the space open to the calling user, which a quota can make less than what is free on
    // the disk.
    ULARGE_INTEGER available = {};
    if (!GetDiskFreeSpaceExW(root, &available, nullptr, nullptr)) {
        *error = GetLastError();
        return false;
    }
    *bytes = available.QuadPart;
    return true;
}

// One file of the backup on its way back.
struct Item {
    ListedFile listed;
    // temporary lies in the target's own folder, so the last rename stays on one volume. aside is
    // empty until moveAside finds something in the way of this file.
    std::wstring source, folder, target, temporary, aside;
    bool isDatabase = false;
    // What rollBack has to undo for this file; each is set only once its change to the disk has
    // succeeded.
    bool movedAside = false, temporaryMade = false, placed = false;
};

// One recovery, run once. Each stage returns false after filling out_ with the end, exit code and
// reason, and run stops at the first false. rollBack works from the flags in items_ and the folder
// lists in out_, so a new step that changes the disk must record itself in one of them. The
// request, the stop and the report are held by reference and must outlive the engine.
class Engine {
public:
    Engine(const RecoveryRequest& request, RecoveryStop& stop, const RecoveryReport& report)
        : request_(request), stop_(stop), report_(report), failAt_(environment(L"QANTREL_TEST_RECOVER_FAIL_AT")),
          waitAt_(environment(L"QANTREL_TEST_RECOVER_WAIT_AT"))
    {
    }
    RecoveryOutcome run();

private:
    bool plan();
    bool checkSource();
    bool checkRoom();
    bool checkHeld();
    bool checkInTheWay();
    bool makeFolders();
    bool moveAside();
    bool copy(Item& item, size_t n);
    bool readBack(Item& item, size_t n);
    bool placeAll();
    std::wstring rollBack();

    bool step(const std::wstring& name, const std::wstring& what);
    bool refuse(ExitCode code, const std::wstring& reason);
    bool failWith(const std::wstring& reason);
    bool stopped();
    void say(const std::wstring& text) const
    {
        if (report_.say)
            report_.say(text);
    }
    void log(const std::wstring& kind, const std::wstring& text) const
    {
        if (report_.log)
            report_.log(kind, text);
    }
    void warn(const std::wstring& text) const
    {
        if (report_.warn)
            report_.warn(text);
    }
    void progress() const
    {
        if (report_.progress)
            report_.progress(done_, work_);
    }

    const RecoveryRequest& request_;
    RecoveryStop& stop_;
    const RecoveryReport& report_;
    const std::wstring failAt_, waitAt_;
    int steps_ = 0;
    std::vector<Item> items_;
    std::vector<std::wstring> folders_;       // every target folder, once
    unsigned long long done_ = 0, work_ = 0;  // bytes copied and read back, of twice the listed sizes
    RecoveryOutcome out_;
};

// For the checks before writing begins, where there is nothing to undo. It returns false so that a
// check can return it directly.
bool Engine::refuse(ExitCode code, const std::wstring& reason)
{
    out_.end = RecoveryOutcome::refused;
    out_.exitCode = code;
    out_.reason = reason;
    return false;
}

// For a failure once writing has begun: run then rolls back and adds the state of the target to
// this reason.
bool Engine::failWith(const std::wstring& reason)
{
    out_.end = RecoveryOutcome::failed;
    out_.exitCode = kExitFailed;
    out_.reason = reason;
    return false;
}

bool Engine::stopped()
{
    out_.end = RecoveryOutcome::stopped;
    out_.exitCode = kExitInterrupted;
    out_.reason = L"stopped";
    return false;
}

// Every step that changes the target passes here: a stop is taken between steps, and the test
// settings QANTREL_TEST_RECOVER_FAIL_AT / _WAIT_AT (a step's name, as "rename2", or its number
// from 1) make that step fail or wait, so that each failure path can be tried. False when the
// step may not go on: a stop, or the fault, which fails the recovery as `what`.
bool Engine::step(const std::wstring& name, const std::wstring& what)
{
    // Numbers run on across all kinds of step. With one folder to make and one file: folder1 is 1,
    // copy1 is 2, flush1 is 3, readback1 is 4 and rename1 is 5.
    ++steps_;
    const std::wstring number = std::to_wstring(steps_);
    if (!waitAt_.empty() && (waitAt_ == name || waitAt_ == number))
        for (DWORD waited = 0; waited < kStepWaitMs && !stop_.requested(); waited += 10)
            Sleep(10);
    // Looked at before the fault, so that a stop asked for during the wait ends the recovery as
    // stopped, not as failed.
    if (stop_.requested())
        return stopped();
    if (!failAt_.empty() && (failAt_ == name || failAt_ == number))
        return failWith(what + L" (QANTREL_TEST_RECOVER_FAIL_AT failed step " + number + L", " + name + L")");
    return true;
}

bool Engine::plan()
{
    std::wstring logFolder, problem;
    if (!recoveryTargets(request_, &out_.databaseFolder, &out_.databaseName, &logFolder, &problem))
        return refuse(kExitFailed, problem);
    for (const ListedFile& listed : request_.manifest.files) {
        // Names are joined to the target folder below: a separator would lead out of it, and a
        // colon could name a drive or a stream of another file.
        if (listed.name.find_first_of(L"\\/:") != std::wstring::npos)
            return refuse(kExitFailed, L"the backup lists " + listed.name +
                                           L", not a plain file name; recover puts back only the files directly "
                                           L"in the backup's folder");
        Item item;
        item.listed = listed;
        item.source = joinPath(request_.source, listed.name);
        // The database is known by its name in any case, and its copy takes the spelling of the
        // manifest's database path. Every other file keeps its listed name and goes to the log
        // folder.
        item.isDatabase = lstrcmpiW(listed.name.c_str(), out_.databaseName.c_str()) == 0;
        item.folder = item.isDatabase ? out_.databaseFolder : logFolder;
        item.target = joinPath(item.folder, item.isDatabase ? out_.databaseName : listed.name);
        item.temporary = item.target + kTemporaryMark + std::to_wstring(GetCurrentProcessId()) + kTemporaryEnd;
        out_.bytes += listed.size;
        items_.push_back(item);
        // Compared with samePath, so that two spellings of one folder are not made, scanned or
        // checked twice.
        if (std::none_of(folders_.begin(), folders_.end(),
                         [&](const std::wstring& f) { return samePath(f, item.folder); }))
            folders_.push_back(item.folder);
    }
    if (std::none_of(items_.begin(), items_.end(), [](const Item& i) { return i.isDatabase; }))
        return refuse(kExitFailed, L"the backup " + request_.source + L" lists no copy of the database file " +
                                       out_.databaseName);
    // With the backup's folder as target, moveAside would take away the very files that are to be
    // copied.
    for (const std::wstring& folder : folders_)
        if (samePath(folder, request_.source))
            return refuse(kExitFailed, L"the target " + folder + L" is the backup's own folder");
    // The database goes first: the file a person waits for.
    std::stable_partition(items_.begin(), items_.end(), [](const Item& i) { return i.isDatabase; });
    // Each byte counts once when copied and once when read back: 5 MiB of files make 10 MiB of
    // work, and the end is reached only with the last read-back.
    work_ = 2 * out_.bytes;
    for (const std::wstring& folder : folders_)
        for (const std::wstring& leftover : recoveryTemporariesIn(folder))
            warn(L"a recovery that was stopped left " + leftover +
                 L" (a partial copy, not a database file): remove it once you have looked");
    return true;
}

// Nothing unverified goes back: every listed file's size and SHA-256, unless the backup was
// chosen as intact just now. The copy compares them again as it reads.
bool Engine::checkSource()
{
    if (request_.checked)
        return true;
    const FolderCheck check = checkFolder(request_.source);
    if (check.state != BackupState::complete && check.state != BackupState::verified)
        return refuse(kExitFailed, L"the backup " + request_.source + L" is " + stateName(check.state) + L": " +
                                       check.detail + L"; nothing was written");
    say(L"checked " + std::to_wstring(items_.size()) + L" files of " + request_.source + L" against " +
        kManifestName);
    return true;
}

// The files go where they are, and nothing moved aside frees room: each volume needs the
// listed sizes of the files it receives.
bool Engine::checkRoom()
{
    struct Volume {
        std::wstring root;
        unsigned long long free, need;
    };
    // Needs are added up for each volume, not each folder: a database of 6 GB and logs of 3 GB on
    // one volume with 8 GB free are refused, though either alone would fit.
    std::vector<Volume> volumes;
    for (const Item& item : items_) {
        Volume volume = { L"", 0, 0 };
        DWORD error = 0;
        if (!freeSpace(item.folder, &volume.root, &volume.free, &error))
            return refuse(kExitFailed,
                          L"cannot tell the free space for " + item.folder + L": " + systemReason(error));
        auto at = std::find_if(volumes.begin(), volumes.end(),
                               [&](const Volume& v) { return samePath(v.root, volume.root); });
        // The insertion makes the old iterator invalid, so the one it returns is taken for the
        // addition below.
        if (at == volumes.end())
            at = volumes.insert(volumes.end(), volume);
        at->need += item.listed.size;
    }
    for (const Volume& v : volumes)
        if (v.need > v.free)
            return refuse(kExitNoRoom, L"not room on " + v.root + L": the backup's files need " + grouped(v.need) +
                                           L" bytes there, " + grouped(v.free) + L" are free; nothing was written");
    return true;
}

// A file held open by a running engine or another program cannot be replaced safely.
bool Engine::checkHeld()
{
    for (const Item& item : items_) {
        if (!existsAt(item.target) || isFolder(item.target))
            continue;
        // A share mode of 0 makes the open fail while another program has the file open for its
        // data. The handle closes at the end of each turn, so this is a look and not a lock: a
        // program that opens the file later makes the move aside fail, which rolls back.
        Handle file(CreateFileW(item.target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        const DWORD error = file.ok() ? 0 : GetLastError();
        // Other errors pass here and show when the file is to be moved.
        if (isHeldError(error))
            return refuse(kExitHeld, item.target + L" is in use by another program (a running database engine?): "
                                                   L"stop it first; nothing was written");
    }
    return true;
}

bool Engine::checkInTheWay()
{
    // All the names are gathered first, so that one refusal lists everything in the way.
    std::vector<std::wstring> inTheWay;
    for (const Item& item : items_)
        if (existsAt(item.target))
            inTheWay.push_back(item.target);
    if (inTheWay.empty() || request_.replace)
        return true;
    // A drill is sent to an empty folder instead of being offered --replace.
    if (request_.drill)
        return refuse(kExitInTheWay, L"in the way in the scratch folder: " + joinedTexts(inTheWay) +
                                         L"; give --scratch an empty folder; nothing was written");
    return refuse(kExitInTheWay, L"in the way at the target: " + joinedTexts(inTheWay) +
                                     L"; give --replace to move them aside (into " + kAsidePrefix +
                                     L"YYYY-MM-DD_HHMMSS beside them), or --to another folder; nothing was "
                                     L"written");
}

// A target folder that is not there yet is made, and goes again on a roll-back.
bool Engine::makeFolders()
{
    for (const std::wstring& folder : folders_) {
        std::vector<std::wstring> missing;
        // Climbs from the target to the first folder that exists and puts each missing one at the
        // front, so that parents are made first: with D:\A there, D:\A\B\C gives D:\A\B, then
        // D:\A\B\C.
        for (std::wstring f = folder; !f.empty() && !isFolder(f); f = folderOf(f) == f ? L"" : folderOf(f))
            missing.insert(missing.begin(), f);
        for (const std::wstring& f : missing) {
            if (!step(L"folder" + std::to_wstring(out_.madeFolders.size() + 1), L"cannot make the folder " + f))
                return false;
            // A folder that someone else made since the look above fails here too, so madeFolders
            // holds only folders a roll-back may remove.
            if (!CreateDirectoryW(f.c_str(), nullptr))
                return failWith(L"cannot make the folder " + f + L": " + systemReason(GetLastError()));
            out_.madeFolders.push_back(f);
            log(L"folder", f + L" made for the recovery");
        }
    }
    return true;
}

// What is in the way goes into a folder named after the time beside it, on its own volume:
// renamed, never copied nor deleted.
bool Engine::moveAside()
{
    SYSTEMTIME now;
    // Taken once, so that the folders beside the database and beside the logs carry the same time.
    GetLocalTime(&now);
    size_t n = 0;
    for (Item& item : items_) {
        if (!existsAt(item.target))
            continue;
        if (!step(L"aside" + std::to_wstring(++n), L"cannot move " + item.target + L" aside"))
            return false;
        // Files from the same target folder share one aside folder, found again by its parent.
        auto made = std::find_if(out_.asideFolders.begin(), out_.asideFolders.end(),
                                 [&](const std::wstring& a) { return samePath(folderOf(a), item.folder); });
        std::wstring aside = made == out_.asideFolders.end() ? L"" : *made;
        // Making the folder is itself the test whether its name is free: a name already taken
        // moves on to the next sequence number, so old files never mix with those of an earlier
        // recovery. Any other error ends the search at once.
        for (int sequence = 1; aside.empty() && sequence <= 99; ++sequence) {
            const std::wstring candidate = joinPath(item.folder, kAsidePrefix + datedName(now, sequence));
            if (CreateDirectoryW(candidate.c_str(), nullptr)) {
                aside = candidate;
                out_.asideFolders.push_back(aside);
            } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
                return failWith(L"cannot make the folder " + candidate + L": " + systemReason(GetLastError()));
            }
        }
        if (aside.empty())
            return failWith(L"cannot make a folder " + joinPath(item.folder, kAsidePrefix) +
                            L"... to move files aside");
        item.aside = joinPath(aside, fileNameOf(item.target));
        // Without the flags for copying and replacing this is a plain rename, which fails if the
        // name is taken. Write-through makes it return only once the move is on the disk.
        if (!MoveFileExW(item.target.c_str(), item.aside.c_str(), MOVEFILE_WRITE_THROUGH))
            return failWith(L"cannot move " + item.target + L" aside into " + aside + L": " +
                            systemReason(GetLastError()));
        item.movedAside = true;
        log(L"aside", item.target + L" moved to " + item.aside);
    }
    return true;
}

// The backup's file into its temporary name, then flushed to the disk. Its content is compared
// with the manifest once, as it is read back: a source that changed since it was checked shows
// there, before anything is renamed into place.
bool Engine::copy(Item& item, size_t n)
{
    // Sharing for reading only keeps other programs from writing to the backup's file during the
    // copy.
    Handle source(CreateFileW(item.source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!source.ok())
        return failWith(L"cannot read the backup's " + item.source + L": " + systemReason(GetLastError()));
    // CREATE_NEW fails when the name exists. temporaryMade then stays false, so a roll-back does
    // not delete a file this run did not make.
    Handle target(CreateFileW(item.temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!target.ok())
        return failWith(L"cannot write " + item.temporary + L": " + systemReason(GetLastError()));
    item.temporaryMade = true;
    std::vector<char> buffer(kChunk);
    unsigned long long copied = 0;
    const std::wstring number = std::to_wstring(n);
    // A read of 0 bytes is the end of the file. The copy step comes after the first chunk is
    // written, so that a fault there leaves a partial temporary for the roll-back to remove; an
    // empty file passes the step as well.
    for (bool first = true;; first = false) {
        DWORD got = 0, written = 0;
        if (!ReadFile(source.h, buffer.data(), kChunk, &got, nullptr))
            return failWith(L"cannot read the backup's " + item.source + L": " + systemReason(GetLastError()));
        if (got && (!WriteFile(target.h, buffer.data(), got, &written, nullptr) || written != got))
            return failWith(L"cannot write " + item.temporary + L": " + systemReason(GetLastError()));
        copied += got;
        done_ += got;
        progress();
        if (first && !step(L"copy" + number, L"cannot write " + item.temporary))
            return false;
        if (!got)
            break;
        if (stop_.requested())
            return stopped();
    }
    // A wrong length ends here, before the time for a flush and a second reading is spent.
    if (copied != item.listed.size)
        return failWith(L"the backup's " + item.source + L" is not as its manifest lists it (" + grouped(copied) +
                        L" bytes read, " + grouped(item.listed.size) + L" listed)");
    if (!step(L"flush" + number, L"cannot flush " + item.temporary + L" to the disk"))
        return false;
    // The data must be on the disk before the rename, or a power failure could leave the final
    // name on a file with missing content.
    if (!FlushFileBuffers(target.h))
        return failWith(L"cannot flush " + item.temporary + L" to the disk: " + systemReason(GetLastError()));
    return true;
}

// What the disk gives back is what the manifest lists.
bool Engine::readBack(Item& item, size_t n)
{
    // This open works only because copy has returned: its handle for writing shared nothing.
    Handle file(CreateFileW(item.temporary.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.ok())
        return failWith(L"cannot read back " + item.temporary + L": " + systemReason(GetLastError()));
    std::vector<char> buffer(kChunk);
    Sha256 digest;
    unsigned long long read = 0;
    // got starts at 1 only to enter the loop; the read that returns 0 adds nothing to the digest
    // and ends it.
    for (DWORD got = 1; got;) {
        if (!ReadFile(file.h, buffer.data(), kChunk, &got, nullptr))
            return failWith(L"cannot read back " + item.temporary + L": " + systemReason(GetLastError()));
        digest.add(buffer.data(), got);
        read += got;
        done_ += got;
        progress();
        if (stop_.requested())
            return stopped();
    }
    const std::wstring unsound = item.temporary + L" read back is not what the manifest lists";
    if (!step(L"readback" + std::to_wstring(n), unsound))
        return false;
    if (read != item.listed.size || digest.hex() != item.listed.sha256)
        return failWith(unsound + L" (" + grouped(read) +
                        L" bytes, or another SHA-256): the backup's file changed since it was checked, or the "
                        L"disk is not sound");
    return true;
}

// All the copies are whole before any is renamed, so that the renames are all that can stop
// halfway, and a roll-back then undoes them.
bool Engine::placeAll()
{
    for (size_t i = 0; i < items_.size(); ++i) {
        Item& item = items_[i];
        const std::wstring what = L"cannot rename " + item.temporary + L" into place";
        if (!step(L"rename" + std::to_wstring(i + 1), what))
            return false;
        // There is no replace flag, so a file that appeared at the target after moveAside makes
        // the rename fail instead of being overwritten.
        if (!MoveFileExW(item.temporary.c_str(), item.target.c_str(), MOVEFILE_WRITE_THROUGH))
            return failWith(what + L": " + systemReason(GetLastError()));
        // From here on rollBack deletes the target name; the temporary name no longer exists.
        item.placed = true;
        PlacedFile placed;
        placed.listed = item.listed.name;
        placed.target = item.target;
        placed.isDatabase = item.isDatabase;
        // Taken right after the rename, so that removeRecovered can tell whether the path still
        // holds this file.
        identityOf(item.target, &placed.identity);
        out_.placed.push_back(placed);
        log(L"placed", item.target + L" (" + grouped(item.listed.size) + L" bytes, SHA-256 " +
                           fromUtf8(item.listed.sha256) + L")");
    }
    return true;
}

// Back to the target as it was: what was renamed into place and the temporaries go, what was
// moved aside comes back, and the folders the recovery made go once empty. What could not be
// undone is named.
std::wstring Engine::rollBack()
{
    std::vector<std::wstring> left;
    // The new files go first, in a loop of their own: the renames that bring the old files back do
    // not replace, so the target names must be free by then.
    for (auto item = items_.rbegin(); item != items_.rend(); ++item) {
        const std::wstring& ours = item->placed ? item->target : item->temporary;
        // A file that is already gone counts as removed.
        if ((item->placed || item->temporaryMade) && !DeleteFileW(ours.c_str()) &&
            GetLastError() != ERROR_FILE_NOT_FOUND)
            left.push_back(ours + L" stays (" + systemReason(GetLastError()) + L")");
        else if (item->placed || item->temporaryMade)
            log(L"rolled back", ours + L" removed");
        item->placed = item->temporaryMade = false;
    }
    for (auto item = items_.rbegin(); item != items_.rend(); ++item) {
        if (!item->movedAside)
            continue;
        if (MoveFileExW(item->aside.c_str(), item->target.c_str(), MOVEFILE_WRITE_THROUGH)) {
            item->movedAside = false;
            log(L"rolled back", item->aside + L" put back as " + item->target);
        } else {
            left.push_back(item->target + L" is still in " + item->aside + L" (" + systemReason(GetLastError()) +
                           L")");
        }
    }
    // RemoveDirectoryW takes only an empty folder, so an aside folder that still holds an old file
    // stays; the loop above has named that file.
    for (auto aside = out_.asideFolders.rbegin(); aside != out_.asideFolders.rend(); ++aside)
        RemoveDirectoryW(aside->c_str());
    // In reverse order of making, so that an inner folder goes before the one that holds it.
    for (auto folder = out_.madeFolders.rbegin(); folder != out_.madeFolders.rend(); ++folder)
        if (!RemoveDirectoryW(folder->c_str()))
            left.push_back(*folder + L" stays (" + systemReason(GetLastError()) + L")");
    // Emptied so that the outcome claims nothing in place and removeRecovered finds nothing to do
    // in it.
    out_.placed.clear();
    out_.asideFolders.clear();
    out_.madeFolders.clear();
    return left.empty() ? L"the target is as it was" : L"the target is as it was but: " + joinedTexts(left);
}

RecoveryOutcome Engine::run()
{
    // Reading and checking write nothing; from makeFolders on, every path ends settled.
    if (!plan() || !checkSource() || !checkRoom() || !checkHeld() || !checkInTheWay()) {
        stop_.settle(L"nothing was written");
        return out_;
    }
    // The line between the two kinds of stop: one asked for before this ends the run with nothing
    // written, one asked for after it waits until the roll-back or the last rename is done.
    if (!stop_.beginWriting()) {
        stopped();
        stop_.settle(L"nothing was written");
        return out_;
    }
    bool ok = makeFolders() && moveAside();
    // Each file is copied and read back before the next begins. The first failure ends the loop,
    // so its reason is not overwritten.
    for (size_t i = 0; ok && i < items_.size(); ++i)
        ok = copy(items_[i], i + 1) && readBack(items_[i], i + 1);
    ok = ok && placeAll();
    if (!ok) {
        const std::wstring state = rollBack();
        // The cause stays in front and the state of the target follows it.
        out_.reason += L"; " + state;
        log(L"rolled back", state);
        stop_.settle(L"the recovery was rolled back: " + state);
        return out_;
    }
    out_.end = RecoveryOutcome::inPlace;
    out_.exitCode = kExitSuccess;
    out_.reason.clear();
    std::vector<std::wstring> undo;
    // One command for each aside folder: files in D:\DATA\qantrel-aside-T give move /y
    // "D:\DATA\qantrel-aside-T\*" "D:\DATA".
    for (const std::wstring& aside : out_.asideFolders)
        undo.push_back(L"move /y \"" + joinPath(aside, L"*") + L"\" \"" + folderOf(aside) + L"\"");
    if (!undo.empty())
        out_.undo = L"to undo, put the old files back over the recovered ones: " + joinedTexts(undo);
    // A stop asked for after the last step's look comes too late: the recovery stands, and whoever
    // asked is told so.
    stop_.settle(L"the recovered files were in place");
    return out_;
}

}  // namespace

// Ignores case without regard to the user's language, as suits file names: D:/Data/ and d:\DATA
// are the same. A relative path and its full form are not.
bool samePath(const std::wstring& a, const std::wstring& b)
{
    const std::wstring ka = pathKey(a), kb = pathKey(b);
    return CompareStringOrdinal(ka.c_str(), static_cast<int>(ka.size()), kb.c_str(), static_cast<int>(kb.size()),
                                TRUE) == CSTR_EQUAL;
}

// Works in two passes: it reads the manifests of all dated folders to learn which databases they
// belong to, then checks the files of the matching ones, newest first, until one is intact. On
// failure folder stays empty and problem says why. An empty database is accepted only when the
// directory holds backups of no more than one.
BackupChoice newestIntactBackup(const std::wstring& outDir, const std::wstring& database)
{
    BackupChoice choice;
    if (!isFolder(outDir)) {
        choice.problem = L"cannot read the backup directory " + outDir + L": " +
                         systemReason(existsAt(outDir) ? ERROR_DIRECTORY : ERROR_PATH_NOT_FOUND);
        return choice;
    }
    std::vector<std::pair<DatedKey, std::wstring>> names;
    for (const std::wstring& name : datedFolders(outDir)) {
        DatedKey key;
        parseDatedName(name, &key);
        names.push_back({ key, name });
    }
    // The arguments are swapped to put the greatest key first; the search for the newest backup
    // below relies on this order.
    std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return b.first < a.first; });
    std::vector<std::wstring> databases;
    std::vector<std::pair<std::wstring, Manifest>> finished;  // of the database, newest first
    for (const auto& entry : names) {
        Manifest manifest;
        if (readManifest(joinPath(outDir, entry.second), &manifest) != ManifestRead::whole)
            continue;  // no backup (yet): a run failed, stopped, or still running
        // Every database is noted, not only the one asked for, so that the message below can name
        // them all.
        if (std::none_of(databases.begin(), databases.end(),
                         [&](const std::wstring& d) { return samePath(d, manifest.database); }))
            databases.push_back(manifest.database);
        if (database.empty() || samePath(manifest.database, database))
            finished.push_back({ entry.second, manifest });
    }
    // Taking the newest here could bring back the wrong database, so the choice is left to the
    // caller.
    if (database.empty() && databases.size() > 1) {
        choice.problem = outDir + L" holds backups of " + std::to_wstring(databases.size()) + L" databases (" +
                         joinedTexts(databases) + L"): name one with --db-dir and --db-file";
        return choice;
    }
    // Older backups are not checked once one is found intact; those passed over before it are kept
    // with their reasons.
    for (const auto& entry : finished) {
        const std::wstring folder = joinPath(outDir, entry.first);
        const FolderCheck check = checkFolder(folder);
        if (check.state == BackupState::complete || check.state == BackupState::verified) {
            choice.folder = folder;
            choice.manifest = entry.second;
            return choice;
        }
        choice.passedOver.push_back(entry.first + L": " + stateName(check.state) + L" (" + check.detail + L")");
    }
    choice.problem = L"no intact backup" + (database.empty() ? L"" : L" of " + database) + L" in " + outDir +
                     (choice.passedOver.empty() ? L""
                                                : L" (" + std::to_wstring(choice.passedOver.size()) +
                                                      L" not intact: " + joinedTexts(choice.passedOver) + L")");
    return choice;
}

bool isRecoveryTemporary(const std::wstring& name)
{
    const size_t mark = name.find(kTemporaryMark);
    const size_t end = wcslen(kTemporaryEnd);
    // Something must stand before the mark: X.DB.qantrel-recover-1234.tmp is one,
    // .qantrel-recover-1234.tmp alone is not. The length is tested before the subtraction, which
    // would wrap round for a shorter name.
    return mark != std::wstring::npos && mark > 0 && name.size() > end &&
           name.compare(name.size() - end, end, kTemporaryEnd) == 0;
}

std::vector<std::wstring> recoveryTemporariesIn(const std::wstring& folder)
{
    std::vector<std::wstring> found;
    std::vector<FolderEntry> entries;
    DWORD error = 0;
    listFolder(folder, &entries, &error);  // what could be listed: a look, nothing acted on
    for (const FolderEntry& entry : entries)
        if (!(entry.attributes & FILE_ATTRIBUTE_DIRECTORY) && isRecoveryTemporary(entry.name))
            found.push_back(joinPath(folder, entry.name));
    std::sort(found.begin(), found.end());
    return found;
}

// A manual-reset event that starts unset: once settle has set it, it stays set, so a thread that
// comes to wait later passes at once.
RecoveryStop::RecoveryStop() : settled_(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
    InitializeCriticalSection(&lock_);
}

// No thread may still be in requestAndWait by now, since it uses the lock and the event that go
// here.
RecoveryStop::~RecoveryStop()
{
    DeleteCriticalSection(&lock_);
    if (settled_)
        CloseHandle(settled_);
}

// Meant for a thread other than the engine's: it blocks for up to waitMs until settle is called,
// which the engine's own thread could not do while waiting here.
std::wstring RecoveryStop::requestAndWait(DWORD waitMs)
{
    EnterCriticalSection(&lock_);
    InterlockedExchange(&requested_, 1);
    // Read under the lock that beginWriting takes. Either the request comes first and writing
    // never begins, or writing has begun and this call waits for it to settle.
    const bool writing = phase_ == kWriting;
    // Released before the wait, because settle needs the lock to set the event.
    LeaveCriticalSection(&lock_);
    if (writing && WaitForSingleObject(settled_, waitMs) != WAIT_OBJECT_0)
        return L"the recovery did not settle within " + std::to_wstring(waitMs / 1000) + L" s: temporaries (" +
               std::wstring(kTemporaryMark) + L"...) or files moved aside may be left";
    EnterCriticalSection(&lock_);
    // A phase that is neither writing nor settled means the checks are still running; beginWriting
    // will then refuse, so the answer already holds.
    const std::wstring state = phase_ == kSettled ? state_ : L"nothing was written";
    LeaveCriticalSection(&lock_);
    return state;
}

bool RecoveryStop::beginWriting()
{
    EnterCriticalSection(&lock_);
    const bool go = !requested_;
    if (go)
        phase_ = kWriting;
    LeaveCriticalSection(&lock_);
    return go;
}

// The state is stored before the event is set, all under the lock, so a thread that wakes reads
// the final text.
void RecoveryStop::settle(const std::wstring& state)
{
    EnterCriticalSection(&lock_);
    phase_ = kSettled;
    state_ = state;
    SetEvent(settled_);
    LeaveCriticalSection(&lock_);
}

// A folder given in the request wins over the manifest's, and the logs follow the database unless
// they have their own. With D:\DATA\X.DB in the manifest and E:\NEW as to, X.DB and the logs both
// go to E:\NEW.
bool recoveryTargets(const RecoveryRequest& request, std::wstring* databaseFolder, std::wstring* databaseName,
                     std::wstring* logFolder, std::wstring* problem)
{
    *databaseName = fileNameOf(request.manifest.database);
    *databaseFolder = fullPath(trimBlanks(request.to).empty() ? folderOf(request.manifest.database)
                                                              : trimBlanks(request.to));
    *logFolder = trimBlanks(request.logTo).empty() ? *databaseFolder : fullPath(trimBlanks(request.logTo));
    if (databaseName->empty())
        *problem = L"the manifest of " + request.source + L" names no database file (database=" +
                   request.manifest.database + L")";
    else if (databaseFolder->empty())
        *problem = L"the manifest of " + request.source + L" names no folder of the database (database=" +
                   request.manifest.database + L"): give --to DIR";
    // problem must be empty on entry, as it is written only when something is missing.
    return problem->empty();
}

RecoveryOutcome recoverBackup(const RecoveryRequest& request, RecoveryStop& stop, const RecoveryReport& report)
{
    return Engine(request, stop, report).run();
}

// Deletes only what the recovery put there and returns what stays with the reason, so an empty
// result means that all of it is gone.
std::vector<std::wstring> removeRecovered(const RecoveryOutcome& outcome)
{
    std::vector<std::wstring> stays;
    for (const PlacedFile& placed : outcome.placed) {
        FileIdentity now;
        if (!identityOf(placed.target, &now))
            continue;  // gone already
        // Another file now has this name, perhaps one saved over it since, so it is left alone.
        if (!(now == placed.identity)) {
            stays.push_back(placed.target + L": not the file the recovery put there");
            continue;
        }
        if (!DeleteFileW(placed.target.c_str()))
            stays.push_back(placed.target + L": " + systemReason(GetLastError()));
    }
    // Inner folders first. One that is not empty stays, and its contents are listed only then, to
    // say what keeps it.
    for (auto folder = outcome.madeFolders.rbegin(); folder != outcome.madeFolders.rend(); ++folder) {
        if (RemoveDirectoryW(folder->c_str()))
            continue;
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW data;
        HANDLE search = FindFirstFileW(joinPath(*folder, L"*").c_str(), &data);
        if (search != INVALID_HANDLE_VALUE) {
            do
                if (wcscmp(data.cFileName, L".") && wcscmp(data.cFileName, L".."))
                    names.push_back(data.cFileName);
            while (FindNextFileW(search, &data));
            FindClose(search);
        }
        stays.push_back(*folder + (names.empty()
                                       ? L": " + systemReason(GetLastError())
                                       : L": kept, it holds what the drill did not write: " + joinedTexts(names)));
    }
    return stays;
}
