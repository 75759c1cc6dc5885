// BACKUPDB and RESTOREDB through the frame: records, texts, checks, binding and run paths.
#include "harness.h"

namespace {

// What sets the two exports apart. Both run DBBackup with the same arguments, so every test below
// runs once for each row.
struct BackupKind {
    const char* exportName;
    // Both flag fields are the expected byte 30 of DBBackup's record. A silent call adds 0x18 in
    // either row: 0x47 becomes 0x5F, and 0x07 becomes 0x1F.
    uint8_t interactiveFlags;
    uint8_t silentFlags;
    const char* caption;
    const char* title;
    const char* success;
    const char* failure;
    // Kept apart from title because RESTOREDB asks under a longer title than the one its outcome
    // box has.
    const char* questionTitle;
};

const BackupKind kKinds[] = {
    { "BACKUPDB", 0x47, 0x5F, "正在备份数据库", "备份数据库", "备份数据库文件成功!",
      "备份数据库文件失败!", "备份数据库" },
    { "RESTOREDB", 0x07, 0x1F, "正在恢复数据库", "恢复数据库", "恢复数据库文件成功!",
      "恢复数据库文件失败!", "恢复数据库文件" },
};

// GoogleTest finds this through argument-dependent lookup and prints the export's name in place of
// the struct's bytes.
void PrintTo(const BackupKind& kind, std::ostream* os) { *os << kind.exportName; }

class BackupAndRestore : public BenchTest, public ::testing::WithParamInterface<BackupKind> {
protected:
    int run(const std::vector<const char*>& args, int interactive)
    {
        return callExport(GetParam().exportName, args, interactive);
    }
};

// The load and the three lookups in their fixed order. Tests compare whole traces, so an extra,
// missing or swapped lookup fails them.
std::vector<std::string> bindingTrace()
{
    return { "load DBTL50T.DLL", "getproc DBBackup", "getproc DBToolsInit", "getproc DBToolsFini" };
}

}  // namespace

TEST_P(BackupAndRestore, RecordOfAnInteractiveAndASilentCall)
{
    const BackupKind& kind = GetParam();
    for (int interactive : { 1, 0 }) {
        clearEvents();
        ASSERT_EQ(0, run(backupArgs(), interactive));
        const auto rec = lastRecord(kEntryBackup);
        // The fields are packed: a 16-bit word, seven 32-bit pointers from offset 2 to 29, the
        // flag byte at 30 and five zero bytes, which makes 2 + 28 + 1 + 5 = 36.
        ASSERT_EQ(36u, rec.size());
        EXPECT_EQ(9, u16(rec, 0));
        EXPECT_EQ("C:\\DB\\BACKUP", textAt(kEntryBackup, 2));
        EXPECT_EQ(std::string("UID=u1;PWD=") + kPassword + ";DBF=C:\\DB\\demo.db", textAt(kEntryBackup, 6));
        EXPECT_EQ(kEngineDefault, textAt(kEntryBackup, 10));
        for (int offset : { 2, 6, 10 })
            EXPECT_TRUE(terminatedAt(kEntryBackup, offset)) << offset;
        EXPECT_TRUE(inModule(u32(rec, 14)));
        // DBToolsInit gets the error callback at offset 0 of its own record, and DBBackup must be
        // given the same function.
        EXPECT_EQ(u32(lastRecord(kEntryToolsInit), 0), u32(rec, 18)) << "ReportError";
        EXPECT_TRUE(inModule(u32(rec, 22)));
        EXPECT_EQ(u32(rec, 22), u32(rec, 26)) << "ShowStatusMessage twice";
        EXPECT_NE(u32(rec, 14), u32(rec, 18));
        EXPECT_NE(u32(rec, 18), u32(rec, 22));
        EXPECT_EQ(interactive ? kind.interactiveFlags : kind.silentFlags, rec[30]);
        EXPECT_TRUE(zeroRange(rec, 31, 36));
        EXPECT_EQ(lastRecord(kEntryToolsInit), lastRecord(kEntryToolsFini));
    }
}

TEST_P(BackupAndRestore, LookupAndCallOrderThenTheSuccessBox)
{
    const BackupKind& kind = GetParam();
    ASSERT_EQ(0, run(backupArgs(), 1));
    auto expected = bindingTrace();
    // The caption is set after the binding and before the first call into the library. The box
    // comes after "free", so the library is already gone when the user reads it.
    expected.insert(expected.end(), { std::string("caption ") + kind.caption, "call DBToolsInit",
                                      "call DBBackup", "call DBToolsFini", "free",
                                      box(kind.title, kind.success, 64) });
    EXPECT_EQ(expected, trace());
    EXPECT_FALSE(boxes().back().window.exists) << "the outcome box comes after the tear-down";
}

