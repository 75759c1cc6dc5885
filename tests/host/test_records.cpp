// Export by export: the bytes of each record, the texts behind its fields, the defaults,
// and the order of the checks.
#include "harness.h"

namespace {

// Returns the first four bytes of the newest DBToolsInit record, the reference for other fields
// that must hold the same callback address. It reads the event log, so it is meaningful only after
// a call that reached DBToolsInit since the last clearEvents.
uint32_t reportError() { return u32(lastRecord(kEntryToolsInit), 0); }

class Records : public HostTest {};

}  // namespace

// ---- VALIDATEDB ----

TEST_F(Records, ValidateRecord)
{
    for (int interactive : { 1, 0 }) {
        clearEvents();
        // The directory already ends in a backslash and the password has blanks around it: the
        // joined path must not get a second backslash, and the password must arrive as pw. The
        // null engine path asks for the default.
        ASSERT_EQ(0, callExport("VALIDATEDB", { "C:\\DB\\", "demo.db", "u1", "  pw  ", nullptr }, interactive));
        const auto rec = lastRecord(kEntryValidate);
        ASSERT_EQ(31u, rec.size());
        EXPECT_EQ(9, u16(rec, 0));
        EXPECT_EQ("UID=u1;PWD=pw;DBF=C:\\DB\\demo.db", textAt(kEntryValidate, 2));
        EXPECT_EQ(kEngineDefault, textAt(kEntryValidate, 6));
        EXPECT_TRUE(zeroRange(rec, 10, 14));
        EXPECT_EQ(reportError(), u32(rec, 14));
        EXPECT_TRUE(inModule(u32(rec, 18)));
        EXPECT_EQ(u32(rec, 18), u32(rec, 22));
        EXPECT_EQ(interactive ? 0 : 1, rec[26]);
        EXPECT_TRUE(zeroRange(rec, 27, 31));
    }
}

TEST_F(Records, ValidateChecks)
{
    // The all-null row breaks several rules and must still name the database path, which fixes
    // that check as the first. An engine path of blanks is refused although a null or empty one
    // passes. The 300-byte user ID lives in a temporary that lasts until the end of this full
    // expression, so its c_str() stays valid for the whole call.
    expectRefusals("VALIDATEDB", {
                                     { { nullptr, nullptr, nullptr, nullptr, nullptr }, "没有指定数据库路径!" },
                                     { { "C:\\DB", " ", "u1", "pw", "" }, "没有指定数据库文件名!" },
                                     { { "C:\\DB", "demo.db", "u1", "pw", " \t" }, "没有指定数据库引擎路径!" },
                                     { { "C:\\DB", "demo.db", nullptr, nullptr, "" }, "没有指定用户名!" },
                                     { { "C:\\DB", "demo.db", "u1", "   ", "" }, "没有指定密码!" },
                                     { { "C:\\DB", "demo.db", "u1", "p;w", "" }, "密码不能包含分号!" },
                                     { { "C:\\DB", "demo.db", std::string(300, 'u').c_str(), "pw", "" },
                                       "数据库连接字符串太长!" },
                                 });
}

// ---- TRUNCLOG ----

TEST_F(Records, TruncateRecord)
{
    for (int interactive : { 1, 0 }) {
        clearEvents();
        ASSERT_EQ(0, callExport("TRUNCLOG", { " D:\\DATA ", "sales.db", "u1", "pw", " eng -x " }, interactive));
        const auto rec = lastRecord(kEntryTruncateLog);
        ASSERT_EQ(20u, rec.size());
        EXPECT_EQ(9, u16(rec, 0));
        EXPECT_EQ("UID=u1;PWD=pw;DBF=D:\\DATA\\sales.db", textAt(kEntryTruncateLog, 2));
        EXPECT_EQ("eng -x", textAt(kEntryTruncateLog, 6));
        EXPECT_EQ(reportError(), u32(rec, 10));
        EXPECT_TRUE(inModule(u32(rec, 14)));
        EXPECT_NE(u32(rec, 10), u32(rec, 14));
        EXPECT_EQ(interactive ? 0 : 1, rec[18]);
        EXPECT_EQ(0, rec[19]);
    }
}

