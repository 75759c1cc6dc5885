// What hosts and tools libraries throw at the DLL: bad input in every argument of every
// export, a misbehaving tools library, racing threads, nested calls from every callback.
#include "harness.h"

#include <climits>
#include <set>
#include <thread>

namespace {

// The connection fields of an export that takes one, by argument index: user ID, password,
// directory, file. The bad values replace one argument of each valid call at a time.
std::vector<int> connectionFields(const ValidCall& call)
{
    // The indices follow the argument order directory, file, user ID, password. An export without
    // a password yields none and is thereby skipped by the semicolon test.
    return call.takesPassword ? std::vector<int>{ 2, 3, 0, 1 } : std::vector<int>{};
}

// The texts a call may show when it is refused before the library is loaded. checkCallInvariants
// fails on a text that is missing here, so a new or reworded message has to be entered as well.
const std::set<std::string> kRefusalMessages = {
    "没有指定数据库路径!",     "没有指定数据库文件名!",  "没有指定数据库引擎路径!",   "没有指定用户名!",
    "没有指定密码!",           "没有指定重装SQL文件名!", "没有指定数据库日志文件名!", "没有指定数据库引擎文件名!",
    "没有指定日志文件路径!",   "没有指定日志文件名!",    "输出目录路径太长!",         "数据库连接字符串太长!",
    "数据库引擎路径太长!",     "数据库文件路径太长!",    "重装SQL文件路径太长!",      "日志文件路径太长!",
    "数据库日志文件路径太长!", "排序规则标签太长!",      "用户名不能包含分号!",       "密码不能包含分号!",
    "数据库路径不能包含分号!", "参数包含不完整的字符!",
};

// kRefused adds the demand that the library is not loaded; kEither leaves the outcome to
// checkCallInvariants.
enum Expect { kEither, kRefused, kReachesTools };

struct BadValue {
    std::string label;
    std::string text;
    bool isNull;
    Expect expect;
};

std::vector<BadValue> badValues()
{
    // The literal with control characters is split after \x7F, because a hex escape takes in every
    // hex digit that follows and would swallow the b.
    std::vector<BadValue> values = {
        { "null", "", true, kEither },
        { "empty", "", false, kEither },
        { "blanks of every kind", " \t\n\v\f\r ", false, kEither },
        { "blanks around and inside", " \t a b \r\n", false, kEither },
        { "lone lead byte at the end", "abc\x81", false, kEither },
        { "GBK trail 0x5C at the end", "D:\\\xB1\x5C", false, kEither },
        { "control characters",
          "a\x01\x02\x1B\x7F"
          "b",
          false, kEither },
        { "semicolon", "x;DBN=other", false, kEither },
    };
    // 254 to 256 bytes straddle the 255-byte limit, and whether they pass depends on what is
    // joined to them, so those stay open. From 1000 bytes on a refusal is required in whichever
    // argument the text stands.
    for (size_t n : { 254u, 255u, 256u, 1000u, 65536u })
        values.push_back(
            { std::to_string(n) + " bytes", std::string(n, 'x'), false, n >= 1000 ? kRefused : kEither });
    return values;
}

class Robustness : public HostTest {};

// After any call: texts handed on are zero-terminated within their buffers, and a call that
// never reached the library refused with exactly one known message.
void checkCallInvariants(int result, const std::string& context)
{
    EXPECT_TRUE(result == 0 || result == 1) << context;
    for (const Event& e : eventsOf("text")) {
        EXPECT_TRUE(e.terminated) << context << ": " << e.title << " +" << e.value;
        EXPECT_LE(e.name.size(), 255u) << context;
    }
    // No load event means the call was refused before the library was touched. ASSERT_EQ leaves
    // the function when the count is wrong, so boxes()[0] is not read from an empty list. One box
    // is expected because the caller passes nInteractive 1.
    if (countOf("load DBTL50T.DLL") == 0) {
        EXPECT_EQ(1, result) << context;
        ASSERT_EQ(1u, boxes().size()) << context;
        EXPECT_TRUE(kRefusalMessages.count(boxes()[0].name)) << context << ": " << boxes()[0].name;
    }
}

}  // namespace

TEST_F(Robustness, BadInputInEveryArgumentOfEveryExport)
{
    const auto values = badValues();
    for (const ValidCall& call : kValidCalls) {
        for (size_t arg = 0; arg < call.args.size(); ++arg) {
            for (const BadValue& bad : values) {
                clearEvents();
                auto args = call.args;
                args[arg] = bad.isNull ? nullptr : bad.text.c_str();
                const std::string context = std::string(call.name) + " argument " + std::to_string(arg + 1) + ", " +
                                            bad.label;
                const int result = callExport(call.name, args, 1);
                checkCallInvariants(result, context);
                if (bad.expect == kRefused) {
                    EXPECT_EQ(0, countOf("load DBTL50T.DLL")) << context;
                }
            }
        }
    }
}

TEST_F(Robustness, SemicolonsInEachConnectionFieldNeverReachTheLibrary)
{
    for (const ValidCall& call : kValidCalls) {
        for (int field : connectionFields(call)) {
            clearEvents();
            auto args = call.args;
            // In a connection string a semicolon starts a new key: u1 would become UID=u1;UID=dba,
            // a second user ID. The string is a local so that the pointer in args stays valid
            // during the call.
            const std::string value = std::string(args[field]) + ";UID=dba";
            args[field] = value.c_str();
            EXPECT_EQ(1, callExport(call.name, args, 0)) << call.name << " field " << field;
            EXPECT_EQ(0, countOf("load DBTL50T.DLL")) << call.name << " field " << field;
        }
    }
}