TEST_P(BackupAndRestore, TheConfirmCallbackAsksUnderItsOwnTitle)
{
    addAction(kEntryBackup, kActCallback, 14, "覆盖已有的备份吗?");
    g_host.answers = { IDNO };
    // The callback hands the No to the library as 0, and the export itself still succeeds. That is
    // why two boxes are expected: the question, then the success box.
    EXPECT_EQ(0, run(backupArgs(), 1)) << "a No to a backup question changes nothing";
    const auto questions = boxes();
    ASSERT_EQ(2u, questions.size());
    // 36 is MB_YESNO (4) plus MB_ICONQUESTION (32). The outcome boxes use 16, the error icon, or
    // 64, the information icon.
    EXPECT_EQ(box(GetParam().questionTitle, "覆盖已有的备份吗?", 36),
              box(questions[0]));
    EXPECT_EQ(0, eventsOf("callback")[0].result);
}

TEST_P(BackupAndRestore, DerivedTexts)
{
    const struct {
        const char* dbPath;
        const char* outputDir;
        const char* engine;
        const char* expectOutput;
        const char* expectDbf;
        const char* expectEngine;
    } rows[] = {
        { "C:\\DB", "", "", "C:\\DB\\BACKUP", "C:\\DB\\demo.db", kEngineDefault },
        { "C:\\DB\\", nullptr, nullptr, "C:\\DB\\BACKUP", "C:\\DB\\demo.db", kEngineDefault },
        { "  C:\\DB \t", " \t ", "", "C:\\DB\\BACKUP", "C:\\DB\\demo.db", kEngineDefault },
        { "\\", "", "", "\\BACKUP", "\\demo.db", kEngineDefault },
        { "C:\\DB", "  E:\\OUT\\  ", " dbeng50 -c 8M ", "E:\\OUT\\", "C:\\DB\\demo.db", "dbeng50 -c 8M" },
        { "C:\\My DB", "E:\\Out Dir", "eng", "E:\\Out Dir", "C:\\My DB\\demo.db", "eng" },
    };
    for (const auto& row : rows) {
        clearEvents();
        ASSERT_EQ(0, run({ row.dbPath, " demo.db ", "u1", kPassword, row.outputDir, row.engine }, 0))
            << row.dbPath;
        EXPECT_EQ(row.expectOutput, textAt(kEntryBackup, 2)) << row.dbPath;
        EXPECT_EQ(std::string("UID=u1;PWD=") + kPassword + ";DBF=" + row.expectDbf,
                  textAt(kEntryBackup, 6));
        EXPECT_EQ(row.expectEngine, textAt(kEntryBackup, 10));
    }
}

// The fourth row has a bad file name, user, password and engine at once, yet only the file name is
// reported. An engine of nothing but spaces is refused, while an empty one selects the default, as
// DerivedTexts shows.
TEST_P(BackupAndRestore, ChecksInOrderOnlyTheFirstFailureIsShownAndNothingIsLoaded)
{
    expectRefusals(GetParam().exportName, {
        { { nullptr, nullptr, nullptr, nullptr, nullptr, nullptr }, "没有指定数据库路径!" },
        { { " \t\r\n", "demo.db", "u1", "pw", "", "" }, "没有指定数据库路径!" },
        { { "C:\\DB", nullptr, "u1", "pw", "", "" }, "没有指定数据库文件名!" },
        { { "C:\\DB", "   ", nullptr, nullptr, "", "   " }, "没有指定数据库文件名!" },
        { { "C:\\DB", "demo.db", "u1", "pw", "", "  " }, "没有指定数据库引擎路径!" },
        { { "C:\\DB", "demo.db", "", "", "", "" }, "没有指定用户名!" },
        { { "C:\\DB", "demo.db", "u1", nullptr, "", "" }, "没有指定密码!" },
        { { "C:\\DB", "demo.db", "u1", " ", "", "" }, "没有指定密码!" },
    });
}

TEST_P(BackupAndRestore, BindingFailures)
{
    const struct {
        const char* variant;  // null: the library is missing
        const char* message;
    } rows[] = {
        { nullptr, "装入DBTL50T.DLL失败!" },
        { "standin-no-DBBackup.dll", "DBBackup地址错误!" },
        { "standin-no-DBToolsInit.dll", "DBToolsInit地址错误!" },
        { "standin-no-DBToolsFini.dll", "DBToolsFini地址错误!" },
    };
    for (const auto& row : rows) {
        for (int interactive : { 1, 0 }) {
            SetUp();
            g_host.libraryMissing = row.variant == nullptr;
            g_host.variant = row.variant ? row.variant : "";
            EXPECT_EQ(1, run(backupArgs(), interactive));
            std::vector<std::string> expected = { "load DBTL50T.DLL" };
            // All three lookups are expected even when DBBackup, the first of them, is missing:
            // the binding reports a failure only after it has tried every name.
            if (row.variant)
                expected = bindingTrace();
            if (interactive == 1)
                expected.push_back(box("错误", row.message, 16));
            // A library that never loaded must not be freed, so the row without a variant ends at
            // its box.
            if (row.variant)
                expected.push_back("free");
            EXPECT_EQ(expected, trace()) << row.message;
            if (interactive == 1) {
                EXPECT_TRUE(boxes()[0].window.exists) << "shown before the tear-down";
            }
        }
    }
}

