// The records of a run read from one RunRecord: the carry-over rule, the metrics' series, the
// summary in progress, the history's line. Pure logic, linked in; the runs themselves are in
// test_monitoring.py and test_report.py.
#include <gtest/gtest.h>

#include "history.h"
#include "metrics.h"
#include "records.h"
#include "summary.h"

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

RunRecord backupRecord()
{
    RunRecord r;
    r.command = L"backup";
    r.database = L"C:\\DB\\demo.db";
    r.job = L"nightly";
    r.startedMs = 1000000;
    r.endedMs = 1007500;
    r.backupDirectory = L"E:\\BACKUP";
    r.backupBytes = 4096;
    return r;
}

}  // namespace

// What each kind of run leaves as its last success, last backup size and last drill, from
// the records before (metrics, else summary, else the newest manifest).
TEST(Records, CarryOverRule)
{
    const struct {
        const char* label;
        int exitCode;
        bool dryRun, drill, inProgress;
        PastRecords past;
        unsigned long long lastSuccess, lastBytes, lastDrill;
        bool backupMade = false;  // its manifest written before the run ended otherwise
    } rows[] = {
        { "a success puts its own end and size", 0, false, false, false, { 5, 77, 0, 6, 7, 88 }, 1007500, 4096, 0 },
        { "a failure keeps the metrics'", 1, false, false, false, { 5, 77, 3, 6, 7, 88 }, 5, 77, 3 },
        { "no metrics file: the summary's", 1, false, false, false, { 0, 0, 0, 6, 7, 88 }, 6, 88, 0 },
        { "neither: the newest manifest's", 1, false, false, false, { 0, 0, 0, 0, 7, 88 }, 7, 88, 0 },
        { "nothing known", 1, false, false, false, {}, 0, 0, 0 },
        { "a dry run is no backup made", 0, true, false, false, { 5, 77, 0, 6, 7, 88 }, 5, 77, 0 },
        { "in progress is no success yet", 0, false, false, true, { 5, 77, 0, 6, 7, 88 }, 5, 77, 0 },
        { "a drill moves its own", 0, false, true, false, { 5, 77, 3, 0, 0, 0 }, 1007500, 77, 1007500 },
        { "a stop after the manifest: the backup was made", 8, false, false, false, { 5, 77, 0, 6, 7, 88 }, 1007500,
          4096, 0, true },
        { "a dry run stopped after its manifest made none", 8, true, false, false, { 5, 77, 0, 6, 7, 88 }, 5, 77, 0,
          true },
    };
    for (const auto& row : rows) {
        RunRecord r = backupRecord();
        r.exitCode = row.exitCode;
        r.dryRun = row.dryRun;
        r.drill = row.drill;
        r.inProgress = row.inProgress;
        r.backupMade = row.backupMade;
        carryOver(r, row.past);
        EXPECT_EQ(row.lastSuccess, r.lastSuccessMs) << row.label;
        EXPECT_EQ(row.lastBytes, r.lastBackupBytes) << row.label;
        EXPECT_EQ(row.lastDrill, r.lastDrillSuccessMs) << row.label;
    }
}

// The series written, each only when its part of the record is there.
TEST(Records, MetricsSeriesFollowTheRecord)
{
    const struct {
        const char* label;
        void (*arrange)(RunRecord&);
        std::vector<std::string> present, absent;
    } rows[] = {
        { "a success", [](RunRecord&) {},
          { "qantrel_last_run_success{command=\"backup\",database=\"C:\\\\DB\\\\demo.db\",qantrel_job=\"nightly\"} 1\n",
            "qantrel_last_run_dry_run{command=\"backup\",database=\"C:\\\\DB\\\\demo.db\",qantrel_job=\"nightly\"} 0\n",
            "qantrel_run_in_progress{", "} 0\n", "qantrel_last_run_duration_seconds{", "} 7.500\n",
            "qantrel_backup_size_bytes{command=\"backup\",database=\"C:\\\\DB\\\\demo.db\",qantrel_job=\"nightly\"} 4096\n",
            ",code=\"0x00000000\",reason=\"\"} 1\n" },
          { "qantrel_backups{", "qantrel_output_free_bytes", "qantrel_last_drill", "heartbeat" } },
        { "a dry run: marked, no size", [](RunRecord& r) { r.dryRun = true; },
          { "qantrel_last_run_dry_run{command=\"backup\",database=\"C:\\\\DB\\\\demo.db\",qantrel_job=\"nightly\"} 1\n",
            "qantrel_backup_size_bytes{command=\"backup\",database=\"C:\\\\DB\\\\demo.db\",qantrel_job=\"nightly\"} 0\n" },
          {} },
        { "the set, the room and a drill",
          [](RunRecord& r) {
              r.haveSet = true, r.intact = 3, r.damaged = 1, r.leftover = 2;
              r.haveFree = true, r.freeBytes = 123456789012ull;
              r.haveDrill = true, r.drillFolder = L"E:\\BACKUP\\2026-12-24_030000", r.drillBackupAgeSeconds = 3600;
          },
          { ",state=\"intact\"} 3\n", ",state=\"damaged\"} 1\n", ",state=\"leftover\"} 2\n",
            "qantrel_output_free_bytes{command=\"backup\",database=\"C:\\\\DB\\\\demo.db\",qantrel_job=\"nightly\"} "
            "123456789012\n",
            "qantrel_last_drill_backup_age_seconds{command=\"backup\",database=\"C:\\\\DB\\\\demo.db\",qantrel_job="
            "\"nightly\",folder=\"E:\\\\BACKUP\\\\2026-12-24_030000\"} 3600\n" },
          {} },
        { "a reason escaped and bounded",
          [](RunRecord& r) {
              r.exitCode = 1, r.hasCode = true, r.code = 0x20000202;
              r.reason = L"a \"quoted\" C:\\path\nnext line" + std::wstring(300, L'x');
          },
          { ",code=\"0x20000202\",reason=\"a \\\"quoted\\\" C:\\\\path\\nnext line" + std::string(169, 'x') +
                "...\"} 1\n",
            "qantrel_last_run_reason_code{command=\"backup\",database=\"C:\\\\DB\\\\demo.db\",qantrel_job=\"nightly\"} "
            "536871426\n" },
          { std::string(170, 'x') } },
        { "another command: no backup series",
          [](RunRecord& r) { r.command = L"validate"; },
          { "qantrel_last_run_success{command=\"validate\"" },
          { "qantrel_backup_size_bytes", "qantrel_last_backup_size_bytes", "qantrel_backups_kept" } },
    };
    for (const auto& row : rows) {
        RunRecord r = backupRecord();
        row.arrange(r);
        const std::string text = metricsText(r);
        for (const std::string& part : row.present)
            EXPECT_TRUE(has(text, part)) << row.label << ": no " << part << " in\n" << text;
        for (const std::string& part : row.absent)
            EXPECT_FALSE(has(text, part)) << row.label << ": " << part << " in\n" << text;
    }
}

