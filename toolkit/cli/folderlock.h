// One run at a time in a backup directory: a run holds qantrel.lock there, opened for
// nobody else to open, for its whole length. The system closes it when the process ends,
// however it ends, and the file goes with the handle (delete on close): a run that died
// never leaves the directory locked, and qantrel.lock is there only while a run is.
#pragma once

#include <windows.h>

#include <string>

extern const wchar_t kLockName[];  // qantrel.lock

class FolderLock {
public:
    FolderLock() = default;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();
    // Waits up to `waitMs` for the lock of `directory`. False with *error: a sharing violation
    // (or access denied) when another run held it all that time, else why it could not be made.
    bool take(const std::wstring& directory, DWORD waitMs, DWORD* error);
    // True when another run holds the lock of `directory` now (it is not waited for).
    static bool heldByAnother(const std::wstring& directory);
    bool waited() const { return waited_; }

private:
    HANDLE file_ = INVALID_HANDLE_VALUE;
    bool waited_ = false;
};
