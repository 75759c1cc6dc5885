// Every framed export through the same tables: binding, run paths, reported errors,
// confirm wiring. The records and checks of each export follow, export by export.
#include "harness.h"

#include <sstream>

namespace {

// One library call an export makes between DBToolsInit and DBToolsFini. lookups() takes the entry
// from it, and runTrace() builds the expected lines from all three fields. A null failure falls
// back to the export's own text, so only a call with wording of its own, such as UNLOADDB's
// DBInfo, sets one.
struct ToolsCall {
    int entry;
    std::vector<std::string> before;  // trace lines just before the call (captions)
    const char* failure;              // null: the export's failure text
};

// One export with the texts it must show. The order of calls matters twice: it is both the
// expected lookup order and the expected call order. The caption is the one set before
// DBToolsInit; later captions belong in ToolsCall::before.
struct FramedExport {
    const char* name;
    std::vector<const char*> args;
    std::vector<ToolsCall> calls;
    const char* caption;
    const char* title;
    const char* success;
    const char* failure;
    // For UNLOADDB this is an offset into DBInfo's record, not the unload's, because calls[0] is
    // kEntryInfo.
    int reportErrorOffset;  // in the first operation's record
};

// Every TEST_P below runs once for each row, so a new row gets all of them. BACKUPDB and RESTOREDB
// go through the same entry and offset and differ here only in their texts. UNLOADDB is the one
// row with two calls, so it alone shows what happens when a run stops between operations.
const FramedExport kFramed[] = {
    { "BACKUPDB",
      { "C:\\DB", "demo.db", "u1", "pw", "", "" },
      { { kEntryBackup, {}, nullptr } },
      "正在备份数据库",
      "备份数据库",
      "备份数据库文件成功!",
      "备份数据库文件失败!",
      18 },
    { "RESTOREDB",
      { "C:\\DB", "demo.db", "u1", "pw", "", "" },
      { { kEntryBackup, {}, nullptr } },
      "正在恢复数据库",
      "恢复数据库",
      "恢复数据库文件成功!",
      "恢复数据库文件失败!",
      18 },
    { "VALIDATEDB",
      { "C:\\DB", "demo.db", "u1", "pw", "" },
      { { kEntryValidate, {}, nullptr } },
      "正在Validate数据库",
      "Validate数据库",
      "Validate数据库成功!",
      "Validate数据库失败!",
      14 },
    { "UNLOADDB",
      { "D:\\DATA", "SALES.DB", "u1", "pw", "", "", "" },
      { { kEntryInfo, { "caption 正在读取数据库信息" }, "读数据库信息失败!" },
        { kEntryUnload, { "caption 正在卸载数据库数据" }, nullptr } },
      "正在卸载数据库数据",
      "卸载数据",
      "卸载数据库数据成功!",
      "卸载数据库数据失败!",
      2 },
    { "CREATEDB",
      { "D:\\DATA", "sales.db", "", "", "", "" },
      { { kEntryCreate, {}, nullptr } },
      "正在创建数据库",
      "创建数据库",
      "创建数据库成功!",
      "创建数据库失败!",
      20 },
    { "ERASEDB",
      { "C:\\DB", "demo.db" },
      { { kEntryErase, {}, nullptr } },
      "正在删除数据库",
      "删除数据库",
      "删除数据库成功!",
      "删除数据库失败!",
      10 },
    { "TRUNCLOG",
      { "C:\\DB", "demo.db", "u1", "pw", "" },
      { { kEntryTruncateLog, {}, nullptr } },
      "正在截断日志文件",
      "截断日志文件",
      "截断日志文件成功!",
      "截断日志文件失败!",
      10 },
    { "TRANSLOG",
      { "D:\\LOG", "sales.log", "", "" },
      { { kEntryTranslateLog, { "caption 正在转换日志文件" }, nullptr } },
      "正在转换日志文件",
      "转换日志文件",
      "转换日志文件成功!",
      "转换日志文件失败!",
      18 },
};

// GoogleTest finds this overload by argument-dependent lookup and prints the export's name in
// messages instead of the struct's raw bytes.
void PrintTo(const FramedExport& op, std::ostream* os) { *os << op.name; }

class EveryExport : public HostTest, public ::testing::WithParamInterface<FramedExport> {
protected:
    int run(int interactive) { return callExport(GetParam().name, GetParam().args, interactive); }

    // The entry points in the order they must be looked up: the operations first, then DBToolsInit
    // and DBToolsFini, although DBToolsInit is called first. UNLOADDB gives kEntryInfo,
    // kEntryUnload, kEntryToolsInit, kEntryToolsFini.
    static std::vector<int> lookups()
    {
        std::vector<int> entries;
        for (const ToolsCall& call : GetParam().calls)
            entries.push_back(call.entry);
        entries.push_back(kEntryToolsInit);
        entries.push_back(kEntryToolsFini);
        return entries;
    }

    // A complete binding: the load, then one getproc line for each lookup. The missing-entry test
    // expects all of these lines too, so binding must not stop at the first name it cannot find.
    static std::vector<std::string> bindingTrace()
    {
        std::vector<std::string> lines = { "load DBTL50T.DLL" };
        for (int entry : lookups())
            lines.push_back(std::string("getproc ") + kStandinEntryNames[entry]);
        return lines;
    }

