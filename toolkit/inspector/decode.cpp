// A stand-in DBTL50T.DLL that decodes and logs the requests QANTREL.DLL sends, and does no
// database work: every call is decoded into named fields and logged (to standard error, or appended to the file named by
// QANTREL_INSPECT_LOG); the password in a connection string is printed as ***. It sends a
// few progress messages, asks the confirm question where the record has one, and succeeds,
// unless that question is answered No. Its output opens with a banner and its version
// resource says it, so that a copy left in a host's folder cannot pass for the real library.
//
// Like a tools library, it sends its texts in the system's ANSI code page: in Chinese where
// that code page carries Chinese, else in English. Its log goes to a console as UTF-16, so
// that it reads right whatever the console's code page, and to a file or a pipe in the ANSI
// code page, where the texts of the request are as the host sent them.
#include <windows.h>

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "copies.h"
#include "tools/records.h"

namespace {

enum FieldKind { kNumber, kText, kCallback, kFlags, kBytes, kAddress };

struct Field {
    unsigned offset;
    unsigned width;
    FieldKind kind;
    const char* name;
};

// A text of the inspector's own, in UTF-8: Chinese, and English for a code page without it.
struct Words {
    const char* chinese;
    const char* english;
};

const Words kReceived = { "检查器: 已收到请求", "inspector: request received" };
const Words kLogged = { "检查器: 请求已记录", "inspector: request logged" };
const Words kGoOnWithBackup = { "检查器: 继续备份吗?", "inspector: go on with the backup?" };
const Words kOverwriteFiles = { "检查器: 覆盖已有的文件吗?", "inspector: overwrite the existing files?" };
const Words kOverwriteSql = { "检查器: 覆盖SQL文件吗?", "inspector: overwrite the SQL file?" };
const Words kReallyErase = { "检查器: 确实要删除数据库吗?", "inspector: really erase the database?" };

struct RecordLayout {
    const char* entry;
    const char* record;
    unsigned size;
    const Field* fields;
    unsigned fieldCount;
    int statusOffset;   // ShowStatusMessage, or -1
    int confirmOffset;  // the confirm callback, or -1
    const Words* question;
};

#define FIELD(type, member, kind, name) \
    { offsetof(type, member), sizeof(static_cast<type*>(nullptr)->member), kind, name }

const Field kToolsInitFields[] = {
    FIELD(ToolsInitRecord, pfnReportError, kCallback, "error callback"),
};

const Field kBackupFields[] = {
    FIELD(BackupRecord, wVersion, kNumber, "version"),
    FIELD(BackupRecord, pszOutputDir, kText, "output directory"),
    FIELD(BackupRecord, pszConnection, kText, "connection"),
    FIELD(BackupRecord, pszEngine, kText, "engine"),
    FIELD(BackupRecord, pfnConfirm, kCallback, "confirm callback"),
    FIELD(BackupRecord, pfnReportError, kCallback, "error callback"),
    FIELD(BackupRecord, pfnStatusMessage, kCallback, "message callback"),
    FIELD(BackupRecord, pfnStatusMessage2, kCallback, "message callback 2"),
    FIELD(BackupRecord, byFlags, kFlags, "flags"),
    FIELD(BackupRecord, abyReserved, kBytes, "reserved"),
};

const Field kInfoFields[] = {
    FIELD(InfoRecord, wVersion, kNumber, "version"),
    FIELD(InfoRecord, pfnReportError, kCallback, "error callback"),
    FIELD(InfoRecord, pszDbFile, kText, "database file"),
    FIELD(InfoRecord, pszInfo1, kAddress, "information buffer 1"),
    FIELD(InfoRecord, pszInfo2, kAddress, "information buffer 2"),
    FIELD(InfoRecord, pszInfo3, kAddress, "information buffer 3"),
    FIELD(InfoRecord, byFlags, kFlags, "flags"),
    FIELD(InfoRecord, abyInfoBlock, kBytes, "information block"),
    FIELD(InfoRecord, pfnStatusMessage, kCallback, "message callback"),
    FIELD(InfoRecord, pfnStatusMessage2, kCallback, "message callback 2"),
    FIELD(InfoRecord, pInfoArea, kAddress, "36-byte area"),
    FIELD(InfoRecord, pszInfo4, kAddress, "information buffer 4"),
};

const Field kUnloadFields[] = {
    FIELD(UnloadRecord, wVersion, kNumber, "version"),
    FIELD(UnloadRecord, pszConnection, kText, "connection"),
    FIELD(UnloadRecord, pszEngine, kText, "engine"),
    FIELD(UnloadRecord, pszOutputDir, kText, "output directory"),
    FIELD(UnloadRecord, pszReloadPath, kText, "reload script"),
    FIELD(UnloadRecord, pfnReportError, kCallback, "error callback"),
    FIELD(UnloadRecord, pfnStatusMessage, kCallback, "message callback"),
    FIELD(UnloadRecord, pfnStatusMessage2, kCallback, "message callback 2"),
    FIELD(UnloadRecord, pfnConfirm, kCallback, "confirm callback"),
    FIELD(UnloadRecord, byInteractiveMark, kNumber, "interactive mark"),
    FIELD(UnloadRecord, byFlags, kFlags, "flags"),
    FIELD(UnloadRecord, abyInfoBlock, kBytes, "information block"),
    FIELD(UnloadRecord, apszEmpty, kBytes, "four empty-text addresses"),
    FIELD(UnloadRecord, wValue71, kNumber, "fixed value at 71"),
    FIELD(UnloadRecord, byFlags73, kFlags, "fixed flags at 73"),
    FIELD(UnloadRecord, wValue78, kNumber, "fixed value at 78"),
    FIELD(UnloadRecord, wValue80, kNumber, "fixed value at 80"),
};

const Field kTranslateFields[] = {
    FIELD(TranslateRecord, wVersion, kNumber, "version"),
    FIELD(TranslateRecord, pszLogFile, kText, "log file"),
    FIELD(TranslateRecord, pszSqlPath, kText, "SQL file"),
    FIELD(TranslateRecord, pfnConfirm, kCallback, "confirm callback"),
    FIELD(TranslateRecord, pfnReportError, kCallback, "error callback"),
    FIELD(TranslateRecord, pfnStatusMessage, kCallback, "message callback"),
    FIELD(TranslateRecord, byFlags, kFlags, "flags"),
};

const Field kTruncateFields[] = {
    FIELD(TruncateRecord, wVersion, kNumber, "version"),
    FIELD(TruncateRecord, pszConnection, kText, "connection"),
    FIELD(TruncateRecord, pszEngine, kText, "engine"),
    FIELD(TruncateRecord, pfnReportError, kCallback, "error callback"),
    FIELD(TruncateRecord, pfnStatusMessage, kCallback, "message callback"),
    FIELD(TruncateRecord, byFlags, kFlags, "flags"),
};

const Field kCreateFields[] = {
    FIELD(CreateRecord, wVersion, kNumber, "version"),
    FIELD(CreateRecord, pszDbFile, kText, "database file"),
    FIELD(CreateRecord, pszLogFile, kText, "log file"),
    FIELD(CreateRecord, pszEngine, kText, "engine"),
    FIELD(CreateRecord, wValue14, kNumber, "fixed value at 14"),
    FIELD(CreateRecord, pszCollation, kText, "collation"),
    FIELD(CreateRecord, pfnReportError, kCallback, "error callback"),
    FIELD(CreateRecord, pfnStatusMessage, kCallback, "message callback"),
    FIELD(CreateRecord, wValue28, kNumber, "fixed value at 28"),
    FIELD(CreateRecord, byInteractiveMark, kNumber, "interactive mark"),
    FIELD(CreateRecord, byFlags, kFlags, "flags"),
};

const Field kEraseFields[] = {
    FIELD(EraseRecord, wVersion, kNumber, "version"),
    FIELD(EraseRecord, pszDbFile, kText, "database file"),
    FIELD(EraseRecord, pfnConfirm, kCallback, "confirm callback"),
    FIELD(EraseRecord, pfnReportError, kCallback, "error callback"),
    FIELD(EraseRecord, pfnStatusMessage, kCallback, "message callback"),
    FIELD(EraseRecord, byFlags, kFlags, "flags"),
};

const Field kValidateFields[] = {
    FIELD(ValidateRecord, wVersion, kNumber, "version"),
    FIELD(ValidateRecord, pszConnection, kText, "connection"),
    FIELD(ValidateRecord, pszEngine, kText, "engine"),
    FIELD(ValidateRecord, pfnReportError, kCallback, "error callback"),
    FIELD(ValidateRecord, pfnStatusMessage, kCallback, "message callback"),
    FIELD(ValidateRecord, pfnStatusMessage2, kCallback, "message callback 2"),
    FIELD(ValidateRecord, byFlags, kFlags, "flags"),
};

#define LAYOUT(entry, type, fields, status, confirm, question) \
    { entry, #type, sizeof(type), fields, sizeof(fields) / sizeof(fields[0]), status, confirm, question }

const RecordLayout kToolsInit = LAYOUT("DBToolsInit", ToolsInitRecord, kToolsInitFields, -1, -1, nullptr);
const RecordLayout kToolsFini = LAYOUT("DBToolsFini", ToolsInitRecord, kToolsInitFields, -1, -1, nullptr);
const RecordLayout kBackup = LAYOUT("DBBackup", BackupRecord, kBackupFields,
                                    offsetof(BackupRecord, pfnStatusMessage),
                                    offsetof(BackupRecord, pfnConfirm), &kGoOnWithBackup);
const RecordLayout kInfo = LAYOUT("DBInfo", InfoRecord, kInfoFields,
                                  offsetof(InfoRecord, pfnStatusMessage), -1, nullptr);
const RecordLayout kUnload = LAYOUT("DBUnload", UnloadRecord, kUnloadFields,
                                    offsetof(UnloadRecord, pfnStatusMessage),
                                    offsetof(UnloadRecord, pfnConfirm), &kOverwriteFiles);
const RecordLayout kTranslate = LAYOUT("DBTranslateLog", TranslateRecord, kTranslateFields,
                                       offsetof(TranslateRecord, pfnStatusMessage),
                                       offsetof(TranslateRecord, pfnConfirm), &kOverwriteSql);
const RecordLayout kTruncate = LAYOUT("DBTruncateLog", TruncateRecord, kTruncateFields,
                                      offsetof(TruncateRecord, pfnStatusMessage), -1, nullptr);
const RecordLayout kCreate = LAYOUT("DBCreate", CreateRecord, kCreateFields,
                                    offsetof(CreateRecord, pfnStatusMessage), -1, nullptr);
const RecordLayout kErase = LAYOUT("DBErase", EraseRecord, kEraseFields,
                                   offsetof(EraseRecord, pfnStatusMessage),
                                   offsetof(EraseRecord, pfnConfirm), &kReallyErase);
const RecordLayout kValidate = LAYOUT("DBValidate", ValidateRecord, kValidateFields,
                                      offsetof(ValidateRecord, pfnStatusMessage), -1, nullptr);

// ---- Texts ----
// The log is built in UTF-8; texts of the request arrive in the ANSI code page.

std::wstring widen(const std::string& bytes, UINT codePage)
{
    std::wstring wide(bytes.size() + 1, L'\0');
    wide.resize(MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), &wide[0],
                                    static_cast<int>(wide.size())));
    return wide;
}