// At the start the previous outcome stays, its in-progress series replaced by this run's.
TEST(Records, StartKeepsThePreviousOutcome)
{
    RunRecord before = backupRecord();
    before.exitCode = 1;
    const std::string previous = metricsText(before);
    RunRecord now = backupRecord();
    now.database = L"D:\\MOVED\\demo.db";
    now.startedMs = 2000000;
    const std::string text = startMetricsText(previous + "half a line", now, 2300000);
    EXPECT_TRUE(has(text, "qantrel_last_run_success{command=\"backup\",database=\"C:\\\\DB\\\\demo.db\","
                          "qantrel_job=\"nightly\"} 0\n"))
        << text;
    EXPECT_FALSE(has(text, "half a line")) << text;
    EXPECT_FALSE(has(text, "qantrel_run_in_progress{command=\"backup\",database=\"C:\\\\DB")) << text;
    EXPECT_TRUE(has(text, "qantrel_run_in_progress{command=\"backup\",database=\"D:\\\\MOVED\\\\demo.db\","
                          "qantrel_job=\"nightly\"} 1\n"))
        << text;
    EXPECT_TRUE(has(text,
                    "qantrel_run_start_timestamp_seconds{command=\"backup\",database=\"D:\\\\MOVED\\\\demo.db\","
                    "qantrel_job=\"nightly\"} 2000.000\n"))
        << text;
    EXPECT_TRUE(has(text, "qantrel_run_heartbeat_timestamp_seconds{command=\"backup\",database=\"D:\\\\MOVED\\\\"
                          "demo.db\",qantrel_job=\"nightly\"} 2300.000\n"))
        << text;
    size_t families = 0;
    for (size_t at = 0; (at = text.find("# TYPE qantrel_run_in_progress ", at)) != std::string::npos; ++at)
        ++families;
    EXPECT_EQ(1u, families) << text;
    EXPECT_EQ(2000000u, metricsValueMs(text, "qantrel_run_start_timestamp_seconds"));
}

TEST(Records, SummaryInProgressAndDryRun)
{
    RunRecord r = backupRecord();
    r.inProgress = true;
    r.dryRun = true;
    const std::string text = summaryText(r);
    for (const char* line : { "\r\nended=\r\n", "\r\nresult=in progress\r\n", "\r\nexit=\r\n", "\r\ncode=\r\n",
                              "\r\nlast_success=\r\n", "\r\ndry_run=yes\r\n" })
        EXPECT_TRUE(has(text, line)) << "no " << line << " in\n" << text;
}

// A line of the history holds commas, quotes and line ends in its fields and reads back whole.
TEST(Records, HistoryLineReadsBack)
{
    RunRecord r = backupRecord();
    r.started = { 2026, 12, 4, 24, 3, 0, 0, 0 };
    r.ended = { 2026, 12, 4, 24, 3, 0, 7, 0 };
    r.database = L"C:\\DB,2\\\"数据\".db";
    r.exitCode = 1;
    r.hasCode = true;
    r.code = 0x20000506;
    r.reason = L"disk full,\r\nsee \"log\"";
    r.folder = L"E:\\BACKUP\\2026-12-24_030000-failed";
    const std::string line = historyLine(r);
    EXPECT_EQ(
        "2026-12-24 03:00:00,2026-12-24 03:00:07,backup,\"C:\\DB,2\\\"\"数据\"\".db\",failed,1,0x20000506,4096,"
        "7.500,E:\\BACKUP\\2026-12-24_030000-failed,backup,no,\"disk full,  see \"\"log\"\"\"\r\n",
        line);
    const std::vector<HistoryEntry> read = parseHistory("\xEF\xBB\xBF" + std::string(kHistoryHeader) + "\r\n" +
                                                        line + "2026-12-24 04:00:00,cut");
    ASSERT_EQ(1u, read.size());
    EXPECT_EQ(r.database, read[0].database);
    EXPECT_EQ(L"failed", read[0].result);
    EXPECT_EQ(0x20000506u, read[0].reasonCode);
    EXPECT_EQ(4096u, read[0].sizeBytes);
    EXPECT_DOUBLE_EQ(7.5, read[0].durationSeconds);
    EXPECT_EQ(L"disk full,  see \"log\"", read[0].reason);
}