TEST_F(Records, TruncateChecks)
{
    // The second row lacks both the file name and the password, and the file name must win. A null
    // engine path passes, one made of blanks does not.
    expectRefusals("TRUNCLOG", {
                                   { { "", "", "", "", "" }, "没有指定数据库路径!" },
                                   { { "D:\\DATA", "", "u1", "", "" }, "没有指定数据库文件名!" },
                                   { { "D:\\DATA", "s.db", "u1", "pw", "  " }, "没有指定数据库引擎路径!" },
                                   { { "D:\\DATA", "s.db", nullptr, "pw", nullptr }, "没有指定用户名!" },
                                   { { "D:\\DATA", "s.db", "u1", "", nullptr }, "没有指定密码!" },
                                   { { "D:\\DATA", "s.db", "u;1", "pw", nullptr }, "用户名不能包含分号!" },
                               });
}

// ---- ERASEDB ----

TEST_F(Records, EraseRecordAndPaths)
{
    const struct {
        const char* dir;
        const char* path;
    } rows[] = {
        { "C:\\DB", "C:\\DB\\demo.db" },     { "C:\\DB\\", "C:\\DB\\demo.db" },           { "\\", "\\demo.db" },
        { "  C:\\DB  ", "C:\\DB\\demo.db" }, { "D:\\\xB1\x5C", "D:\\\xB1\x5C\\demo.db" },
    };
    for (const auto& row : rows) {
        for (int interactive : { 1, 0 }) {
            clearEvents();
            ASSERT_EQ(0, callExport("ERASEDB", { row.dir, " demo.db " }, interactive));
            const auto rec = lastRecord(kEntryErase);
            ASSERT_EQ(23u, rec.size());
            EXPECT_EQ(9, u16(rec, 0));
            EXPECT_EQ(row.path, textAt(kEntryErase, 2));
            EXPECT_TRUE(inModule(u32(rec, 6)));
            EXPECT_EQ(reportError(), u32(rec, 10));
            EXPECT_TRUE(inModule(u32(rec, 14)));
            EXPECT_EQ(interactive ? 0 : 3, rec[18]);
            EXPECT_TRUE(zeroRange(rec, 19, 23));
        }
    }
}

TEST_F(Records, EraseChecksAndPathLength)
{
    // The directory is 2 + 245 = 247 bytes long, and the joined backslash and demo.db add 8.
    const std::string dir253 = "C:" + std::string(245, 'd');  // + "\demo.db" = 255 bytes
    ASSERT_EQ(0, callExport("ERASEDB", { dir253.c_str(), "demo.db" }, 0));
    EXPECT_EQ(255u, textAt(kEntryErase, 2).size());
    // At 255 bytes of text the terminator needs a 256th byte in the buffer, so this is the length
    // where it would be lost first.
    EXPECT_TRUE(terminatedAt(kEntryErase, 2));
    // One more byte makes the joined path 256 bytes, the first length that must be refused, so the
    // two calls pin the limit from both sides.
    const std::string dir254 = dir253 + "d";
    expectRefusals("ERASEDB", {
                                  { { nullptr, nullptr }, "没有指定数据库路径!" },
                                  { { "", "demo.db" }, "没有指定数据库路径!" },
                                  { { " \r\n", "demo.db" }, "没有指定数据库路径!" },
                                  { { "C:\\DB", nullptr }, "没有指定数据库文件名!" },
                                  { { "C:\\DB", "\t" }, "没有指定数据库文件名!" },
                                  { { dir254.c_str(), "demo.db" }, "数据库文件路径太长!" },
                              });
}