std::string narrow(const std::wstring& wide, UINT codePage, bool* lossy = nullptr)
{
    BOOL usedDefault = FALSE;
    const bool utf8 = codePage == CP_UTF8;
    std::string bytes(wide.size() * 4 + 1, '\0');
    bytes.resize(WideCharToMultiByte(codePage, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, wide.data(),
                                     static_cast<int>(wide.size()), &bytes[0], static_cast<int>(bytes.size()),
                                     nullptr, utf8 ? nullptr : &usedDefault));
    if (lossy)
        *lossy = usedDefault != FALSE;
    return bytes;
}

std::string ansiToUtf8(const std::string& ansi) { return narrow(widen(ansi, CP_ACP), CP_UTF8); }

// What the inspector sends a callback: its Chinese where the ANSI code page carries it.
std::string ansiWords(const Words& words)
{
    bool lossy = false;
    const std::string chinese = narrow(widen(words.chinese, CP_UTF8), CP_ACP, &lossy);
    return lossy ? std::string(words.english) : chinese;
}

std::string format(const char* pattern, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, pattern);
    vsnprintf(buffer, sizeof buffer, pattern, args);
    va_end(args);
    return buffer;
}

std::string setting(const char* name);

// The password's value is never shown; everything else is shown as it is. With
// QANTREL_INSPECT_PASSWORD set, it says whether the password is that one, so that a test or
// an operator can check what arrived without it being shown.
std::string maskPassword(std::string text)
{
    const std::string expected = setting("QANTREL_INSPECT_PASSWORD");
    for (size_t at = text.find("PWD="); at != std::string::npos; at = text.find("PWD=", at + 4)) {
        const size_t start = at + 4;
        const size_t end = std::min(text.find(';', start), text.size());
        const std::string verdict = expected.empty()                            ? ""
                                    : text.substr(start, end - start) == expected ? " (the expected password)"
                                                                                  : " (not the expected password)";
        text.replace(start, end - start, "***" + verdict);
    }
    return text;
}

