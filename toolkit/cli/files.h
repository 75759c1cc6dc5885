// The thin Windows file layer under the backup set: a handle owner, a directory walk that
// reports every error, which file a name opens (never through a link), one "held by another
// program" test and one error text. Every file call of the backup set goes through here.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Owns one handle from CreateFileW; closed when it goes.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    FileHandle(FileHandle&& other) noexcept : handle_(other.handle_) { other.handle_ = INVALID_HANDLE_VALUE; }
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { close(); }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }
    void close();

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// "error 32": the number as every line of qantrel.exe gives it.
std::wstring errorNote(DWORD error);
// Another program has the file open in a way that shuts this one out.
bool isHeldError(DWORD error);
// Nothing is there (the file or a folder on its path).
bool isGoneError(DWORD error);

// Which file a handle opened: the volume's serial number and the file's index on it.
struct FileIdentity {
    DWORD volume = 0;
    unsigned long long index = 0;
    bool operator==(const FileIdentity& other) const { return volume == other.volume && index == other.index; }
};

struct FileFacts {
    FileIdentity identity;
    unsigned long long size = 0;
    unsigned long long lastWrite = 0;  // FILETIME as one number
    DWORD attributes = 0;
};

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens what the name names itself: a link as the link, never its target, where the system
// can tell (under Wine a Unix link opens its target; reachesItself then tells). *error on failure.
FileHandle openItself(const std::wstring& path, DWORD access, DWORD share, DWORD* error);
// Size, last-write time and attributes; with `withIdentity` which file it is, too.
bool factsOf(HANDLE file, FileFacts* facts, bool withIdentity = true);
bool isLinkAttribute(DWORD attributes);  // a reparse point: a symbolic link, a junction, a mount

// The path the system reached with a handle, as it names it; empty when it cannot say.
std::wstring finalPathOf(HANDLE handle);
// False when the handle reached another file than `name` in `folder`: a link followed. True
// when the system cannot say.
bool reachesItself(HANDLE file, const std::wstring& folder, const std::wstring& name);

// The names directly in a folder, without . and .., with their attributes. False with *error
// when the folder cannot be listed, or the listing stops early: nothing is ever left out silently.
// A test may set QANTREL_TEST_UNLISTABLE to a folder's name to make its listing fail.
struct FolderEntry {
    std::wstring name;
    DWORD attributes = 0;
};
bool listFolder(const std::wstring& folder, std::vector<FolderEntry>* entries, DWORD* error);

// The whole of an open file from where it stands, at most `limit` bytes: false with *error
// (ERROR_FILE_TOO_LARGE past the limit).
bool readAll(HANDLE file, std::string* bytes, size_t limit, DWORD* error);

// Free bytes for this user on the volume of `folder`; false with *error. A test may set
// QANTREL_TEST_FREE_BYTES to stand in for a volume that is nearly full.
bool freeBytesOf(const std::wstring& folder, unsigned long long* bytes, DWORD* error);
