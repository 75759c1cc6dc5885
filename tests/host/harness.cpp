#include "harness.h"

#include <algorithm>
#include <cstring>

HostState g_host;

const ExportInfo kExports[9] = {
    { "BACKUPDB", 1, 6, false }, { "CREATEDB", 2, 6, false },  { "DBTVER", 3, 0, false },
    { "ERASEDB", 4, 2, false },  { "RESTOREDB", 5, 6, false }, { "TRANSLOG", 6, 4, false },
    { "TRUNCLOG", 7, 5, false }, { "UNLOADDB", 8, 7, true },   { "VALIDATEDB", 9, 5, false },
};

const char kPassword[] = "s3cr3t!";
const char kEngineDefault[] = "C:\\Sybase\\SQL Anywhere 5.0\\win32\\dbeng50.exe";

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

std::vector<const char*> backupArgs()
{
    return { "C:\\DB", "demo.db", "u1", kPassword, "", "" };
}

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
    return static_cast<int>(bench_stack_call(reinterpret_cast<const void*>(fn), args.data(),
                                             static_cast<int>(args.size()), popped));
}

int callExport(const std::string& name, const std::vector<const char*>& texts, int interactive,
               unsigned option)
{
    const ExportInfo& info = exportInfo(name);
    EXPECT_EQ(static_cast<size_t>(info.texts), texts.size()) << name << " takes " << info.texts;
    std::vector<uint32_t> args;
    for (const char* text : texts)
        args.push_back(reinterpret_cast<uint32_t>(text));
    if (info.option)
        args.push_back(option);
    args.push_back(static_cast<uint32_t>(interactive));
    int popped = -1;
    const int result = callExportRaw(name, args, &popped);
    EXPECT_EQ(static_cast<int>(args.size() * 4), popped) << name << " removed the wrong bytes";
    return result;
}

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

void expectRefusals(const char* name, const std::vector<Refusal>& rows)
{
    for (const Refusal& row : rows) {
        for (int interactive : { 1, 0, 2, -1 }) {
            clearEvents();
            EXPECT_EQ(1, callExport(name, row.args, interactive)) << name << ": " << row.message;
            std::vector<std::string> expected;
            if (interactive == 1)
                expected.push_back(box("错误", row.message, 16));
            EXPECT_EQ(expected, trace()) << name << ": " << row.message << ", nInteractive " << interactive;
            if (!boxes().empty()) {
                EXPECT_TRUE(boxes()[0].window.exists) << name << ": shown before the tear-down";
            }
        }
    }
}