    // The run up to and including the failing call (or all of it when failing < 0),
    // with the box, DBToolsFini and the free that follow.
    static std::vector<std::string> runTrace(int failing, bool interactive)
    {
        // Two negative values mean a complete run: -1 ends with the success box, -2 with the
        // failure box, for a run whose calls all returned cleanly but in which an error was
        // reported.
        const FramedExport& op = GetParam();
        auto lines = bindingTrace();
        lines.push_back(std::string("caption ") + op.caption);
        lines.push_back("call DBToolsInit");
        // Ends the trace early. The box comes before DBToolsFini and the free, since the window
        // must still be there when a failing call is reported.
        const auto failed = [&](const char* text, bool owesFini) {
            if (interactive)
                lines.push_back(box(op.title, text, 16));
            if (owesFini)
                lines.push_back("call DBToolsFini");
            lines.push_back("free");
            return lines;
        };
        // A failed DBToolsInit owes no DBToolsFini, so only the box and the free follow.
        if (failing == kEntryToolsInit)
            return failed(op.failure, false);
        for (const ToolsCall& call : op.calls) {
            lines.insert(lines.end(), call.before.begin(), call.before.end());
            lines.push_back(std::string("call ") + kStandinEntryNames[call.entry]);
            // DBToolsInit has succeeded by now, so a failing operation must still be paired with
            // DBToolsFini.
            if (failing == call.entry)
                return failed(call.failure ? call.failure : op.failure, true);
        }
        lines.push_back("call DBToolsFini");
        // DBToolsFini has just been called and must not be called again, hence false.
        if (failing == kEntryToolsFini)
            return failed(op.failure, false);
        lines.push_back("free");
        // The closing box comes after the free, unlike the box of a failing call. It carries 64
        // with the success text and 16 with the failure text.
        if (interactive)
            lines.push_back(box(op.title, failing == -2 ? op.failure : op.success, failing == -2 ? 16 : 64));
        return lines;
    }
};

}  // namespace

TEST_P(EveryExport, LooksUpCallsAndReportsSuccessInOrder)
{
    // Only 1 makes a call interactive: 2 and -1 must leave the same trace as 0, with no box.
    for (int interactive : { 1, 0, 2, -1 }) {
        clearEvents();
        EXPECT_EQ(0, run(interactive));
        EXPECT_TEXT_EQ(runTrace(-1, interactive == 1), trace()) << "nInteractive " << interactive;
    }
}

TEST_P(EveryExport, EachMissingEntryPointIsNamedAndTheLibraryFreed)
{
    // One entry point is missing at a time. None of the functions may be called then, not even
    // DBToolsInit, so the expected trace goes from the lookups straight to the box and the free.
    for (int entry : lookups()) {
        for (int interactive : { 1, 0 }) {
            clearEvents();
            g_host.variant = std::string("standin-no-") + kStandinEntryNames[entry] + ".dll";
            EXPECT_EQ(1, run(interactive));
            auto expected = bindingTrace();
            if (interactive)
                expected.push_back(box("错误", std::string(kStandinEntryNames[entry]) + "地址错误!", 16));
            expected.push_back("free");
            EXPECT_TEXT_EQ(expected, trace()) << kStandinEntryNames[entry];
            if (interactive) {
                // The event records the window's state when the box opened, which proves the order
                // of box and tear-down where the trace alone does not.
                EXPECT_TRUE(boxes()[0].window.exists) << "shown before the tear-down";
            }
        }
    }
}

TEST_P(EveryExport, AMissingLibraryIsReportedAndNothingFreed)
{
    // With no library loaded there is nothing to look up or release, so the trace ends at the box,
    // without a free line.
    g_host.libraryMissing = true;
    EXPECT_EQ(1, run(1));
    EXPECT_TEXT_EQ((std::vector<std::string>{ "load DBTL50T.DLL", box("错误", "装入DBTL50T.DLL失败!", 16) }),
                   trace());
}

TEST_P(EveryExport, EachFailingToolsCallShowsItsBoxThenFiniWhereOwedThenFree)
{
    std::vector<int> failing = { kEntryToolsInit };
    for (const ToolsCall& call : GetParam().calls)
        failing.push_back(call.entry);
    failing.push_back(kEntryToolsFini);
    for (int entry : failing) {
        // Each value has low 16 bits other than zero and must count as a failure: 0x2A, 0xFFFF,
        // and -1, whose low word is 0xFFFF as well.
        for (long value : { 0x2AL, 0xFFFFL, -1L }) {
            for (int interactive : { 1, 0 }) {
                std::ostringstream row;
                row << kStandinEntryNames[entry] << " returns 0x" << std::hex << std::uppercase << value << std::dec
                    << ", nInteractive " << interactive;
                startRow(row.str());
                script(entry).result = value;
                // The 7 must not change the outcome: the text shown stays that of the operation
                // that failed first. When DBToolsFini is itself the failing entry, its result
                // stays the value under test.
                if (entry != kEntryToolsFini)
                    script(kEntryToolsFini).result = 7;  // ignored after a failed operation
                EXPECT_EQ(1, run(interactive));
                EXPECT_TEXT_EQ(runTrace(entry, interactive == 1), trace())
                    << kStandinEntryNames[entry] << " -> " << value;
                if (interactive) {
                    EXPECT_TRUE(boxes().back().window.exists) << "shown before the tear-down";
                }
            }
        }
    }
}