TEST_F(Records, EraseAnsweredNoFailsWhateverTheToolsLibraryReturns)
{
    // The No must decide the outcome alone. DBErase reports success (0) in one pass and failure
    // (1) in the other, and both times the export returns 1, shows the failure box once and still
    // calls DBToolsFini.
    for (long eraseResult : { 0L, 1L }) {
        startRow("answered No, DBErase returns " + std::to_string(eraseResult));
        g_host.questionAnswer = IDNO;
        addAction(kEntryErase, kActCallback, 6, "删除 demo.db 吗?");
        script(kEntryErase).result = eraseResult;
        EXPECT_EQ(1, callExport("ERASEDB", { "C:\\DB", "demo.db" }, 1));
        EXPECT_EQ(1, countOf(box("删除数据库", "删除数据库失败!", 16))) << "DBErase returned " << eraseResult;
        EXPECT_EQ(1, countOf("call DBToolsFini"));
        EXPECT_EQ(0, countOf(box("删除数据库", "删除数据库成功!", 64)));
    }
    // No answer is set here, so the row counts on startRow to bring back an answer other than the
    // IDNO of the loop above.
    startRow("answered Yes");
    addAction(kEntryErase, kActCallback, 6, "删除 demo.db 吗?");
    EXPECT_EQ(0, callExport("ERASEDB", { "C:\\DB", "demo.db" }, 1)) << "answered Yes";
    EXPECT_EQ(1, countOf(box("删除数据库", "删除数据库成功!", 64)));

    startRow("answered No in a silent call");
    g_host.questionAnswer = IDNO;
    addAction(kEntryErase, kActCallback, 6, "删除 demo.db 吗?");
    EXPECT_EQ(1, callExport("ERASEDB", { "C:\\DB", "demo.db" }, 0)) << "asked in a silent call too";
    // A silent call drops the failure box but not the question: it is the only box in the list,
    // and No still gives 1.
    EXPECT_TEXT_EQ((std::vector<std::string>{ box("删除数据库文件", "删除 demo.db 吗?", 36) }), boxLines());

    // With no text there is nothing to ask, and this must not count as a No: the call succeeds.
    startRow("a null question");
    addAction(kEntryErase, kActCallback, 6, nullptr);
    EXPECT_EQ(0, callExport("ERASEDB", { "C:\\DB", "demo.db" }, 0)) << "a null question is no refusal";
}

// ---- CREATEDB ----

TEST_F(Records, CreateRecord)
{
    for (int interactive : { 1, 0 }) {
        clearEvents();
        // The last four arguments are null, so the record shows their defaults at once: a log file
        // name with no directory, the label 850 and the default engine.
        ASSERT_EQ(0, callExport("CREATEDB", { "D:\\DATA", "sales.db", nullptr, nullptr, nullptr, nullptr },
                                interactive));
        const auto rec = lastRecord(kEntryCreate);
        ASSERT_EQ(51u, rec.size());
        EXPECT_EQ(9, u16(rec, 0));
        EXPECT_EQ("D:\\DATA\\sales.db", textAt(kEntryCreate, 2));
        EXPECT_EQ("DBLOG.LOG", textAt(kEntryCreate, 6));
        EXPECT_EQ(kEngineDefault, textAt(kEntryCreate, 10));
        EXPECT_EQ(1024, u16(rec, 14));
        EXPECT_EQ("850", textAt(kEntryCreate, 16));
        EXPECT_TRUE(terminatedAt(kEntryCreate, 16));
        EXPECT_EQ(reportError(), u32(rec, 20));
        EXPECT_TRUE(inModule(u32(rec, 24)));
        EXPECT_EQ(9, u16(rec, 28));
        EXPECT_EQ(interactive ? 0x59 : 0, rec[30]);
        EXPECT_EQ(0x29, rec[31]);
        EXPECT_TRUE(zeroRange(rec, 32, 51));
    }
}