TEST_F(Robustness, OnlyExactlyOneIsInteractive)
{
    for (int interactive : { INT_MIN, -1, 0, 1, 2, INT_MAX }) {
        // Without the reset each pass would add one more error action, and the box count would
        // grow beyond two.
        script(kEntryToolsInit) = EntryScript();
        addAction(kEntryToolsInit, kActCallback, 0, "tools error");
        for (const ValidCall& call : kValidCalls) {
            clearEvents();
            EXPECT_EQ(1, callExport(call.name, call.args, interactive)) << call.name;
            EXPECT_EQ(interactive == 1 ? 2u : 0u, boxes().size()) << call.name << " " << interactive;
        }
        clearEvents();
        // DBTVER returns 0 in either mode when the library is missing, and only the box depends on
        // nInteractive. The flag is taken back so that the next pass finds the library again.
        g_host.libraryMissing = true;
        EXPECT_EQ(0, callExport("DBTVER", {}, interactive));
        EXPECT_EQ(interactive == 1 ? 1u : 0u, boxes().size());
        g_host.libraryMissing = false;
    }
}

TEST_F(Robustness, AMisbehavingToolsLibraryCannotCrashTheCall)
{
    const std::string huge(65536, 'h');
    // Only the low 16 bits of a library result count: 0x10000 is success, while 0xFFFF and -1 are
    // failures. A text to ReportError makes the call fail even when the results are 0, also from
    // DBToolsFini, but a null text does not.
    const struct {
        const char* label;
        std::function<void()> arrange;
        int result;
    } rows[] = {
        { "64 KiB texts to every callback", [&] {
              for (int offset : { 14, 18, 22, 26 })
                  addAction(kEntryBackup, kActCallback, offset, huge.c_str());
          }, 1 },
        { "thousands of messages in one operation", [] {
              addAction(kEntryBackup, kActCallback, 22, "tick").repeat = 5000;
          }, 0 },
        { "null texts to every callback", [] {
              for (int offset : { 14, 18, 22, 26 })
                  addAction(kEntryBackup, kActCallback, offset, nullptr);
          }, 0 },
        { "callbacks of the operation called from DBToolsFini", [] {
              for (int offset : { 14, 22 }) {
                  ScriptAction& a = addAction(kEntryToolsFini, kActSavedCallback, offset, "late");
                  a.source = kEntryBackup;
              }
          }, 0 },
        { "ReportError from DBToolsFini", [] {
              addAction(kEntryToolsFini, kActCallback, 0, "fini error");
          }, 1 },
        { "results 0x10000", [] {
              for (int e : { kEntryToolsInit, kEntryBackup, kEntryToolsFini })
                  script(e).result = 0x10000;
          }, 0 },
        { "result 0xFFFF", [] { script(kEntryBackup).result = 0xFFFF; }, 1 },
        { "result -1", [] { script(kEntryToolsFini).result = -1; }, 1 },
    };
    for (const auto& row : rows) {
        for (int interactive : { 1, 0 }) {
            startRow(std::string(row.label) + ", nInteractive " + std::to_string(interactive));
            row.arrange();
            EXPECT_EQ(row.result, callExport("BACKUPDB", backupArgs(), interactive)) << row.label;
            EXPECT_FALSE(moduleWindow().exists) << row.label;
        }
    }
    // After the call has returned: no window to touch, nothing breaks.
    auto callSaved = reinterpret_cast<StandinCallSavedFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("DBTL50T.DLL"), "StandinCallSaved")));
    // The callbacks run here with no export call in progress. A null text must give 0 from each;
    // with the huge text only returning at all matters, so its result is not checked.
    for (int offset : { 14, 18, 22, 26 }) {
        EXPECT_EQ(0, callSaved(kEntryBackup, offset, nullptr));
        callSaved(kEntryBackup, offset, huge.c_str());
    }
}

TEST_F(Robustness, NestedCallsFromInsideEachKindOfCallbackAreRefused)
{
    std::vector<int> nested;
    // The arguments are valid in themselves, so the refusal has to come from the outer call still
    // being in progress.
    auto nest = [&nested] { nested.push_back(callExport("VALIDATEDB", { "C:\\DB", "d", "u", "p", "" }, 1)); };
    g_host.onBox = [&](const Event&) { nest(); };  // confirm and ReportError open boxes
    g_host.onShow = [&] { nest(); };               // ShowStatusMessage shows the window
    addAction(kEntryBackup, kActCallback, 22, "message");
    addAction(kEntryBackup, kActCallback, 14, "question");
    addAction(kEntryBackup, kActCallback, 18, "error");
    EXPECT_EQ(1, callExport("BACKUPDB", backupArgs(), 1));
    // The hooks capture locals of this test by reference and must be gone before it ends.
    g_host.onBox = nullptr;
    g_host.onShow = nullptr;
    // Guards the loop below, which would pass without a single nested call.
    ASSERT_GE(nested.size(), 4u);
    for (int result : nested)
        EXPECT_EQ(1, result);
    EXPECT_EQ(1, countOf("call DBToolsInit")) << "no nested call reached the library";
}

// Needs no fixture: it makes no export call and only compares the counts already held in
// g_loadEffects.
TEST(LoadingTheModule, StartsNoThreadLoadsNoLibraryAndMakesNoWindow)
{
    EXPECT_EQ(0, g_loadEffects.threadsAdded);
    EXPECT_EQ(1, g_loadEffects.modulesAdded) << "QANTREL.DLL itself and nothing else";
    EXPECT_EQ(0, g_loadEffects.windowsAdded);
}
