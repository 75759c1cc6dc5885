/*
 * Wraps the Win32 file calls so that callers get a result and an error number instead of handling
 * each API's own conventions. openItself yields a FileHandle that closes itself, and factsOf,
 * finalPathOf, reachesItself and readAll then work on the raw handle it holds. Error numbers are
 * fetched before any cleanup call can replace them. Two environment variables let tests imitate an
 * unlistable folder and a nearly full volume.
 */
#include "files.h"

#include "text.h"

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept
{
    // Without this test a move onto itself would close the handle and lose it. Clearing the other
    // object's handle keeps one owner, so it is closed once.
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = INVALID_HANDLE_VALUE;
    }
    return *this;
}

void FileHandle::close()
{
    if (handle_ != INVALID_HANDLE_VALUE)
        CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
}

std::wstring errorNote(DWORD error) { return L"error " + std::to_wstring(error); }

bool isHeldError(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; }

bool isGoneError(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

FileHandle openItself(const std::wstring& path, DWORD access, DWORD share, DWORD* error)
{
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder, which reachesItself
    // needs; FILE_FLAG_OPEN_REPARSE_POINT stops at a link instead of following it.
    FileHandle file(CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid() && error)
        *error = GetLastError();
    return file;
}

bool factsOf(HANDLE file, FileFacts* facts, bool withIdentity)
{
    FILE_BASIC_INFO basic;
    FILE_STANDARD_INFO standard;
    if (!GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) ||
        !GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard))
        return false;
    facts->size = static_cast<unsigned long long>(standard.EndOfFile.QuadPart);
    facts->lastWrite = static_cast<unsigned long long>(basic.LastWriteTime.QuadPart);
    facts->attributes = basic.FileAttributes;
    if (!withIdentity)
        return true;
    // The volume's serial number costs a query of the volume: asked only where identity matters.
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info))
        return false;
    facts->identity.volume = info.dwVolumeSerialNumber;
    // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    // High 1 and low 5 give 4294967301.
    facts->identity.index = static_cast<unsigned long long>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    return true;
}

bool isLinkAttribute(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

std::wstring finalPathOf(HANDLE handle)
{
    std::wstring path(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(handle, &path[0], static_cast<DWORD>(path.size()),
                                             FILE_NAME_NORMALIZED);
    // When the buffer is too small the call returns the size needed with the closing null,
    // otherwise the length without it. A path of 300 characters first returns 301, the buffer
    // grows to 302, and the second call returns 300. A failure returns 0 and ends as an empty
    // path.
    if (length >= path.size()) {
        path.resize(length + 1);
        length = GetFinalPathNameByHandleW(handle, &path[0], static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
    }
    path.resize(length < path.size() ? length : 0);
    return path;
}

// Both paths come from the system the same way, so a mapped drive, a share or a short name
// compare alike.
// The folder's own final path is asked once for a run of calls in one folder: a folder that
// became a link since then only makes the comparison fail, never pass.
bool reachesItself(HANDLE file, const std::wstring& folder, const std::wstring& name)
{
    static std::wstring lastFolder, lastReached;
    // An empty lastReached is not trusted as an answer: the folder is asked again on the next
    // call. One that cannot be opened leaves the remembered pair unchanged.
    if (folder != lastFolder || lastReached.empty()) {
        FileHandle directory = openItself(folder, FILE_READ_ATTRIBUTES, kShareAll, nullptr);
        if (!directory.valid())
            return true;
        lastFolder = folder;
        lastReached = finalPathOf(directory.get());
    }
    const std::wstring& reachedFolder = lastReached;
    const std::wstring reached = finalPathOf(file);
    return reachedFolder.empty() || reached.empty() ||
           lstrcmpiW(reached.c_str(), joinPath(reachedFolder, name).c_str()) == 0;
}

// A test may name a folder (its last part) that cannot be listed, as one whose access is denied.
bool listingRefusedForTest(const std::wstring& folder)
{
    const std::wstring refused = environment(L"QANTREL_TEST_UNLISTABLE");
    const size_t slash = folder.find_last_of(L"\\/");
    // For D:\sets\daily only "daily" is compared, without regard to case; a folder without a slash
    // is compared whole.
    return !refused.empty() &&
           lstrcmpiW(folder.substr(slash == std::wstring::npos ? 0 : slash + 1).c_str(), refused.c_str()) == 0;
}

bool listFolder(const std::wstring& folder, std::vector<FolderEntry>* entries, DWORD* error)
{
    entries->clear();
    if (listingRefusedForTest(folder)) {
        *error = ERROR_ACCESS_DENIED;
        return false;
    }
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW(joinPath(folder, L"*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                     nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return false;
    }
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            entries->push_back({ name, found.dwFileAttributes });
    } while (FindNextFileW(search, &found));
    *error = GetLastError();
    FindClose(search);
    // FindNextFileW also returns false at the normal end, so only the error number tells a
    // complete listing from one cut short. After a cut, the entries read so far stay in the
    // vector, but the result is false.
    if (*error == ERROR_NO_MORE_FILES)
        *error = 0;
    return *error == 0;
}

bool readAll(HANDLE file, std::string* bytes, size_t limit, DWORD* error)
{
    bytes->clear();
    char buffer[16384];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
            *error = GetLastError();
            return false;
        }
        if (got == 0)
            return true;
        // Tested before appending, so *bytes never grows past the limit, while a file of exactly
        // that size passes. With a limit of 20000, a first block of 16384 leaves room for 3616
        // more.
        if (bytes->size() + got > limit) {
            *error = ERROR_FILE_TOO_LARGE;
            return false;
        }
        bytes->append(buffer, got);
    }
}

bool freeBytesOf(const std::wstring& folder, unsigned long long* bytes, DWORD* error)
{
    const std::wstring standIn = environment(L"QANTREL_TEST_FREE_BYTES");
    // A value that does not parse is ignored and the real volume is asked.
    if (!standIn.empty() && parseWhole(standIn, bytes))
        return true;
    ULARGE_INTEGER free;
    if (!GetDiskFreeSpaceExW(folder.c_str(), &free, nullptr, nullptr)) {
        *error = GetLastError();
        return false;
    }
    *bytes = free.QuadPart;
    return true;
}
