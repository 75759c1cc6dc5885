#include "harness.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

HostState g_host;

// The text count and the option flag fix the size of the argument list, to which callExport adds
// one word for the interactive argument: BACKUPDB takes 6 + 1 = 7 words or 28 bytes, and UNLOADDB,
// the one with an option, 7 + 1 + 1 = 9 words or 36 bytes.
const ExportInfo kExports[9] = {
    { "BACKUPDB", 1, 6, false }, { "CREATEDB", 2, 6, false },  { "DBTVER", 3, 0, false },
    { "ERASEDB", 4, 2, false },  { "RESTOREDB", 5, 6, false }, { "TRANSLOG", 6, 4, false },
    { "TRUNCLOG", 7, 5, false }, { "UNLOADDB", 8, 7, true },   { "VALIDATEDB", 9, 5, false },
};

// holdsPassword searches raw memory for this text, so it must be one that does not turn up there
// by chance.
const char kPassword[] = "s3cr3t!";
const char kEngineDefault[] = "C:\\Sybase\\SQL Anywhere 5.0\\win32\\dbeng50.exe";

// Each argument list has as many texts as kExports gives for that export, the empty ones included,
// because callExport checks the count.
const std::vector<ValidCall> kValidCalls = {
    { "BACKUPDB", { "C:\\DB", "demo.db", "u1", kPassword, "", "" }, kEntryBackup, 22, 14, 18, true },
    { "RESTOREDB", { "C:\\DB", "demo.db", "u1", kPassword, "", "" }, kEntryBackup, 22, 14, 18, true },
    { "VALIDATEDB", { "C:\\DB", "demo.db", "u1", kPassword, "" }, kEntryValidate, 18, -1, 14, true },
    { "TRUNCLOG", { "C:\\DB", "demo.db", "u1", kPassword, "" }, kEntryTruncateLog, 14, -1, 10, true },
    { "UNLOADDB", { "D:\\DATA", "S.DB", "u1", kPassword, "", "", "" }, kEntryUnload, 22, 30, 18, true },
    { "CREATEDB", { "D:\\DATA", "s.db", "", "", "", "" }, kEntryCreate, 24, -1, 20, false },
    { "ERASEDB", { "C:\\DB", "demo.db" }, kEntryErase, 14, 6, 10, false },
    { "TRANSLOG", { "D:\\LOG", "s.log", "", "" }, kEntryTranslateLog, 22, 14, 18, false },
};

void PrintTo(const ValidCall& call, std::ostream* os) { *os << call.name; }

std::vector<const char*> backupArgs() { return { "C:\\DB", "demo.db", "u1", kPassword, "", "" }; }

// An unknown name throws instead of returning a default, since callExport could not build a stack
// of the right size for it.
const ExportInfo& exportInfo(const std::string& name)
{
    for (const ExportInfo& info : kExports)
        if (name == info.name)
            return info;
    throw std::runtime_error("no export " + name);
}

int callExportRaw(const std::string& name, const std::vector<uint32_t>& args, int* popped)
{
    FARPROC fn = GetProcAddress(g_host.qantrel, name.c_str());
    if (!fn)
        throw std::runtime_error("export missing: " + name);
    watchdogStep("the call of " + name);
    // A value of the host's own before the call: a success must set 0 itself.
    SetLastError(kHostLastError);
    const long result = stack_checked_call(reinterpret_cast<const void*>(fn), args.data(),
                                           static_cast<int>(args.size()), popped);
    g_host.lastError = GetLastError();
    return static_cast<int>(result);
}