TEST_P(EveryExport, OnlyTheLow16BitsOfAToolsResultCount)
{
    // 0x10000 has a low word of 0, so every call counts as a success and the run ends with the 64
    // box. Entries the export does not use are scripted too, which does no harm.
    for (int entry = 0; entry < kEntryCount; ++entry)
        script(entry).result = 0x10000;
    EXPECT_EQ(0, run(1));
    EXPECT_EQ(64, boxes().back().value);
}

TEST_P(EveryExport, ReportErrorTurnsACleanRunIntoAFailureAfterTheTearDown)
{
    const FramedExport& op = GetParam();
    // The operation itself still returns success; only the reported text makes the export return
    // 1.
    addAction(op.calls[0].entry, kActCallback, op.reportErrorOffset, "出错了");
    EXPECT_EQ(1, run(1));
    auto expected = runTrace(-2, true);
    const std::string lastCall = std::string("call ") + kStandinEntryNames[op.calls[0].entry];
    // The error box opens inside the callback, so its line comes before the callback's own. Both
    // go right after the first operation. For UNLOADDB that is between DBInfo and the unload's
    // caption, which shows that the unload still runs after the report.
    expected.insert(std::find(expected.begin(), expected.end(), lastCall) + 1,
                    { box("错误", "出错了", 16), "callback +" + std::to_string(op.reportErrorOffset) + " -> 0" });
    EXPECT_TEXT_EQ(expected, trace());
    EXPECT_FALSE(boxes().back().window.exists);

    clearEvents();
    // This run needs the action added above to be still in place after clearEvents(): the 1 comes
    // from the reported error, now without a box.
    EXPECT_EQ(1, run(0));
    EXPECT_TRUE(boxes().empty());

    startRow("a null error text");
    addAction(op.calls[0].entry, kActCallback, op.reportErrorOffset, nullptr);
    EXPECT_EQ(0, run(1)) << "a null error text is ignored";
}

TEST_P(EveryExport, ReportErrorFromDBToolsInitAndFiniCountsToo)
{
    // The callback at offset 0 of these two records must count even though both calls return
    // success.
    for (int entry : { kEntryToolsInit, kEntryToolsFini }) {
        startRow(kStandinEntryNames[entry]);
        addAction(entry, kActCallback, 0, "tools error");
        EXPECT_EQ(1, run(0)) << kStandinEntryNames[entry];
    }
}

// The export's name becomes the test's suffix, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Framed, EveryExport, ::testing::ValuesIn(kFramed),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Confirm callbacks: which export wires which, and under which title ----

TEST_F(HostTest, EachExportWiresItsConfirmCallback)
{
    // The titles are spelled out because two differ from those in kFramed: RESTOREDB and ERASEDB
    // ask under a longer title than the one on their result boxes.
    const struct {
        const char* name;
        std::vector<const char*> args;
        int entry;
        int offset;
        const char* title;
    } rows[] = {
        { "BACKUPDB", backupArgs(), kEntryBackup, 14, "备份数据库" },
        { "RESTOREDB", backupArgs(), kEntryBackup, 14, "恢复数据库文件" },
        { "UNLOADDB", { "D:\\DATA", "S.DB", "u", "p", "", "", "" }, kEntryUnload, 30, "卸载数据" },
        { "TRANSLOG", { "D:\\LOG", "s.log", "", "" }, kEntryTranslateLog, 14, "转换日志文件" },
        { "ERASEDB", { "C:\\DB", "demo.db" }, kEntryErase, 6, "删除数据库文件" },
    };
    for (const auto& row : rows) {
        for (int answer : { IDYES, IDNO }) {
            startRow(std::string(row.name) + (answer == IDYES ? " answered Yes" : " answered No"));
            g_host.questionAnswer = answer;
            addAction(row.entry, kActCallback, row.offset, "继续吗?");
            // The call is silent, yet the question must still be shown: nInteractive hides result
            // boxes, not confirmations.
            const int result = callExport(row.name, row.args, 0);
            ASSERT_FALSE(boxes().empty()) << row.name;
            EXPECT_TEXT_EQ(box(row.title, "继续吗?", 36), box(boxes()[0])) << row.name;
            EXPECT_EQ(answer == IDYES ? 1 : 0, eventsOf("callback")[0].result) << row.name;
            // A No by itself fails only ERASEDB. The other exports hand the 0 back to the library
            // and succeed when its operation returns 0.
            const bool erase = std::string(row.name) == "ERASEDB";
            EXPECT_EQ(erase && answer == IDNO ? 1 : 0, result) << row.name << " answered " << answer;
        }
    }
}
