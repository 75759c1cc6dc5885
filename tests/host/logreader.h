// The operation log as the tests read it: lines split by the log line's own reader
// (platform/logline.h), every line that would not read as one row of six fields in every
// reader a failure that shows it, and the fixture that gives each test a fresh log file.
// Python's csv module reads the same log from outside (log_reads_as_csv.py).
#pragma once

#include "harness.h"

#include <string>
#include <vector>

struct LogLine {
    std::string time, pid, tid, exportName, kind, text;  // the text in code page 936
};

// The lines of a log file's bytes, their texts turned back into code page 936 for
// comparing with the tests' own literals.
std::vector<LogLine> parseLog(const std::string& raw);
std::vector<std::string> eventsIn(const std::vector<LogLine>& lines);  // "EXPORT kind text"
std::vector<std::string> textsOf(const std::vector<LogLine>& lines, const std::string& kind);

std::string readFile(const std::string& path);
std::string tempFolder();
std::string inCodePage(const std::wstring& text, UINT codePage);

extern const std::string kBom;

// A fresh log file for each test, named in QANTREL_LOG while the test runs; after each test
// and each row, every write of the log was made under its lock and no handle of it is left
// open.
class OperationLog : public HostTest {
protected:
    void SetUp() override;
    void TearDown() override;
    std::vector<LogLine> lines() const { return parseLog(readFile(path_)); }
    std::vector<std::string> logged() const { return eventsIn(lines()); }
    std::string path_;
};

// The same, in the suite that runs again under code pages 1252, 932, 950, 949 and 65001.
class OperationLogAnyCodePage : public OperationLog {};