// Builds the argument words in declaration order: the texts, then the option where the export has
// one, then the interactive argument. The module receives the text pointers themselves, so the
// texts must live until the call returns.
int callExport(const std::string& name, const std::vector<const char*>& texts, int interactive, unsigned option)
{
    const ExportInfo& info = exportInfo(name);
    EXPECT_EQ(static_cast<size_t>(info.texts), texts.size()) << name << " takes " << info.texts;
    std::vector<uint32_t> args;
    for (const char* text : texts)
        args.push_back(reinterpret_cast<uint32_t>(text));
    if (info.option)
        args.push_back(option);
    args.push_back(static_cast<uint32_t>(interactive));
    // -1 is no possible byte count, so a count that was never written cannot pass for a correct
    // one.
    int popped = -1;
    const int result = callExportRaw(name, args, &popped);
    // A stdcall export removes 4 bytes per argument itself; one built as cdecl would remove 0 and
    // fail here.
    EXPECT_EQ(static_cast<int>(args.size() * 4), popped) << name << " removed the wrong bytes";
    return result;
}

// Returns a copy made under the lock, so callers can walk it without holding the lock while
// further events are added. Each call copies the whole log again.
std::vector<Event> events()
{
    std::lock_guard<std::mutex> guard(g_host.lock);
    return g_host.events;
}

std::vector<Event> eventsOf(const std::string& kind)
{
    std::vector<Event> out;
    for (const Event& e : events())
        if (e.kind == kind)
            out.push_back(e);
    return out;
}

std::vector<Event> boxes() { return eventsOf("box"); }

std::string box(const std::string& title, const std::string& text, int style)
{
    return "box " + title + "|" + text + "|" + std::to_string(style);
}

std::string box(const Event& e) { return box(e.title, e.name, static_cast<int>(e.value)); }

std::vector<std::string> boxLines()
{
    std::vector<std::string> lines;
    for (const Event& e : boxes())
        lines.push_back(box(e));
    return lines;
}

// Maps the text of a refusal to the last error that must come with it, so a test row needs only
// the message. A message missing from the table gives 0, the same value as success.
DWORD refusalCode(const std::string& message)
{
    static const std::map<std::string, DWORD> codes = {
        { "没有指定数据库路径!", QANTREL_E_NO_DB_PATH },
        { "没有指定数据库文件名!", QANTREL_E_NO_DB_FILE },
        { "没有指定数据库引擎路径!", QANTREL_E_NO_ENGINE },
        { "没有指定用户名!", QANTREL_E_NO_USER_ID },
        { "没有指定密码!", QANTREL_E_NO_PASSWORD },
        { "没有指定重装SQL文件名!", QANTREL_E_NO_RELOAD_FILE },
        { "没有指定日志文件路径!", QANTREL_E_NO_LOG_PATH },
        { "没有指定日志文件名!", QANTREL_E_NO_LOG_FILE },
        { "没有指定数据库日志文件名!", QANTREL_E_NO_DB_LOG_FILE },
        { "没有指定数据库引擎文件名!", QANTREL_E_NO_ENGINE_FILE },
        { "用户名不能包含分号!", QANTREL_E_USER_ID_SEMICOLON },
        { "密码不能包含分号!", QANTREL_E_PASSWORD_SEMICOLON },
        { "数据库路径不能包含分号!", QANTREL_E_DB_PATH_SEMICOLON },
        { "参数包含不完整的字符!", QANTREL_E_BROKEN_CHARACTER },
        { "输出目录路径太长!", QANTREL_E_OUTPUT_DIR_TOO_LONG },
        { "数据库连接字符串太长!", QANTREL_E_CONNECTION_TOO_LONG },
        { "数据库引擎路径太长!", QANTREL_E_ENGINE_TOO_LONG },
        { "数据库文件路径太长!", QANTREL_E_DB_FILE_TOO_LONG },
        { "重装SQL文件路径太长!", QANTREL_E_RELOAD_PATH_TOO_LONG },
        { "日志文件路径太长!", QANTREL_E_LOG_PATH_TOO_LONG },
        { "数据库日志文件路径太长!", QANTREL_E_DB_LOG_PATH_TOO_LONG },
        { "排序规则标签太长!", QANTREL_E_COLLATION_TOO_LONG },
        { "内存不够!", QANTREL_E_OUT_OF_MEMORY },
    };
    const auto found = codes.find(message);
    return found == codes.end() ? 0 : found->second;
}

