/*
 * Replaces a file by writing a new one beside it and moving that over the old name, and reads
 * small files back whole. replaceWhole runs the steps in order: name, write and flush, rename, and
 * on failure delete its own file. The step that fails leaves its Windows error in *error.
 */
#include "wholefile.h"

#include "files.h"

namespace {

const DWORD kRetryMs = 50;
const size_t kMostRead = 1u << 20;

// A reader's open file refuses the rename; so does one being deleted (access denied).
bool readerHolds(DWORD error) { return isHeldError(error) || error == ERROR_ACCESS_DENIED; }

bool writeNewFile(const std::wstring& path, const std::string& bytes, DWORD* error)
{
    // CREATE_NEW fails when the name exists, so no present file is overwritten; sharing 0 keeps
    // others out until the text is complete.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return false;
    }
    DWORD written = 0;
    // The flush comes before the rename, so that the new content is on disk before it takes the
    // old file's name. The error is read before CloseHandle, which could change it.
    const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size() && FlushFileBuffers(file);
    *error = ok ? 0 : GetLastError();
    CloseHandle(file);
    return ok;
}

bool renameOver(const std::wstring& from, const std::wstring& to, DWORD waitMs, DWORD* error)
{
    // The deadline is checked after a try, so waitMs 0 still makes one attempt; 1000 allows about
    // twenty, 50 ms apart.
    const ULONGLONG until = GetTickCount64() + waitMs;
    for (;;) {
        if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        *error = GetLastError();
        // An error that waiting cannot cure ends the loop at once.
        if (!readerHolds(*error) || GetTickCount64() >= until)
            return false;
        Sleep(kRetryMs);
    }
}

}  // namespace

std::wstring nameOfThisRun(const std::wstring& path)
{
    static LONG count = 0;
    wchar_t tail[64];
    // The process id separates programs running together, and the counter separates names made
    // within one tick. The tail is added to the full path, so the file is in the target's folder
    // and the rename stays on one volume.
    wsprintfW(tail, L".qantrel-%lu-%lu-%ld.tmp", GetCurrentProcessId(), GetTickCount(),
              InterlockedIncrement(&count));
    return path + tail;
}

bool replaceWhole(const std::wstring& path, const std::string& bytes, DWORD waitMs, DWORD* error)
{
    const std::wstring own = nameOfThisRun(path);
    if (writeNewFile(own, bytes, error) && renameOver(own, path, waitMs, error))
        return true;
    // *error was stored before this, so the outcome of the deletion does not replace it.
    DeleteFileW(own.c_str());
    return false;
}

std::string readWholeFile(const std::wstring& path)
{
    FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    std::string text;
    DWORD error = 0;
    // A file past the limit is none of these small records: not read at all, never half.
    if (!file.valid() || !readAll(file.get(), &text, kMostRead, &error))
        text.clear();
    return text;
}