TEST_F(Records, CreateDefaultsAndPaths)
{
    // Blank and empty differ by field. An empty label gives 850, but one of blanks is stripped to
    // an empty label and no default steps in. A blank log directory counts as not given, and the
    // log file name is then used as it stands, even when it is a full path. The nine-digit label
    // is the longest accepted; CreateChecks refuses ten.
    const struct {
        std::vector<const char*> args;
        const char* dbFile;
        const char* logFile;
        const char* collation;
        const char* engine;
    } rows[] = {
        { { "D:\\DATA\\", "sales.db", "E:\\LOGS", "sales.log", "936", "eng" },
          "D:\\DATA\\sales.db",
          "E:\\LOGS\\sales.log",
          "936",
          "eng" },
        { { "D:\\DATA", "sales.db", " E:\\LOGS\\ ", "sales.log", "", "" },
          "D:\\DATA\\sales.db",
          "E:\\LOGS\\sales.log",
          "850",
          kEngineDefault },
        { { "D:\\DATA", "sales.db", "", "F:\\ELSEWHERE\\s.log", "  ", "" },
          "D:\\DATA\\sales.db",
          "F:\\ELSEWHERE\\s.log",
          "",
          kEngineDefault },
        { { "D:\\DATA", "sales.db", "  ", "", " 437 ", "" },
          "D:\\DATA\\sales.db",
          "DBLOG.LOG",
          "437",
          kEngineDefault },
        { { "D:\\DATA", "sales.db", "", "", "123456789", "" },
          "D:\\DATA\\sales.db",
          "DBLOG.LOG",
          "123456789",
          kEngineDefault },
    };
    for (const auto& row : rows) {
        clearEvents();
        ASSERT_EQ(0, callExport("CREATEDB", row.args, 0)) << row.logFile;
        EXPECT_EQ(row.dbFile, textAt(kEntryCreate, 2));
        EXPECT_EQ(row.logFile, textAt(kEntryCreate, 6));
        EXPECT_EQ(row.collation, textAt(kEntryCreate, 16));
        EXPECT_TRUE(terminatedAt(kEntryCreate, 16));
        EXPECT_NE(0u, u32(lastRecord(kEntryCreate), 16)) << "a blank label still has its buffer";
        EXPECT_EQ(row.engine, textAt(kEntryCreate, 10));
    }
}

TEST_F(Records, CreateChecks)
{
    // An empty log file name falls back to DBLOG.LOG, but one made of blanks is refused, and only
    // after the database path and file name have passed: rows two and three have the blank log
    // name as well and report the earlier field. A blank engine name is likewise refused although
    // an empty one is accepted.
    expectRefusals("CREATEDB",
                   {
                       { { nullptr, nullptr, nullptr, nullptr, nullptr, nullptr }, "没有指定数据库路径!" },
                       { { "", "s.db", "", "  ", "", "" }, "没有指定数据库路径!" },
                       { { "D:\\DATA", " ", "", "  ", "", "" }, "没有指定数据库文件名!" },
                       { { "D:\\DATA", "s.db", "", "  ", "", "" }, "没有指定数据库日志文件名!" },
                       { { "D:\\DATA", "s.db", "", "", "", " " }, "没有指定数据库引擎文件名!" },
                       { { "D:\\DATA", "s.db", "", "", "1234567890", "" }, "排序规则标签太长!" },
                   });
}

// ---- TRANSLOG ----

TEST_F(Records, TranslateRecord)
{
    for (int interactive : { 1, 0 }) {
        clearEvents();
        ASSERT_EQ(0, callExport("TRANSLOG", { "D:\\LOG", "SALES.LOG", nullptr, nullptr }, interactive));
        const auto rec = lastRecord(kEntryTranslateLog);
        ASSERT_EQ(99u, rec.size());
        EXPECT_EQ(9, u16(rec, 0));
        EXPECT_EQ("D:\\LOG\\SALES.LOG", textAt(kEntryTranslateLog, 2));
        EXPECT_EQ("D:\\LOG\\UNLOAD\\TDRELOAD.SQL", textAt(kEntryTranslateLog, 6));
        EXPECT_TRUE(zeroRange(rec, 10, 14));
        EXPECT_TRUE(inModule(u32(rec, 14)));
        EXPECT_EQ(reportError(), u32(rec, 18));
        EXPECT_TRUE(inModule(u32(rec, 22)));
        EXPECT_EQ(0, rec[26]);
        // The two values differ in one bit only, 0x10, which is set for a silent call.
        EXPECT_EQ(interactive ? 0xCB : 0xDB, rec[27]);
        EXPECT_TRUE(zeroRange(rec, 28, 99));
        EXPECT_EQ(2, countOf("caption 正在转换日志文件")) << "set again before the translation";
    }
}