// Runs each row with four interactive values. Only 1 may show the error box; 0, 2 and -1 must
// refuse silently, with the same return value 1 and the same last error.
void expectRefusals(const char* name, const std::vector<Refusal>& rows)
{
    for (const Refusal& row : rows) {
        for (int interactive : { 1, 0, 2, -1 }) {
            // Without this the trace would still hold the events of the previous round and the
            // comparison below would fail.
            clearEvents();
            EXPECT_EQ(1, callExport(name, row.args, interactive)) << name << ": " << utf8(row.message);
            EXPECT_CODE_EQ(refusalCode(row.message), g_host.lastError)
                << name << ": " << utf8(row.message) << ", nInteractive " << interactive;
            // The whole trace is compared, not just the boxes, so a refusal that had already
            // loaded the tools library or called an entry point fails too.
            std::vector<std::string> expected;
            // 16 is MB_ICONERROR with a single OK button.
            if (interactive == 1)
                expected.push_back(box("错误", row.message, 16));
            EXPECT_TEXT_EQ(expected, trace())
                << name << ": " << utf8(row.message) << ", nInteractive " << interactive;
            if (!boxes().empty()) {
                EXPECT_TRUE(boxes()[0].window.exists) << name << ": shown before the tear-down";
            }
        }
    }
}

// Turns the log into one line per event, in order, for comparison with a plain list of strings. A
// callback at offset 22 that returned 1 becomes "callback +22 -> 1", and a kind with no details of
// its own, such as free, becomes just its name.
std::vector<std::string> trace()
{
    std::vector<std::string> lines;
    for (const Event& e : events()) {
        // Texts are left out here; textAt and terminatedAt examine them by entry and offset.
        if (e.kind == "text")
            continue;
        if (e.kind == "box")
            lines.push_back(box(e));
        else if (e.kind == "entry")
            lines.push_back("call " + e.name);
        else if (e.kind == "callback")
            lines.push_back("callback +" + std::to_string(e.value) + " -> " + std::to_string(e.result));
        else if (e.kind == "show")
            lines.push_back("show " + std::to_string(e.value));
        else if (e.kind == "caption" || e.kind == "load" || e.kind == "getproc")
            lines.push_back(e.kind + " " + e.name);
        else
            lines.push_back(e.kind);
    }
    return lines;
}

