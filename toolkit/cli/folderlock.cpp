/*
 * Lets one run at a time work in a folder by holding a lock file open without sharing. The open
 * handle is the lock, not the file's existence, so a file left behind blocks nobody.
 */
#include "folderlock.h"

#include "files.h"
#include "text.h"

const wchar_t kLockName[] = L"qantrel.lock";

namespace {

const DWORD kPollMs = 50;

HANDLE openExclusive(const std::wstring& directory, DWORD disposition, DWORD flags)
{
    return CreateFileW(joinPath(directory, kLockName).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                       disposition, FILE_ATTRIBUTE_NORMAL | flags, nullptr);
}

// Open by another, or just closed by it and not yet gone (a delete pending refuses access).
bool isHeld(DWORD error) { return isHeldError(error) || error == ERROR_ACCESS_DENIED; }

}  // namespace

FolderLock::~FolderLock()
{
    if (file_ != INVALID_HANDLE_VALUE)
        CloseHandle(file_);
}

bool FolderLock::take(const std::wstring& directory, DWORD waitMs, DWORD* error)
{
    const ULONGLONG until = GetTickCount64() + waitMs;
    for (;;) {
        // Deleting on close also removes the file when the process dies, since Windows then closes
        // its handles.
        file_ = openExclusive(directory, OPEN_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE);
        if (file_ != INVALID_HANDLE_VALUE)
            return true;
        *error = GetLastError();
        // The deadline is tested after a try, so a wait of 0 still tries once.
        if (!isHeld(*error) || GetTickCount64() >= until)
            return false;
        waited_ = true;
        Sleep(kPollMs);
    }
}

bool FolderLock::heldByAnother(const std::wstring& directory)
{
    HANDLE file = openExclusive(directory, OPEN_EXISTING, 0);  // a look creates nothing
    // Closed at once, because this handle shuts others out too while it is open.
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return false;
    }
    return isHeld(GetLastError());
}
