/*
 * Appends lines to a shared log and follows what others append to it. RunLog works out the path to
 * open once, then formats each line and opens, locks, writes and closes the file for it, so no
 * handle stays open between lines. LogFollower notes the file's size when made; its worker thread
 * polls from there, cuts the bytes into lines and keeps what matters from those of its own thread.
 * Make it before the call to be followed, on the calling thread, then start(), the call, finish(),
 * and last read the results: the worker changes them without a lock.
 */
#include "runlog.h"

#include "console.h"
#include "platform/logline.h"
#include "platform/longpath.h"
#include "text.h"

namespace {

const DWORD kLockWaitMs = 1000;  // a log held by another program delays a line, never the run
const DWORD kPollMs = 50;        // how soon a message of the tools library is shown during a call

LogTime localTime()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    return { now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds };
}

// The lock every writer of the log takes for a line.
OVERLAPPED lineLock()
{
    OVERLAPPED at = {};
    at.Offset = kLogLockOffsetLow;
    at.OffsetHigh = kLogLockOffsetHigh;
    return at;
}

}  // namespace

std::wstring longPathForm(const std::wstring& path, DWORD* error)
{
    // MAX_PATH characters are tried first; a returned length that does not fit is taken as the
    // room needed for a second try. Zero means failure, and `error` is set just on the failing
    // path.
    std::wstring form(MAX_PATH, L'\0');
    DWORD length = PathToOpen(path.c_str(), &form[0], static_cast<DWORD>(form.size()));
    if (length >= form.size()) {
        form.resize(length);
        length = PathToOpen(path.c_str(), &form[0], static_cast<DWORD>(form.size()));
    }
    if (length == 0 || length >= form.size()) {
        *error = length ? ERROR_FILENAME_EXCED_RANGE : GetLastError();
        return std::wstring();
    }
    form.resize(length);
    return form;
}

bool splitLogLine(const std::string& line, std::vector<std::string>& fields)
{
    LogLineFields read;
    std::string text(line.size(), '\0');
    const LogLineFault fault = ReadLogLine(line.data(), static_cast<unsigned>(line.size()), read, text.data());
    fields.clear();
    // Adds kLogFields entries even when the line does not read, so callers can index the fields
    // without checking the size.
    for (unsigned i = 0; i < kLogFields; ++i)
        fields.emplace_back(read.apField[i], read.anField[i]);
    return fault == kLineReads;
}

std::string logField(const std::wstring& text)
{
    std::string field(LogTextFieldRoom(static_cast<unsigned>(text.size())), '\0');
    field.resize(LogTextField(field.data(), static_cast<unsigned>(field.size()), text.data(),
                              static_cast<unsigned>(text.size()), false));
    return field;
}

// ---- qantrel.exe's own lines ----

RunLog::RunLog(const std::wstring& path) : path_(path) { target_ = longPathForm(path, &error_); }

bool RunLog::write(const std::wstring& kind, const std::wstring& text)
{
    if (!on() || target_.empty())
        return false;
    // Must outlive `head`, which holds a pointer into it.
    const std::string kindName = toUtf8(kind);
    const LogLineHead head = { localTime(), GetCurrentProcessId(), GetCurrentThreadId(), "qantrel.exe",
                               kindName.c_str() };
    std::string line(LogLineRoom(static_cast<unsigned>(text.size())), '\0');
    line.resize(FormatLogLine(line.data(), static_cast<unsigned>(line.size()), head, text.data(),
                              static_cast<unsigned>(text.size()), false));
    return append(line);
}