// Counts whole lines only: "call DBInfo" matches that exact line and not a longer one that
// contains it.
int countOf(const std::string& line)
{
    const auto lines = trace();
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// Later calls overwrite earlier ones, so the last record wins. If the entry was never called the
// result is empty, and u16 or u32 on it then throws.
std::vector<uint8_t> lastRecord(int entry)
{
    std::vector<uint8_t> bytes;
    for (const Event& e : events())
        if (e.kind == "entry" && e.name == kStandinEntryNames[entry])
            bytes = e.bytes;
    return bytes;
}

// In a text event the title holds the entry's name and the value holds the field offset, unlike an
// entry event, which has the entry's name in name. The result points into all, so the caller must
// keep that vector alive while using it.
static const Event* lastText(const std::vector<Event>& all, int entry, int offset)
{
    const Event* found = nullptr;
    for (const Event& e : all)
        if (e.kind == "text" && e.title == kStandinEntryNames[entry] && e.value == offset)
            found = &e;
    return found;
}

std::string textAt(int entry, int offset)
{
    const auto all = events();
    const Event* e = lastText(all, entry, offset);
    // The marker keeps a field that was never reported apart from one whose text was empty.
    return e ? e->name : "<no such text>";
}

::testing::AssertionResult terminatedAt(int entry, int offset)
{
    const auto all = events();
    const Event* e = lastText(all, entry, offset);
    if (!e)
        return ::testing::AssertionFailure() << kStandinEntryNames[entry] << " got no text at +" << offset;
    // A separate failure from the one above: here the text did arrive, but its buffer ended before
    // a zero was found.
    if (!e->terminated)
        return ::testing::AssertionFailure() << "the text at +" << offset << " of " << kStandinEntryNames[entry]
                                             << " has no zero within its buffer";
    return ::testing::AssertionSuccess();
}

// Every load of the tools library among the events so far was matched by one free.
static void expectLoadsFreed(const char* when)
{
    int loaded = 0, freed = 0;
    for (const Event& e : events()) {
        // A load that failed has a zero result and leaves nothing to free, so it is not counted.
        loaded += e.kind == "load" && e.result ? 1 : 0;
        freed += e.kind == "free" ? 1 : 0;
    }
    EXPECT_EQ(loaded, freed) << "tools library loads and frees " << when;
}

void clearEvents()
{
    // The check comes first for two reasons: clearing would lose the loads it counts, and it calls
    // events(), which takes the same non-recursive lock and would deadlock below the guard.
    expectLoadsFreed("before the log was cleared");
    std::lock_guard<std::mutex> guard(g_host.lock);
    g_host.events.clear();
}

SoakSizes g_soakSizes;

// A size changes only when its flag is given as one argument, as in --soak-calls=500; the last one
// wins if it is repeated. Other arguments are skipped, and a value that is not a number becomes 0
// through atoi.
void readSoakSizes(int argc, char** argv)
{
    const struct {
        const char* flag;
        int* size;
    } flags[] = { { "--soak-calls=", &g_soakSizes.calls },
                  { "--logged-soak-calls=", &g_soakSizes.loggedCalls },
                  { "--race-rounds=", &g_soakSizes.raceRounds } };
    for (int i = 1; i < argc; ++i)
        for (const auto& f : flags)
            if (strncmp(argv[i], f.flag, strlen(f.flag)) == 0)
                *f.size = atoi(argv[i] + strlen(f.flag));
}

// One UTF-16 unit per input byte is room enough for code page 936 and for UTF-8, so the text is
// converted in one call and then cut to the length returned. A failed conversion returns 0 and so
// gives an empty string.
std::wstring wide(const std::string& text, UINT codePage)
{
    // The conversion functions treat a length of 0 as an error, so empty text is answered here.
    if (text.empty())
        return std::wstring();
    std::wstring out(text.size(), L'\0');
    out.resize(MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), &out[0],
                                   static_cast<int>(out.size())));
    return out;
}

namespace {

std::string narrow(const std::wstring& text, UINT codePage)
{
    if (text.empty())
        return std::string();
    // A UTF-16 unit needs at most 3 bytes in UTF-8 and 2 in code page 936, so 4 is enough for
    // both.
    std::string out(text.size() * 4, '\0');
    out.resize(WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), &out[0],
                                   static_cast<int>(out.size()), nullptr, nullptr));
    return out;
}

}  // namespace

std::string utf8(const std::wstring& text) { return narrow(text, CP_UTF8); }

// Goes by way of UTF-16, because Windows has no direct conversion between two byte encodings.
std::string utf8(const std::string& text, UINT codePage) { return utf8(wide(text, codePage)); }

std::string gbk(const std::wstring& text) { return narrow(text, 936); }

std::wstring windowText(HWND window)
{
    // The extra character is for the terminating zero that GetWindowTextW writes; its return value
    // leaves the zero out, so the resize removes it again.
    std::wstring text(GetWindowTextLengthW(window) + 1, L'\0');
    text.resize(GetWindowTextW(window, &text[0], static_cast<int>(text.size())));
    return text;
}

// Like trace, but limited to captions and boxes and taken from their UTF-16 texts, so the
// comparison does not depend on any code page.
std::vector<std::wstring> shownTexts()
{
    std::vector<std::wstring> lines;
    for (const Event& e : events()) {
        if (e.kind == "caption")
            lines.push_back(L"caption " + e.wideText);
        else if (e.kind == "box")
            lines.push_back(L"box " + e.wideTitle + L"|" + e.wideText + L"|" + std::to_wstring(e.value));
    }
    return lines;
}