TEST_F(Records, TranslatePaths)
{
    // An output directory of blanks counts as not given and yields the UNLOAD default. A name with
    // a directory part, sub\OUT.SQL, is appended as it is. The last directory ends in a GBK
    // character with trail byte 0x5C, so both paths built on it need an added separator.
    const struct {
        std::vector<const char*> args;
        const char* logFile;
        const char* sqlPath;
    } rows[] = {
        { { "D:\\LOG\\", "SALES.LOG", "", "" }, "D:\\LOG\\SALES.LOG", "D:\\LOG\\UNLOAD\\TDRELOAD.SQL" },
        { { "D:\\LOG", "SALES.LOG", " \t ", nullptr }, "D:\\LOG\\SALES.LOG", "D:\\LOG\\UNLOAD\\TDRELOAD.SQL" },
        { { "D:\\LOG", "SALES.LOG", "E:\\OUT\\", "OUT.SQL" }, "D:\\LOG\\SALES.LOG", "E:\\OUT\\OUT.SQL" },
        { { "D:\\LOG", "SALES.LOG", "E:\\OUT", "sub\\OUT.SQL" }, "D:\\LOG\\SALES.LOG", "E:\\OUT\\sub\\OUT.SQL" },
        { { "D:\\\xB1\x5C", "L.LOG", "", "" }, "D:\\\xB1\x5C\\L.LOG", "D:\\\xB1\x5C\\UNLOAD\\TDRELOAD.SQL" },
    };
    for (const auto& row : rows) {
        clearEvents();
        ASSERT_EQ(0, callExport("TRANSLOG", row.args, 0));
        EXPECT_EQ(row.logFile, textAt(kEntryTranslateLog, 2));
        EXPECT_EQ(row.sqlPath, textAt(kEntryTranslateLog, 6));
    }
}

TEST_F(Records, TranslateChecks)
{
    const std::string longName(250, 'n');
    expectRefusals("TRANSLOG", {
                                   { { nullptr, nullptr, nullptr, nullptr }, "没有指定日志文件路径!" },
                                   { { "D:\\LOG", "", "", "" }, "没有指定日志文件名!" },
                                   { { "D:\\LOG", "L.LOG", "", "   " }, "没有指定重装SQL文件名!" },
                                   { { "D:\\LOG", longName.c_str(), "", "" }, "日志文件路径太长!" },
                                   { { "D:\\LOG", "L.LOG", "", longName.c_str() }, "重装SQL文件路径太长!" },
                               });
}

// ---- UNLOADDB ----