std::vector<std::string> trace()
{
    std::vector<std::string> lines;
    for (const Event& e : events()) {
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

int countOf(const std::string& line)
{
    const auto lines = trace();
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

std::vector<uint8_t> lastRecord(int entry)
{
    std::vector<uint8_t> bytes;
    for (const Event& e : events())
        if (e.kind == "entry" && e.name == kBenchEntryNames[entry])
            bytes = e.bytes;
    return bytes;
}

static const Event* lastText(const std::vector<Event>& all, int entry, int offset)
{
    const Event* found = nullptr;
    for (const Event& e : all)
        if (e.kind == "text" && e.title == kBenchEntryNames[entry] && e.value == offset)
            found = &e;
    return found;
}

std::string textAt(int entry, int offset)
{
    const auto all = events();
    const Event* e = lastText(all, entry, offset);
    return e ? e->name : "<no such text>";
}

::testing::AssertionResult terminatedAt(int entry, int offset)
{
    const auto all = events();
    const Event* e = lastText(all, entry, offset);
    if (!e)
        return ::testing::AssertionFailure() << kBenchEntryNames[entry] << " got no text at +" << offset;
    if (!e->terminated)
        return ::testing::AssertionFailure() << "the text at +" << offset << " of " << kBenchEntryNames[entry]
                                             << " has no zero within its buffer";
    return ::testing::AssertionSuccess();
}

// Every load of the tools library among the events so far was matched by one free.
static void expectLoadsFreed(const char* when)
{
    int loaded = 0, freed = 0;
    for (const Event& e : events()) {
        loaded += e.kind == "load" && e.result ? 1 : 0;
        freed += e.kind == "free" ? 1 : 0;
    }
    EXPECT_EQ(loaded, freed) << "tools library loads and frees " << when;
}

void clearEvents()
{
    expectLoadsFreed("before the log was cleared");
    std::lock_guard<std::mutex> guard(g_host.lock);
    g_host.events.clear();
}

BenchEntryScript& script(int entry) { return g_host.bench.scripts[entry]; }

BenchAction& addAction(int entry, int kind, int offset, const char* text)
{
    BenchEntryScript& s = script(entry);
    if (s.actionCount >= kMaxBenchActions)
        throw std::runtime_error("too many actions");
    BenchAction& action = s.actions[s.actionCount++];
    action = BenchAction();
    action.kind = kind;
    action.offset = offset;
    action.text = text;
    return action;
}

bool holdsText(const char* area, size_t size, const char* text)
{
    return std::search(area, area + size, text, text + strlen(text)) != area + size;
}

uint16_t u16(const std::vector<uint8_t>& bytes, size_t offset)
{
    return static_cast<uint16_t>(bytes.at(offset) | bytes.at(offset + 1) << 8);
}

uint32_t u32(const std::vector<uint8_t>& bytes, size_t offset)
{
    return u16(bytes, offset) | static_cast<uint32_t>(u16(bytes, offset + 2)) << 16;
}

::testing::AssertionResult zeroRange(const std::vector<uint8_t>& bytes, size_t from, size_t to)
{
    if (to > bytes.size())
        return ::testing::AssertionFailure() << "the record has " << bytes.size() << " bytes, not " << to;
    for (size_t i = from; i < to; ++i)
        if (bytes[i] != 0)
            return ::testing::AssertionFailure() << "byte +" << i << " is " << static_cast<int>(bytes[i])
                                                 << ", not 0";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult inModule(uint32_t address)
{
    const auto base = reinterpret_cast<uint32_t>(g_host.qantrel);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(g_host.qantrel);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
        reinterpret_cast<const uint8_t*>(g_host.qantrel) + dos->e_lfanew);
    if (address >= base && address < base + nt->OptionalHeader.SizeOfImage)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << std::hex << "0x" << address << " lies outside QANTREL.DLL (0x" << base
                                         << " to 0x" << base + nt->OptionalHeader.SizeOfImage << ")";
}

void BenchTest::SetUp()
{
    std::memset(g_host.bench.scripts, 0, sizeof g_host.bench.scripts);
    clearEvents();
    g_host.answers.clear();
    g_host.questionAnswer = IDYES;
    g_host.libraryMissing = false;
    g_host.variant.clear();
    g_host.allocationsBeforeFailure = -1;
    g_host.failCreateDialog = false;
    g_host.onBox = nullptr;
    g_host.onHostAction = nullptr;
    g_host.onShow = nullptr;
    g_host.recording = true;
    SetEnvironmentVariableA("QANTREL_LOG", nullptr);
    SetEnvironmentVariableA("QANTREL_CONFIRM", nullptr);
}

void BenchTest::TearDown()
{
    EXPECT_FALSE(moduleWindow().exists) << "a window of the module was left behind";
    for (const Event& e : boxes())
        EXPECT_EQ(nullptr, e.owner) << "the box \"" << e.name << "\" has an owner window";
    expectLoadsFreed("at the end of the test");
    EXPECT_EQ(0, g_host.passwordFreed.exchange(0)) << "heap blocks freed still holding the password";
    std::lock_guard<std::mutex> guard(g_host.heapLock);
    EXPECT_TRUE(g_host.liveBlocks.empty()) << g_host.liveBlocks.size() << " heap blocks of the module left";
    g_host.liveBlocks.clear();
}