namespace {

const size_t kShortText = 100;  // longer texts are shown around their first difference

// A text as a reader wants it, in UTF-8, with its length and positions counted in its own
// units: bytes of code page 936, or UTF-16 characters.
std::string readable(const std::string& text) { return utf8(text); }
std::string readable(const std::wstring& text) { return utf8(text); }
// In code page 936 a byte from 0x81 up starts a two-byte character. This holds only for an index
// at the start of a character, so callers must step from the beginning of the text.
size_t charLength(const std::string& text, size_t i) { return static_cast<unsigned char>(text[i]) >= 0x81 ? 2 : 1; }
size_t charLength(const std::wstring&, size_t) { return 1; }
const char* unit(const std::string&) { return "byte"; }
const char* unit(const std::wstring&) { return "character"; }

// If one text is the start of the other, the result is the length of the shorter: "abc" and "abcd"
// differ at 3.
template <typename Text>
size_t firstDifference(const Text& a, const Text& b)
{
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    return i;
}

// Quoted; a long text as its length and about 40 units from 20 before the difference,
// whole characters only.
template <typename Text>
std::string shown(const Text& text, size_t around)
{
    std::ostringstream out;
    if (text.size() <= kShortText) {
        out << '"' << readable(text) << '"';
        return out.str();
    }
    size_t from = 0, to = 0;
    // The walk goes from character to character, so from and to land on character starts. For 200
    // bytes of two-byte characters with the difference at 101, from stops at 80, since 82 + 20 is
    // more than 101, and to stops at 120.
    for (size_t i = 0; i < text.size(); i += charLength(text, i)) {
        // Written as a sum because around - 20 would wrap to a huge unsigned value for a
        // difference near the start; from then simply stays 0.
        if (i + 20 <= around)
            from = i;
        if (i <= from + 40)
            to = i;
    }
    out << text.size() << " " << unit(text) << "s, at " << unit(text) << " " << from << ": \"..."
        << readable(text.substr(from, to - from)) << "...\"";
    return out.str();
}

template <typename Text>
std::string difference(const Text& expected, const Text& actual)
{
    const size_t at = firstDifference(expected, actual);
    std::ostringstream out;
    out << "expected " << shown(expected, at) << "\n     got " << shown(actual, at);
    // Two short texts are printed whole, so the position is added only when at least one was cut.
    if (expected.size() > kShortText || actual.size() > kShortText)
        out << "\n   first difference at " << unit(expected) << " " << at;
    return out.str();
}

template <typename Text>
::testing::AssertionResult sameText(const char* expectedExpr, const char* actualExpr, const Text& expected,
                                    const Text& actual)
{
    if (expected == actual)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << actualExpr << " is not " << expectedExpr << ":\n   " << difference(expected, actual);
}

template <typename Text>
::testing::AssertionResult sameLines(const char* expectedExpr, const char* actualExpr,
                                     const std::vector<Text>& expected, const std::vector<Text>& actual)
{
    if (expected == actual)
        return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    failure << actualExpr << " is not " << expectedExpr << " (" << actual.size() << " lines, expected "
            << expected.size() << "):";
    // The longer list sets the count, so lines without a partner are reported as well.
    const size_t lines = std::max(expected.size(), actual.size());
    for (size_t i = 0; i < lines; ++i) {
        std::ostringstream where;
        where << "\n line " << i + 1 << ": ";
        if (i >= actual.size())
            failure << where.str() << "missing " << shown(expected[i], 0);
        else if (i >= expected.size())
            failure << where.str() << "extra " << shown(actual[i], 0);
        else if (expected[i] != actual[i])
            failure << where.str() << difference(expected[i], actual[i]);
    }
    return failure;
}

}  // namespace