TEST_F(Records, UnloadRecordsAndTheInformationBlock)
{
    // The scripted DBInfo writes the bytes A0 to AD into the information block, and they must turn
    // up again in the DBUnload record. The action is set once ahead of the loop and has to survive
    // clearEvents, as both passes look for the pattern.
    ScriptAction& write = addAction(kEntryInfo, kActWriteInfoBlock);
    for (int i = 0; i < 14; ++i)
        write.block[i] = static_cast<uint8_t>(0xA0 + i);
    for (int interactive : { 1, 0 }) {
        clearEvents();
        ASSERT_EQ(0, callExport("UNLOADDB", { "D:\\DATA", "SALES.DB", "u1", "pw", nullptr, nullptr, nullptr },
                                interactive, 0));
        const auto info = lastRecord(kEntryInfo);
        ASSERT_EQ(91u, info.size());
        EXPECT_EQ(9, u16(info, 0));
        EXPECT_EQ(reportError(), u32(info, 2));
        EXPECT_EQ("D:\\DATA\\SALES.DB", textAt(kEntryInfo, 6));
        // These 16-bit fields stand directly in front of the buffer pointers at 12, 18 and 24, and
        // are zero although the buffers exist.
        for (int zero : { 10, 16, 22 })
            EXPECT_EQ(0, u16(info, zero)) << zero;
        for (int buffer : { 12, 18, 24, 83 }) {
            EXPECT_EQ("", textAt(kEntryInfo, buffer)) << buffer;
            EXPECT_TRUE(terminatedAt(kEntryInfo, buffer));
        }
        EXPECT_EQ(interactive ? 0 : 1, info[28]);
        EXPECT_TRUE(zeroRange(info, 29, 56)) << "the block is zero on the way in";
        EXPECT_TRUE(inModule(u32(info, 56)));
        EXPECT_EQ(u32(info, 56), u32(info, 60));
        EXPECT_EQ(0, info[64]);
        EXPECT_NE(0u, u32(info, 65)) << "the 36-byte area";
        EXPECT_TRUE(zeroRange(info, 69, 83));
        EXPECT_TRUE(zeroRange(info, 87, 91));

        const auto unload = lastRecord(kEntryUnload);
        ASSERT_EQ(111u, unload.size());
        EXPECT_EQ(9, u16(unload, 0));
        EXPECT_EQ("UID=u1;PWD=pw;DBF=D:\\DATA\\SALES.DB", textAt(kEntryUnload, 2));
        EXPECT_EQ(kEngineDefault, textAt(kEntryUnload, 6));
        EXPECT_EQ("D:\\DATA\\UNLOAD", textAt(kEntryUnload, 10));
        EXPECT_EQ("D:\\DATA\\UNLOAD\\RELOAD.SQL", textAt(kEntryUnload, 14));
        EXPECT_EQ(reportError(), u32(unload, 18));
        // One function serves both operations: the address at 56 of the DBInfo record returns here
        // at 22 and 26.
        EXPECT_EQ(u32(info, 56), u32(unload, 22));
        EXPECT_EQ(u32(unload, 22), u32(unload, 26));
        EXPECT_TRUE(inModule(u32(unload, 30)));
        EXPECT_EQ(0, unload[34]);
        EXPECT_EQ(interactive ? 0x59 : 0, unload[35]);
        // Silence adds 0x02 to 0x80. The option argument is 0 in this test, so its own bit stays
        // clear.
        EXPECT_EQ(interactive ? 0x80 : 0x82, unload[36]);
        for (int i = 0; i < 14; ++i)
            EXPECT_EQ(0xA0 + i, unload[37 + i]) << "information block byte " << i;
        EXPECT_TRUE(zeroRange(unload, 51, 55));
        for (int empty : { 55, 59, 63, 67 }) {
            EXPECT_EQ("", textAt(kEntryUnload, empty));
            EXPECT_TRUE(terminatedAt(kEntryUnload, empty));
        }
        EXPECT_EQ(1, u16(unload, 71));
        EXPECT_EQ(0x61, unload[73]);
        EXPECT_TRUE(zeroRange(unload, 74, 78));
        EXPECT_EQ(2, u16(unload, 78));
        EXPECT_EQ(1, u16(unload, 80));
        EXPECT_TRUE(zeroRange(unload, 82, 111));
    }
}

TEST_F(Records, UnloadOptionSetsOnlyBit2FromItsLowestBit)
{
    // Only option & 1 counts, and it sets 0x04: 0xFE is even and changes nothing, 0xFF adds 0x04
    // just as 1 does, and 0x100 shows that being non-zero is not enough. The 0x02 of a silent call
    // is independent, so option 1 gives 0x84 or 0x86.
    const struct {
        unsigned option;
        uint8_t interactive;
        uint8_t silent;
    } rows[] = {
        { 0, 0x80, 0x82 },    { 1, 0x84, 0x86 },    { 2, 0x80, 0x82 },
        { 0xFE, 0x80, 0x82 }, { 0xFF, 0x84, 0x86 }, { 0x100, 0x80, 0x82 },
    };
    for (const auto& row : rows) {
        for (int interactive : { 1, 0 }) {
            clearEvents();
            ASSERT_EQ(0, callExport("UNLOADDB", { "D:\\DATA", "S.DB", "u", "p", "", "", "" }, interactive,
                                    row.option));
            EXPECT_EQ(interactive ? row.interactive : row.silent, lastRecord(kEntryUnload)[36])
                << "option " << row.option;
        }
    }
}