uint32_t readUnsigned(const uint8_t* p, unsigned width)
{
    uint32_t value = 0;
    for (unsigned i = 0; i < width && i < 4; ++i)
        value |= static_cast<uint32_t>(p[i]) << (8 * i);
    return value;
}

std::string describe(const Field& field, const uint8_t* record)
{
    const uint8_t* p = record + field.offset;
    const uint32_t value = readUnsigned(p, field.width);
    switch (field.kind) {
    case kNumber:
        return format("%u (0x%X)", value, value);
    case kText:
        if (!value)
            return "(null)";
        return "\"" + ansiToUtf8(maskPassword(reinterpret_cast<const char*>(value))) + "\"";
    case kCallback:
    case kAddress:
        return value ? format("0x%08X", value) : "(null)";
    case kFlags: {
        std::string bits = format("0x%02X  bits set:", value);
        for (int bit = 0; bit < 8; ++bit)
            if (value & (1u << bit))
                bits += format(" %d", bit);
        return value ? bits : format("0x%02X  no bits set", value);
    }
    case kBytes: {
        std::string bytes;
        for (unsigned i = 0; i < field.width; ++i)
            bytes += format(i ? " %02X" : "%02X", p[i]);
        return bytes;
    }
    }
    return "";
}

// Read live from the process environment, so a host may change them between calls; in the
// ANSI code page, whatever its length.
std::string setting(const char* name)
{
    // Read as UTF-16 and converted: Wine's GetEnvironmentVariableA cuts double-byte texts.
    const std::wstring wideName = widen(name, CP_ACP);
    const DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (size == 0)
        return std::string();
    std::wstring wide(size, L'\0');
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
        const size_t end = std::min(list.find(' ', at), list.size());
        if (end > at && lstrcmpiA(list.substr(at, end - at).c_str(), entry) == 0)
            return true;
        at = end + 1;
    }
    return false;
}