::testing::AssertionResult textsEqual(const char* expectedExpr, const char* actualExpr, const std::string& expected,
                                      const std::string& actual)
{
    return sameText(expectedExpr, actualExpr, expected, actual);
}

::testing::AssertionResult textsEqual(const char* expectedExpr, const char* actualExpr,
                                      const std::vector<std::string>& expected,
                                      const std::vector<std::string>& actual)
{
    return sameLines(expectedExpr, actualExpr, expected, actual);
}

::testing::AssertionResult textsEqual(const char* expectedExpr, const char* actualExpr,
                                      const std::wstring& expected, const std::wstring& actual)
{
    return sameText(expectedExpr, actualExpr, expected, actual);
}

::testing::AssertionResult textsEqual(const char* expectedExpr, const char* actualExpr,
                                      const std::vector<std::wstring>& expected,
                                      const std::vector<std::wstring>& actual)
{
    return sameLines(expectedExpr, actualExpr, expected, actual);
}

std::string codeName(DWORD code)
{
// The macro gives both the value and its spelling, so a code and its printed name cannot drift
// apart.
#define QANTREL_CODE(name) \
    { \
        name, #name \
    }
    static const std::map<DWORD, const char*> names = {
        QANTREL_CODE(QANTREL_E_NO_DB_PATH),          QANTREL_CODE(QANTREL_E_NO_DB_FILE),
        QANTREL_CODE(QANTREL_E_NO_ENGINE),           QANTREL_CODE(QANTREL_E_NO_USER_ID),
        QANTREL_CODE(QANTREL_E_NO_PASSWORD),         QANTREL_CODE(QANTREL_E_NO_RELOAD_FILE),
        QANTREL_CODE(QANTREL_E_NO_LOG_PATH),         QANTREL_CODE(QANTREL_E_NO_LOG_FILE),
        QANTREL_CODE(QANTREL_E_NO_DB_LOG_FILE),      QANTREL_CODE(QANTREL_E_NO_ENGINE_FILE),
        QANTREL_CODE(QANTREL_E_USER_ID_SEMICOLON),   QANTREL_CODE(QANTREL_E_PASSWORD_SEMICOLON),
        QANTREL_CODE(QANTREL_E_DB_PATH_SEMICOLON),   QANTREL_CODE(QANTREL_E_OUTPUT_DIR_TOO_LONG),
        QANTREL_CODE(QANTREL_E_CONNECTION_TOO_LONG), QANTREL_CODE(QANTREL_E_ENGINE_TOO_LONG),
        QANTREL_CODE(QANTREL_E_DB_FILE_TOO_LONG),    QANTREL_CODE(QANTREL_E_RELOAD_PATH_TOO_LONG),
        QANTREL_CODE(QANTREL_E_LOG_PATH_TOO_LONG),   QANTREL_CODE(QANTREL_E_DB_LOG_PATH_TOO_LONG),
        QANTREL_CODE(QANTREL_E_COLLATION_TOO_LONG),  QANTREL_CODE(QANTREL_E_OUT_OF_MEMORY),
        QANTREL_CODE(QANTREL_E_NO_WINDOW),           QANTREL_CODE(QANTREL_E_BUSY),
        QANTREL_CODE(QANTREL_E_TOOLS_NOT_LOADED),    QANTREL_CODE(QANTREL_E_ENTRY_POINT_MISSING),
        QANTREL_CODE(QANTREL_E_TOOLS_INIT_FAILED),   QANTREL_CODE(QANTREL_E_OPERATION_FAILED),
        QANTREL_CODE(QANTREL_E_INFO_FAILED),         QANTREL_CODE(QANTREL_E_TOOLS_REPORTED_ERROR),
        QANTREL_CODE(QANTREL_E_TOOLS_FINI_FAILED),   QANTREL_CODE(QANTREL_E_DECLINED),
    };
#undef QANTREL_CODE
    static const char* const hostLeftBy[] = { "the host's own value before the call: the call set none",
                                              "left by the host's FreeLibrary", "left by the host's HeapFree",
                                              "left by the host's message box" };
    char hex[16];
    snprintf(hex, sizeof hex, "0x%08lX", code);
    const auto found = names.find(code);
    if (code == 0)
        return "0 (success)";
    if (found != names.end())
        return std::string(hex) + " " + found->second;
    // Copied to DWORD so that the range checks below compare unsigned values of one type.
    const DWORD host = kHostLastError, standin = kStandinLastError, entries = kEntryCount;
    // The distance from the base is the index: 0x5EED1002 gives entry 2, the host's HeapFree.
    if (code >= host && code < host + 4)
        return std::string(hex) + ", " + hostLeftBy[code - host];
    // Here the distance is a StandinEntry: 0x5EED0004 is kEntryUnload and prints DBUnload.
    if (code >= standin && code < standin + entries)
        return std::string(hex) + ", left by the stand-in's " + kStandinEntryNames[code - standin];
    return hex;
}

