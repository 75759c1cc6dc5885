/*
 * Converts texts between code pages, reads the inspector's settings and writes its log.
 * Conversions go through UTF-16: widen decodes bytes of a given code page and narrow encodes them
 * for another. Settings come back in the ANSI code page, while writeLog takes UTF-8 and leaves the
 * final encoding to writeTo, which chooses it by the kind of handle.
 */
#include "output.h"

#include <cstdarg>
#include <cstdio>

// ansiWords decodes the Chinese as UTF-8, so these literals must reach the binary as UTF-8 bytes,
// whatever the system's code page.
const Words kReceived = { "检查器: 已收到请求", "inspector: request received" };
const Words kLogged = { "检查器: 请求已记录", "inspector: request logged" };
const Words kGoOnWithBackup = { "检查器: 继续备份吗?", "inspector: go on with the backup?" };
const Words kOverwriteFiles = { "检查器: 覆盖已有的文件吗?", "inspector: overwrite the existing files?" };
const Words kOverwriteSql = { "检查器: 覆盖SQL文件吗?", "inspector: overwrite the SQL file?" };
const Words kReallyErase = { "检查器: 确实要删除数据库吗?", "inspector: really erase the database?" };

// ---- Texts ----
// The log is built in UTF-8; texts of the request arrive in the ANSI code page.

std::wstring widen(const std::string& bytes, UINT codePage)
{
    // One unit per byte is room enough, and the extra one keeps the buffer from being empty; an
    // empty text converts to length 0 and stays empty.
    std::wstring wide(bytes.size() + 1, L'\0');
    wide.resize(MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), &wide[0],
                                    static_cast<int>(wide.size())));
    return wide;
}

std::string narrow(const std::wstring& wide, UINT codePage, bool* lossy)
{
    BOOL usedDefault = FALSE;
    const bool utf8 = codePage == CP_UTF8;
    std::string bytes(wide.size() * 4 + 1, '\0');
    // For CP_UTF8 the call fails unless the no-best-fit flag is absent and the used-default
    // pointer is null. For other code pages the flag stops look-alike substitutions, so that a
    // character the page lacks is reported through usedDefault.
    bytes.resize(WideCharToMultiByte(codePage, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, wide.data(),
                                     static_cast<int>(wide.size()), &bytes[0], static_cast<int>(bytes.size()),
                                     nullptr, utf8 ? nullptr : &usedDefault));
    if (lossy)
        *lossy = usedDefault != FALSE;
    return bytes;
}

std::string ansiToUtf8(const std::string& ansi) { return narrow(widen(ansi, CP_ACP), CP_UTF8); }

std::string ansiWords(const Words& words)
{
    bool lossy = false;
    const std::string chinese = narrow(widen(words.chinese, CP_UTF8), CP_ACP, &lossy);
    // A single character that the code page lacks turns the whole text to English, so a reader
    // does not get question marks within the Chinese.
    return lossy ? std::string(words.english) : chinese;
}

std::string format(const char* pattern, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, pattern);
    // Longer output is cut but still ends in a zero byte, which is why texts of unknown length are
    // better joined with + than passed through here.
    vsnprintf(buffer, sizeof buffer, pattern, args);
    va_end(args);
    return buffer;
}

// ---- Settings ----

std::string setting(const char* name)
{
    // Read as UTF-16 and converted: Wine's GetEnvironmentVariableA cuts double-byte texts.
    const std::wstring wideName = widen(name, CP_ACP);
    const DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (size == 0)
        return std::string();
    std::wstring wide(size, L'\0');
    // The first call counts the terminating zero and the second does not, so the resize drops it:
    // for "yes" they return 4 and 3. A variable set to nothing gives 1 and 0 and reads like an
    // unset one.
    wide.resize(GetEnvironmentVariableW(wideName.c_str(), &wide[0], size));
    return narrow(wide, CP_ACP);
}

// True when the setting lists the entry point (names separated by commas or blanks).
bool listed(const char* settingName, const char* entry)
{
    std::string list = setting(settingName);
    for (char& c : list)
        if (c == ',' || c == ';')
            c = ' ';
    for (size_t at = 0; at < list.size();) {
        // For the last name find gives npos, and min turns that into the end of the list. In
        // "DBValidate, DBErase" the comma becomes a blank, the names span 0 to 10 and 12 to 19,
        // and the empty piece at 11 is skipped.
        const size_t end = std::min(list.find(' ', at), list.size());
        if (end > at && lstrcmpiA(list.substr(at, end - at).c_str(), entry) == 0)
            return true;
        at = end + 1;
    }
    return false;
}

// ---- The log ----

namespace {

const char kBanner[] = "=== QANTREL request inspector standing in for DBTL50T.DLL: NO database work is done ===\n";
volatile LONG g_bannerShown = 0;

// UTF-16 to a console; the ANSI code page to a file or a pipe.
void writeTo(HANDLE out, const std::string& utf8)
{
    if (!out || out == INVALID_HANDLE_VALUE)
        return;
    const std::wstring wide = widen(utf8, CP_UTF8);
    DWORD mode = 0, written = 0;
    // Succeeds for a console handle and fails for a file or a pipe, so it serves as the test
    // between the two.
    if (GetConsoleMode(out, &mode)) {
        WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    const std::string bytes = narrow(wide, CP_ACP);
    WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace

void writeLog(const std::string& text)
{
    const std::string path = setting("QANTREL_INSPECT_LOG");
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    HANDLE out = err;
    bool close = false;
    if (!path.empty()) {
        // Append access alone puts each write at the file's end, and the sharing lets others read
        // or write the log meanwhile. The file is opened anew for each text, so a changed setting
        // takes effect at the next call.
        out = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
        close = out != INVALID_HANDLE_VALUE;
        if (!close) {
            writeTo(err, "inspector: warning: cannot open the log " + ansiToUtf8(path) +
                             format(" (error %lu); writing to standard error\n", GetLastError()));
            out = err;
        }
    }
    // The exchange lets exactly one caller see 0, so threads that log at the same moment do not
    // both write the banner.
    const bool first = InterlockedExchange(&g_bannerShown, 1) == 0;
    writeTo(out, first ? kBanner + text : text);
    // Closes just a file opened here; the standard error handle belongs to the process and must
    // stay open.
    if (close)
        CloseHandle(out);
}