const char kBanner[] =
    "=== QANTREL request inspector standing in for DBTL50T.DLL: NO database work is done ===\n";
volatile LONG g_bannerShown = 0;

// UTF-16 to a console; the ANSI code page to a file or a pipe.
void writeTo(HANDLE out, const std::string& utf8)
{
    if (!out || out == INVALID_HANDLE_VALUE)
        return;
    const std::wstring wide = widen(utf8, CP_UTF8);
    DWORD mode = 0, written = 0;
    if (GetConsoleMode(out, &mode)) {
        WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    const std::string bytes = narrow(wide, CP_ACP);
    WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

void writeLog(const std::string& text)
{
    const std::string path = setting("QANTREL_INSPECT_LOG");
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    HANDLE out = err;
    bool close = false;
    if (!path.empty()) {
        out = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        close = out != INVALID_HANDLE_VALUE;
        if (!close) {
            writeTo(err, "inspector: warning: cannot open the log " + ansiToUtf8(path) +
                             format(" (error %lu); writing to standard error\n", GetLastError()));
            out = err;
        }
    }
    const bool first = InterlockedExchange(&g_bannerShown, 1) == 0;
    writeTo(out, first ? kBanner + text : text);
    if (close)
        CloseHandle(out);
}

std::string decode(const RecordLayout& layout, const uint8_t* record)
{
    std::string text = format("%s(%s, %u bytes)\n", layout.entry, layout.record, layout.size);
    for (unsigned i = 0; i < layout.fieldCount; ++i) {
        const Field& field = layout.fields[i];
        text += format("  +%-3u %-26s ", field.offset, field.name) + describe(field, record) + "\n";
    }
    return text;
}

// With QANTREL_INSPECT_ANSWER=yes or no, a helper thread answers the question box that the
// confirm callback opens, so that scripts and demonstrations run without a person.
struct AutoAnswer {
    DWORD thread;
    WPARAM button;
    volatile LONG done;
};

BOOL CALLBACK answerBox(HWND window, LPARAM param)
{
    auto* answer = reinterpret_cast<AutoAnswer*>(param);
    char cls[16] = "";
    GetClassNameA(window, cls, sizeof cls);
    if (std::strcmp(cls, "#32770") == 0 && GetDlgItem(window, IDYES) && GetDlgItem(window, IDNO)) {
        PostMessageA(window, WM_COMMAND, answer->button, 0);
        InterlockedExchange(&answer->done, 1);
        return FALSE;
    }
    return TRUE;
}

DWORD WINAPI answerLoop(LPVOID param)
{
    auto* answer = static_cast<AutoAnswer*>(param);
    for (int i = 0; i < 500 && !answer->done; ++i) {
        Sleep(10);
        EnumThreadWindows(answer->thread, answerBox, reinterpret_cast<LPARAM>(answer));
    }
    return 0;
}

short callBack(const uint8_t* record, int offset, const char* text)
{
    ToolsCallback callback;
    std::memcpy(&callback, record + offset, sizeof callback);
    return callback ? callback(text) : 0;
}

// QANTREL_INSPECT_ERROR=text: the request is answered with an error report of that text,
// as the real library reports a database in use, say.
void reportSetError(const RecordLayout& layout, const uint8_t* record, std::string& log)
{
    const std::string error = setting("QANTREL_INSPECT_ERROR");
    if (error.empty())
        return;
    for (unsigned i = 0; i < layout.fieldCount; ++i)
        if (std::strcmp(layout.fields[i].name, "error callback") == 0) {
            callBack(record, static_cast<int>(layout.fields[i].offset), error.c_str());
            log += "  error reported: \"" + ansiToUtf8(error) + "\"\n";
            return;
        }
}

// The record's question, answered through its confirm callback (by the inspector's helper
// thread when QANTREL_INSPECT_ANSWER says so). False when it was answered No.
bool askQuestion(const RecordLayout& layout, const uint8_t* record, std::string& log)
{
    const std::string answerSetting = setting("QANTREL_INSPECT_ANSWER");
    AutoAnswer autoAnswer = { GetCurrentThreadId(), 0, 0 };
    HANDLE helper = nullptr;
    const bool yes = lstrcmpiA(answerSetting.c_str(), "yes") == 0;
    if (yes || lstrcmpiA(answerSetting.c_str(), "no") == 0) {
        autoAnswer.button = yes ? IDYES : IDNO;
        helper = CreateThread(nullptr, 0, answerLoop, &autoAnswer, 0, nullptr);
    }
    const std::string question = ansiWords(*layout.question);
    const short answer = callBack(record, layout.confirmOffset, question.c_str());
    if (helper) {
        InterlockedExchange(&autoAnswer.done, 1);
        WaitForSingleObject(helper, INFINITE);
        CloseHandle(helper);
    }
    log += "  question \"" + ansiToUtf8(question) + "\" answered " + (answer ? "yes" : "no") + "\n";
    return answer != 0;
}

long decodeAndAnswer(const RecordLayout& layout, void* pRecord)
{
    const auto* record = static_cast<const uint8_t*>(pRecord);
    std::string log = decode(layout, record);
    bool refused = false;
    if (layout.statusOffset >= 0) {
        callBack(record, layout.statusOffset, ansiWords(kReceived).c_str());
        reportSetError(layout, record, log);
        const std::string delay = setting("QANTREL_INSPECT_DELAY_MS");
        if (!delay.empty())
            Sleep(static_cast<DWORD>(atoi(delay.c_str())));
        // QANTREL_INSPECT_QUESTIONS=none: nothing to confirm, as when the real library finds
        // no file to overwrite.
        if (layout.confirmOffset >= 0 && layout.question && lstrcmpiA(setting("QANTREL_INSPECT_QUESTIONS").c_str(),
                                                                      "none") != 0)
            refused = !askQuestion(layout, record, log);
    }
    // QANTREL_INSPECT_FAIL=DBValidate,...: these entry points fail, as the real ones fail on
    // a damaged database.
    const bool failing = listed("QANTREL_INSPECT_FAIL", layout.entry);
    if (failing)
        log += "  failing: QANTREL_INSPECT_FAIL names it\n";
    // A backup that goes on makes its copies; one refused, failing or with an error makes none.
    if (&layout == &kBackup && !refused && !failing && setting("QANTREL_INSPECT_ERROR").empty()) {
        BackupRecord backup;
        std::memcpy(&backup, record, sizeof backup);
        writeBackupCopies(backup, log);
    }
    if (layout.statusOffset >= 0)
        callBack(record, layout.statusOffset, ansiWords(kLogged).c_str());
    // A No stops the operation here, as it would stop the real one: nothing "succeeds".
    const long result = refused || failing ? 1 : 0;
    writeLog(log + format("  -> returns %ld\n", result));
    return result;
}

}  // namespace

extern "C" {

#define DECODED(name, layout) \
    __declspec(dllexport) long __stdcall name(void* record) { return decodeAndAnswer(layout, record); }

DECODED(DBToolsInit, kToolsInit)
DECODED(DBToolsFini, kToolsFini)
DECODED(DBBackup, kBackup)
DECODED(DBInfo, kInfo)
DECODED(DBUnload, kUnload)
DECODED(DBTranslateLog, kTranslate)
DECODED(DBTruncateLog, kTruncate)
DECODED(DBCreate, kCreate)
DECODED(DBErase, kErase)
DECODED(DBValidate, kValidate)

__declspec(dllexport) long __stdcall DBToolsVersion()
{
    const std::string text = setting("QANTREL_INSPECT_VERSION");
    // All 32 bits: a version of 0x80000000 or more is taken as it is, not clamped.
    const long version = text.empty() ? 0x00050000 : static_cast<long>(strtoul(text.c_str(), nullptr, 0));
    writeLog(format("DBToolsVersion()\n  -> returns %ld (0x%08lX)\n", version,
                    static_cast<unsigned long>(version)));
    return version;
}

}  // extern "C"