// Like the DLL: opened with all sharing, written with one write under the DLL's line lock,
// closed; an empty file gets the byte order mark first. A file another program holds is
// waited for about a second; then the line is skipped.
bool RunLog::append(const std::string& line)
{
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const DWORD start = GetTickCount();
    for (;;) {
        // A read-only file or a directory will not become writable by waiting, so it fails at
        // once. A missing file passes, as the open below creates it.
        const DWORD attributes = GetFileAttributesW(target_.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY))) {
            error_ = ERROR_ACCESS_DENIED;
            return false;
        }
        // Append access without write access puts the bytes at the current end of the file,
        // whatever others have added meanwhile. LockFileEx needs the read access.
        HANDLE file = CreateFileW(target_.c_str(), FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES, share,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            error_ = GetLastError();
            // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to
            // 0x100 gives 512 ms.
            if (error_ != ERROR_SHARING_VIOLATION || GetTickCount() - start > kLockWaitMs)
                return false;
            Sleep(5);
            continue;
        }
        OVERLAPPED lock = lineLock();
        bool locked = false;
        // Failing immediately and retrying keeps the wait bounded; a blocking lock could hold up
        // the run. The time already spent opening the file counts too.
        while (!(locked = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &lock)) &&
               GetTickCount() - start <= kLockWaitMs)
            Sleep(5);
        if (!locked) {
            CloseHandle(file);
            error_ = ERROR_LOCK_VIOLATION;
            return false;
        }
        LARGE_INTEGER size = {};
        // Measured under the lock, so two writers cannot both find the file empty and both add the
        // mark.
        const bool empty = GetFileSizeEx(file, &size) && size.QuadPart == 0;
        const std::string bytes = empty ? kLogByteOrderMark + line : line;
        DWORD written = 0;
        const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                        written == bytes.size();
        // Read before the unlock and the close, which could replace the error code.
        error_ = ok ? 0 : GetLastError();
        UnlockFileEx(file, 0, 1, 0, &lock);
        CloseHandle(file);
        return ok;
    }
}

// ---- The DLL's lines of this run ----

LogFollower::LogFollower(const std::wstring& path, bool showMessages)
    : path_(path), showMessages_(showMessages), process_(std::to_string(GetCurrentProcessId())),
      thread_(std::to_string(GetCurrentThreadId())), stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
    // With no file yet, offset_ stays 0 and the log is read from its beginning. The size needs
    // both halves: high 1 and low 0x40000000 make 5,368,709,120 bytes.
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!path.empty() && GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        offset_ = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

LogFollower::~LogFollower()
{
    // The worker waits on stop_, so it has to be joined before the handle is closed. After an
    // earlier finish() this just reads on from offset_, taking no line twice.
    finish();
    CloseHandle(stop_);
}

void LogFollower::start()
{
    if (path_.empty() || worker_.joinable())
        return;
    // The event is manual-reset and stays set after finish(); without this a restarted worker
    // would stop after one poll.
    ResetEvent(stop_);
    worker_ = std::thread([this] {
        do
            poll();
        while (WaitForSingleObject(stop_, kPollMs) == WAIT_TIMEOUT);
    });
}

// Joins the worker before the last poll, so offset_ and pending_ are never used by two threads at
// once. That poll catches lines written after the worker's last look, and also serves when start()
// was never called.
void LogFollower::finish()
{
    SetEvent(stop_);
    if (worker_.joinable())
        worker_.join();
    if (!path_.empty())
        poll();
}

void LogFollower::poll()
{
    HANDLE file = CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    // Nothing is lost: offset_ has not moved, so the next poll reads from the same place.
    if (file == INVALID_HANDLE_VALUE)
        return;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset_);
    SetFilePointerEx(file, at, nullptr, FILE_BEGIN);
    char buffer[8192];
    DWORD count = 0;
    while (ReadFile(file, buffer, sizeof buffer, &count, nullptr) && count > 0) {
        // A read can end inside a line, or inside a UTF-8 character. The tail waits here for its
        // CRLF: "a\r\nb" yields "a" and keeps "b" for a later poll.
        pending_.append(buffer, count);
        offset_ += count;
    }
    CloseHandle(file);
    for (size_t end; (end = pending_.find("\r\n")) != std::string::npos; pending_.erase(0, end + 2)) {
        const size_t skip = pending_.compare(0, kLogByteOrderMarkBytes, kLogByteOrderMark) == 0
                                ? kLogByteOrderMarkBytes
                                : 0;
        take(pending_.substr(skip, end - skip));
    }
}

void LogFollower::take(const std::string& line)
{
    std::vector<std::string> fields;
    // thread_ is the thread that constructed the follower, not the worker running this, so calls
    // made on another thread are ignored. The failed split is tested first, before its fields are
    // trusted.
    if (!splitLogLine(line, fields) || fields[1] != process_ || fields[2] != thread_ || fields[3] == "qantrel.exe")
        return;
    heard_ = true;
    const std::string& kind = fields[4];
    const std::wstring text = fromUtf8(fields[5]);
    if (showMessages_ && kind == "message")
        printErr(L"  " + text);
    if (kind == "error" && toolsError_.empty())
        toolsError_ = text;
    if ((kind == "refused" || kind == "failed") && failure_.empty())
        failure_ = text;
}