::testing::AssertionResult codesEqual(const char* expectedExpr, const char* actualExpr, DWORD expected,
                                      DWORD actual)
{
    if (expected == actual)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actualExpr << " is not " << expectedExpr << ":\n   expected "
                                         << codeName(expected) << "\n        got " << codeName(actual);
}

// Gives direct access to the shared script, so a change takes effect in g_host at once and lasts
// until SetUp wipes the entries.
EntryScript& script(int entry) { return g_host.script.entries[entry]; }

// Appends an action, to be run in the order added. The text is kept as a pointer and must outlive
// the export call. The caller sets repeat, source, tag or block through the returned reference.
ScriptAction& addAction(int entry, int kind, int offset, const char* text)
{
    EntryScript& s = script(entry);
    // The array is fixed at kMaxScriptActions, so a ninth action throws before anything is written
    // past its end.
    if (s.actionCount >= kMaxScriptActions)
        throw std::runtime_error("too many actions");
    ScriptAction& action = s.actions[s.actionCount++];
    // Clears the fields that are not set below.
    action = ScriptAction();
    action.kind = kind;
    action.offset = offset;
    action.text = text;
    return action;
}

// Searches by size and not as a C string, so zero bytes in the area do not end the search. The
// text's own terminator is not part of the match.
bool holdsText(const char* area, size_t size, const char* text)
{
    return std::search(area, area + size, text, text + strlen(text)) != area + size;
}

// Looks for both the byte form and the UTF-16 form, since a copy may have been converted. The
// UTF-16 form is compared as bytes and so is found at odd addresses too.
bool holdsPassword(const void* area, size_t size)
{
    const std::wstring password = wide(kPassword);
    const auto* bytes = static_cast<const char*>(area);
    const auto* wideBytes = reinterpret_cast<const char*>(password.data());
    return holdsText(bytes, size, kPassword) ||
           std::search(bytes, bytes + size, wideBytes, wideBytes + password.size() * sizeof(wchar_t)) !=
               bytes + size;
}

// Reads the low byte first: 0x34 0x12 gives 0x1234. An offset beyond the record throws through
// at() instead of reading past it.
uint16_t u16(const std::vector<uint8_t>& bytes, size_t offset)
{
    return static_cast<uint16_t>(bytes.at(offset) | bytes.at(offset + 1) << 8);
}

uint32_t u32(const std::vector<uint8_t>& bytes, size_t offset)
{
    // The upper half is widened before the shift, because a uint16_t promotes to int and a high
    // bit would be shifted into the sign. Bytes 78 56 34 12 give 0x12345678.
    return u16(bytes, offset) | static_cast<uint32_t>(u16(bytes, offset + 2)) << 16;
}