TEST_F(Records, UnloadCaptionDuringEachOperation)
{
    // The function at offset 56 of the DBInfo record receives this text during DBInfo, and the
    // window must still show it when DBUnload starts.
    addAction(kEntryInfo, kActCallback, 56, "读取中");
    ASSERT_EQ(0, callExport("UNLOADDB", { "D:\\DATA", "S.DB", "u", "p", "", "", "" }, 1));
    // The four entries are DBToolsInit, DBInfo, DBUnload and DBToolsFini, each logged with the
    // state of the window at that moment. The caption changes for DBInfo and is set back before
    // DBUnload.
    const auto entries = eventsOf("entry");
    ASSERT_EQ(4u, entries.size());
    EXPECT_TEXT_EQ("正在卸载数据库数据", entries[0].window.caption);
    EXPECT_TEXT_EQ("正在读取数据库信息", entries[1].window.caption);
    EXPECT_TEXT_EQ("正在卸载数据库数据", entries[2].window.caption);
    EXPECT_TEXT_EQ("读取中", entries[2].window.text);

    startRow("DBInfo fails");
    // A failing DBInfo ends the operation: DBUnload is not called but DBToolsFini is, and the
    // first box opens while the caption still names the reading step.
    script(kEntryInfo).result = 1;
    EXPECT_EQ(1, callExport("UNLOADDB", { "D:\\DATA", "S.DB", "u", "p", "", "", "" }, 1));
    EXPECT_TEXT_EQ("正在读取数据库信息", boxes()[0].window.caption);
    EXPECT_EQ(0, countOf("call DBUnload"));
    EXPECT_EQ(1, countOf("call DBToolsFini"));
}

TEST_F(Records, UnloadErrorDuringDBInfoDoesNotStopDBUnload)
{
    // Offset 2 of the DBInfo record holds ReportError. The text marks the whole call as failed,
    // hence the 1, but DBInfo itself still returns 0, so DBUnload runs.
    addAction(kEntryInfo, kActCallback, 2, "信息不全");
    EXPECT_EQ(1, callExport("UNLOADDB", { "D:\\DATA", "S.DB", "u", "p", "", "", "" }, 0));
    EXPECT_EQ(1, countOf("call DBUnload"));
}

TEST_F(Records, UnloadPathsAndChecks)
{
    // The output directory goes out as given, with its trailing backslash when it has one, while
    // the default UNLOAD has none. The reload path gets exactly one separator in either case.
    const struct {
        std::vector<const char*> args;
        const char* output;
        const char* reload;
    } rows[] = {
        { { "D:\\DATA\\", "S.DB", "u", "p", " ", "", "" }, "D:\\DATA\\UNLOAD", "D:\\DATA\\UNLOAD\\RELOAD.SQL" },
        { { "D:\\DATA", "S.DB", "u", "p", "E:\\OUT\\", nullptr, "" }, "E:\\OUT\\", "E:\\OUT\\RELOAD.SQL" },
        { { "D:\\DATA", "S.DB", "u", "p", "E:\\OUT", "X\\R.SQL", "" }, "E:\\OUT", "E:\\OUT\\X\\R.SQL" },
    };
    for (const auto& row : rows) {
        clearEvents();
        ASSERT_EQ(0, callExport("UNLOADDB", row.args, 0));
        EXPECT_EQ(row.output, textAt(kEntryUnload, 10));
        EXPECT_EQ(row.reload, textAt(kEntryUnload, 14));
    }
    // The semicolon check treats the file name as part of the database path, so S;DB brings the
    // path message. A reload name of blanks is refused, whereas an empty one becomes RELOAD.SQL.
    expectRefusals("UNLOADDB", {
                                   { { "", "", "u", "p", "", "", "" }, "没有指定数据库路径!" },
                                   { { "D:\\DATA", "", "u", "p", "", "", " " }, "没有指定数据库文件名!" },
                                   { { "D:\\DATA", "S.DB", "u", "p", "", "", " " }, "没有指定数据库引擎路径!" },
                                   { { "D:\\DATA", "S.DB", "", "p", "", "", "" }, "没有指定用户名!" },
                                   { { "D:\\DATA", "S.DB", "u", "", "", "", "" }, "没有指定密码!" },
                                   { { "D:\\DATA", "S.DB", "u", "p", "", "  ", "" }, "没有指定重装SQL文件名!" },
                                   { { "D:\\DATA", "S;DB", "u", "p", "", "", "" }, "数据库路径不能包含分号!" },
                               });
}

// ---- BACKUPDB and RESTOREDB: the record, derived texts and checks ----

