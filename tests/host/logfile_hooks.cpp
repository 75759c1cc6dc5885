// Redirects QANTREL.DLL's imports of the file calls its log makes, as hooks.cpp does for the
// platform calls, and records them.
#include "logfile_hooks.h"

#include "imports.h"

#include <cstring>
#include <map>
#include <mutex>
#include <sstream>

#include "harness.h"

namespace {

// Journals the file calls QANTREL.DLL makes and judges afterwards whether its writes were made
// under an exclusive lock. Once watchLogFileCalls has patched the imports, each hook passes its
// call on to the real function and adds an entry to g_calls, from whichever thread it runs on. A
// test takes the entries with takeLogFileCalls and gives them to writesUnderTheirLocks, which
// replays them handle by handle. g_host.qantrel must be loaded before the patching.
decltype(&CreateFileW) realCreateFileW;
decltype(&LockFileEx) realLockFileEx;
decltype(&WriteFile) realWriteFile;
decltype(&UnlockFileEx) realUnlockFileEx;
decltype(&CloseHandle) realCloseHandle;

std::mutex g_callsLock;
std::vector<LogFileCall> g_calls;

void record(LogFileCall::Kind kind, HANDLE handle, BOOL succeeded, bool exclusive = false, LPCWSTR name = nullptr)
{
    std::lock_guard<std::mutex> guard(g_callsLock);
    g_calls.push_back({ kind, handle, succeeded != FALSE, exclusive, GetCurrentThreadId(), name ? name : L"" });
}

HANDLE WINAPI hookCreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                              DWORD disposition, DWORD flags, HANDLE templateFile)
{
    const HANDLE file = realCreateFileW(name, access, share, security, disposition, flags, templateFile);
    const DWORD error = GetLastError();
    record(LogFileCall::kOpen, file, file != INVALID_HANDLE_VALUE, false, name);
    SetLastError(error);
    return file;
}

BOOL WINAPI hookLockFileEx(HANDLE file, DWORD flags, DWORD reserved, DWORD low, DWORD high, LPOVERLAPPED at)
{
    const BOOL locked = realLockFileEx(file, flags, reserved, low, high, at);
    const DWORD error = GetLastError();
    record(LogFileCall::kLock, file, locked, (flags & LOCKFILE_EXCLUSIVE_LOCK) != 0);
    SetLastError(error);
    return locked;
}

BOOL WINAPI hookWriteFile(HANDLE file, LPCVOID data, DWORD bytes, LPDWORD written, LPOVERLAPPED at)
{
    record(LogFileCall::kWrite, file, TRUE);  // before the write: its place is what counts
    return realWriteFile(file, data, bytes, written, at);
}

BOOL WINAPI hookUnlockFileEx(HANDLE file, DWORD reserved, DWORD low, DWORD high, LPOVERLAPPED at)
{
    // Recorded before the real unlock, so a thread waiting for the lock cannot get its own entry
    // in ahead of this one.
    record(LogFileCall::kUnlock, file, TRUE);
    return realUnlockFileEx(file, reserved, low, high, at);
}

BOOL WINAPI hookCloseHandle(HANDLE handle)
{
    // Recorded before the real close: afterwards the system may give the same handle value to
    // another thread, whose open could then be journalled first and be erased by this close.
    record(LogFileCall::kClose, handle, TRUE);
    return realCloseHandle(handle);
}

template <typename Fn>
void redirect(const char* function, Fn hook, Fn* original)
{
    if (!patchImport(g_host.qantrel, "KERNEL32.dll", function, hook, original))
        ADD_FAILURE() << "QANTREL.DLL does not import " << function;
}

const char* const kKindNames[] = { "open", "lock", "write", "unlock", "close" };

}  // namespace

void watchLogFileCalls()
{
    static std::once_flag once;
    // A second patching would store the hook as its own original, and the hook would then call
    // itself without end.
    std::call_once(once, [] {
        redirect("CreateFileW", &hookCreateFileW, &realCreateFileW);
        redirect("LockFileEx", &hookLockFileEx, &realLockFileEx);
        redirect("WriteFile", &hookWriteFile, &realWriteFile);
        redirect("UnlockFileEx", &hookUnlockFileEx, &realUnlockFileEx);
        redirect("CloseHandle", &hookCloseHandle, &realCloseHandle);
    });
}

std::vector<LogFileCall> takeLogFileCalls()
{
    std::lock_guard<std::mutex> guard(g_callsLock);
    std::vector<LogFileCall> calls;
    // The swap empties the journal, so a handle still open here is reported as left open, and its
    // later calls lack their open.
    calls.swap(g_calls);
    return calls;
}

::testing::AssertionResult writesUnderTheirLocks(const std::vector<LogFileCall>& calls)
{
    enum State { kOpened, kLocked };
    // A handle not in the map is not open. Open, lock, write, unlock, close takes it from absent
    // to kOpened, kLocked, kLocked, kOpened and absent again.
    std::map<HANDLE, State> handles;
    const auto broken = [&](size_t i, const char* why) {
        std::ostringstream where;
        where << kKindNames[calls[i].kind] << " on handle " << calls[i].handle << " by thread " << calls[i].thread
              << " (file call " << i + 1 << " of " << calls.size() << ") " << why;
        return ::testing::AssertionFailure() << where.str();
    };
    for (size_t i = 0; i < calls.size(); ++i) {
        const LogFileCall& call = calls[i];
        const auto found = handles.find(call.handle);
        const bool open = found != handles.end();
        const bool locked = open && found->second == kLocked;
        switch (call.kind) {
        case LogFileCall::kOpen:
            if (call.succeeded)
                handles[call.handle] = kOpened;
            break;
        case LogFileCall::kLock:
            if (!open)
                return broken(i, "on a handle that is not open");
            if (locked)
                return broken(i, "while its handle already holds the lock");
            if (call.succeeded && !call.exclusive)
                return broken(i, "is shared: other writers may write meanwhile");
            // A failed lock leaves the state at kOpened, so a write that follows it is reported.
            if (call.succeeded)
                found->second = kLocked;
            break;
        case LogFileCall::kWrite:
            if (!locked)
                return broken(i, "without its handle's lock");
            break;
        case LogFileCall::kUnlock:
            if (!locked)
                return broken(i, "without a lock to undo");
            found->second = kOpened;
            break;
        case LogFileCall::kClose:
            if (locked)
                return broken(i, "while its lock is still held");
            // The hook sees the module's other handles too; closing one that no recorded open
            // returned is ignored.
            if (open)
                handles.erase(found);
            break;
        }
    }
    if (!handles.empty())
        return ::testing::AssertionFailure()
               << handles.size() << " handle(s) of the log left open, the first " << handles.begin()->first;
    return ::testing::AssertionSuccess();
}