// Each tail starts after the caption. A failed DBToolsInit owes no DBToolsFini, but a failed
// DBBackup does, and its box is shown before that call.
TEST_P(BackupAndRestore, RunFailuresShowTheBoxThenFiniWhereOwedThenFree)
{
    const BackupKind& kind = GetParam();
    const std::string failure = box(kind.title, kind.failure, 16);
    const struct {
        int failing;
        std::vector<std::string> tail;
    } rows[] = {
        { kEntryToolsInit, { "call DBToolsInit", failure, "free" } },
        { kEntryBackup, { "call DBToolsInit", "call DBBackup", failure, "call DBToolsFini", "free" } },
        { kEntryToolsFini, { "call DBToolsInit", "call DBBackup", "call DBToolsFini", failure, "free" } },
    };
    for (const auto& row : rows) {
        // Three results whose low 16 bits are not zero; -1 gives 0xFFFF there, like the value
        // before it.
        for (long value : { 1L, 0xFFFFL, -1L }) {
            // A fresh set-up for each pass, because a result scripted to fail in one row must
            // succeed in the next.
            SetUp();
            script(row.failing).result = value;
            // When another entry is the one under test, DBToolsFini fails as well, with 5; the
            // trace must still hold a single failure box. This line has to follow the one above,
            // and keeps its value in DBToolsFini's own row.
            script(kEntryToolsFini).result = row.failing == kEntryToolsFini ? value : 0x5;
            EXPECT_EQ(1, run(backupArgs(), 1));
            auto expected = bindingTrace();
            expected.push_back(std::string("caption ") + kind.caption);
            expected.insert(expected.end(), row.tail.begin(), row.tail.end());
            EXPECT_EQ(expected, trace()) << kBenchEntryNames[row.failing];
            EXPECT_TRUE(boxes()[0].window.exists);

            clearEvents();
            EXPECT_EQ(1, run(backupArgs(), 0));
            EXPECT_TRUE(boxes().empty());
        }
    }
}

// 0x10000 has 16 low bits of zero, so all three calls count as successes and the last box carries
// the information icon.
TEST_P(BackupAndRestore, OnlyTheLow16BitsOfAToolsResultCount)
{
    for (int entry : { kEntryToolsInit, kEntryBackup, kEntryToolsFini })
        script(entry).result = 0x10000;
    EXPECT_EQ(0, run(backupArgs(), 1));
    EXPECT_EQ(64, boxes().back().value);
}

// Every entry returns success here; the call through offset 18 alone makes the export return 1.
// Unlike the failures in the test above, this one is told only once the library is freed, so
// "free" is the event just before the last box.
TEST_P(BackupAndRestore, AReportedErrorTurnsACleanRunIntoAFailure)
{
    const BackupKind& kind = GetParam();
    addAction(kEntryBackup, kActCallback, 18, "磁盘已满");
    EXPECT_EQ(1, run(backupArgs(), 1));
    const auto shown = boxes();
    ASSERT_EQ(2u, shown.size());
    EXPECT_EQ(box("错误", "磁盘已满", 16), box(shown[0]));
    EXPECT_EQ(box(kind.title, kind.failure, 16), box(shown[1]));
    EXPECT_FALSE(shown[1].window.exists) << "the failure box comes after the tear-down";
    EXPECT_EQ("free", trace()[trace().size() - 2]);

    // Only the events are cleared. The scripted error stays in place and makes the silent call
    // fail too.
    clearEvents();
    EXPECT_EQ(1, run(backupArgs(), 0)) << "silent: no box, still a failure";
    EXPECT_TRUE(boxes().empty());

    // Removes the scripted error, which would otherwise fail this run before the null text could
    // show its effect.
    SetUp();
    addAction(kEntryBackup, kActCallback, 18, nullptr);
    EXPECT_EQ(0, run(backupArgs(), 1)) << "a null error text is ignored";
}

TEST_P(BackupAndRestore, EachCallLoadsAndFreesTheLibraryOnce)
{
    EXPECT_EQ(0, run(backupArgs(), 0));
    EXPECT_EQ(0, run(backupArgs(), 0));
    EXPECT_EQ(2, countOf("load DBTL50T.DLL"));
    EXPECT_EQ(2, countOf("free"));
}

// The export's name becomes the end of each test's name, which GoogleTest allows only if it is
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Exports, BackupAndRestore, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.exportName); });