namespace {

// Holds what sets the two exports apart. Both fill the record read through kEntryBackup with the
// same layout, so one set of tests runs over both kinds.
struct BackupKind {
    const char* exportName;
    // Backup and restore differ by 0x40, and a silent call adds 0x18 to either: 0x47 becomes 0x5F
    // and 0x07 becomes 0x1F.
    uint8_t interactiveFlags;
    uint8_t silentFlags;
    const char* caption;
    const char* title;
    const char* success;
    const char* failure;
};

const BackupKind kKinds[] = {
    { "BACKUPDB", 0x47, 0x5F, "正在备份数据库", "备份数据库", "备份数据库文件成功!", "备份数据库文件失败!" },
    { "RESTOREDB", 0x07, 0x1F, "正在恢复数据库", "恢复数据库", "恢复数据库文件成功!", "恢复数据库文件失败!" },
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BackupKind; without it a failure would print the parameter as raw bytes.
void PrintTo(const BackupKind& kind, std::ostream* os) { *os << kind.exportName; }

class BackupAndRestore : public HostTest, public ::testing::WithParamInterface<BackupKind> {
protected:
    int run(const std::vector<const char*>& args, int interactive)
    {
        return callExport(GetParam().exportName, args, interactive);
    }
};

}  // namespace

TEST_P(BackupAndRestore, RecordOfAnInteractiveAndASilentCall)
{
    const BackupKind& kind = GetParam();
    for (int interactive : { 1, 0 }) {
        clearEvents();
        ASSERT_EQ(0, run(backupArgs(), interactive));
        const auto rec = lastRecord(kEntryBackup);
        ASSERT_EQ(36u, rec.size());
        EXPECT_EQ(9, u16(rec, 0));
        EXPECT_EQ("C:\\DB\\BACKUP", textAt(kEntryBackup, 2));
        EXPECT_EQ(std::string("UID=u1;PWD=") + kPassword + ";DBF=C:\\DB\\demo.db", textAt(kEntryBackup, 6));
        EXPECT_EQ(kEngineDefault, textAt(kEntryBackup, 10));
        for (int offset : { 2, 6, 10 })
            EXPECT_TRUE(terminatedAt(kEntryBackup, offset)) << offset;
        EXPECT_TRUE(inModule(u32(rec, 14)));
        EXPECT_EQ(u32(lastRecord(kEntryToolsInit), 0), u32(rec, 18)) << "ReportError";
        EXPECT_TRUE(inModule(u32(rec, 22)));
        EXPECT_EQ(u32(rec, 22), u32(rec, 26)) << "ShowStatusMessage twice";
        EXPECT_NE(u32(rec, 14), u32(rec, 18));
        EXPECT_NE(u32(rec, 18), u32(rec, 22));
        EXPECT_EQ(interactive ? kind.interactiveFlags : kind.silentFlags, rec[30]);
        EXPECT_TRUE(zeroRange(rec, 31, 36));
        // DBToolsFini must get byte for byte what DBToolsInit got.
        EXPECT_EQ(lastRecord(kEntryToolsInit), lastRecord(kEntryToolsFini));
    }
}

TEST_P(BackupAndRestore, DerivedTexts)
{
    // BACKUP is derived only when the output directory is null, empty or blank. A given one loses
    // its outer blanks but keeps its trailing backslash and gets no BACKUP added. Blanks inside a
    // path or the engine command stay.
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
        ASSERT_EQ(0, run({ row.dbPath, " demo.db ", "u1", kPassword, row.outputDir, row.engine }, 0)) << row.dbPath;
        EXPECT_EQ(row.expectOutput, textAt(kEntryBackup, 2)) << row.dbPath;
        EXPECT_EQ(std::string("UID=u1;PWD=") + kPassword + ";DBF=" + row.expectDbf, textAt(kEntryBackup, 6));
        EXPECT_EQ(row.expectEngine, textAt(kEntryBackup, 10));
    }
}

TEST_P(BackupAndRestore, ChecksInOrderOnlyTheFirstFailureIsShownAndNothingIsLoaded)
{
    // Rows that break several rules fix the order: a blank file name is reported ahead of the
    // missing user ID and password and the blank engine path. The engine path is refused when
    // blank but defaulted when empty, and a password of blanks counts as missing.
    expectRefusals(GetParam().exportName,
                   {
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

// The export names become part of the test names, so each must be unique and consist of letters,
// digits or underscores, which GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Exports, BackupAndRestore, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.exportName); });