::testing::AssertionResult zeroRange(const std::vector<uint8_t>& bytes, size_t from, size_t to)
{
    // The range excludes to, so from 10 to 14 checks bytes 10 to 13. The size is tested first
    // because the indexing below has no check of its own.
    if (to > bytes.size())
        return ::testing::AssertionFailure() << "the record has " << bytes.size() << " bytes, not " << to;
    for (size_t i = from; i < to; ++i)
        if (bytes[i] != 0)
            return ::testing::AssertionFailure()
                   << "byte +" << i << " is " << static_cast<int>(bytes[i]) << ", not 0";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult inModule(uint32_t address)
{
    // A module handle is the address where the image is loaded, so the PE headers there give its
    // size. The end address itself counts as outside.
    const auto base = reinterpret_cast<uint32_t>(g_host.qantrel);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(g_host.qantrel);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(reinterpret_cast<const uint8_t*>(g_host.qantrel) +
                                                               dos->e_lfanew);
    if (address >= base && address < base + nt->OptionalHeader.SizeOfImage)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << std::hex << "0x" << address << " lies outside QANTREL.DLL (0x" << base
                                         << " to 0x" << base + nt->OptionalHeader.SizeOfImage << ")";
}

void HostTest::SetUp()
{
    row_.clear();
    // Only the entries are wiped, which leaves each with result 0 and no actions. The report and
    // hostAction pointers beside them in the script keep their values.
    std::memset(g_host.script.entries, 0, sizeof g_host.script.entries);
    clearEvents();
    g_host.answers.clear();
    g_host.questionAnswer = IDYES;
    g_host.libraryMissing = false;
    g_host.variant.clear();
    g_host.allocationsBeforeFailure = -1;
    g_host.failCreateDialog = false;
    // Hooks of the previous test are dropped here so that they cannot run during this one.
    g_host.onBox = nullptr;
    g_host.onHostAction = nullptr;
    g_host.onShow = nullptr;
    g_host.recording = true;
    g_host.standinJournal = true;
    g_host.ansiCalls.clear();
    g_host.shownCopies.clear();
    std::string unwatched;
    for (const std::string& problem : g_host.unwatched)
        unwatched += "\n  " + problem;
    // The list is not cleared, so every test fails while it holds an entry. FAIL returns from
    // SetUp at once, and googletest then skips the test body.
    if (!unwatched.empty())
        FAIL() << "QANTREL.DLL could show text the host does not see:" << unwatched;
    // A null value removes the variable, so settings from the outer environment or an earlier test
    // do not carry over.
    SetEnvironmentVariableA("QANTREL_LOG", nullptr);
    SetEnvironmentVariableA("QANTREL_CONFIRM", nullptr);
}

void HostTest::startRow(const std::string& row)
{
    watchdogRow(utf8(row));
    TearDown();
    SetUp();
    row_ = row;
}

std::string HostTest::rowNote() const
{
    return row_.empty() ? "the checks at the test's end" : "the checks after the row \"" + utf8(row_) + "\"";
}

// Uses only non-fatal checks, so one leftover does not hide the others.
void HostTest::TearDown()
{
    SCOPED_TRACE(rowNote());
    EXPECT_FALSE(moduleWindow().exists) << "a window of the module was left behind";
    for (const Event& e : boxes())
        EXPECT_EQ(nullptr, e.owner) << "the box \"" << utf8(e.name) << "\" has an owner window";
    expectLoadsFreed("at the end of the test");
    EXPECT_EQ(std::vector<std::string>{}, g_host.ansiCalls)
        << "text shown through ANSI functions, read by the system's code page instead of its own";
    // Reading and resetting in one step reports a freed block once and starts the next row from 0.
    EXPECT_EQ(0, g_host.passwordFreed.exchange(0)) << "heap blocks freed still holding the password";
    std::lock_guard<std::mutex> guard(g_host.heapLock);
    EXPECT_TRUE(g_host.liveBlocks.empty()) << g_host.liveBlocks.size() << " heap blocks of the module left";
    // Blocks already reported are forgotten, so that one leak does not fail the following rows and
    // tests as well.
    g_host.liveBlocks.clear();
}
