/*
 * Turns the bytes of an operation log into rows that tests can compare with their own literals,
 * and gives each test a log file of its own. Raw bytes from readFile go through parseLog, which
 * splits and checks them, and eventsIn and textsOf then reduce the rows to plain strings. A
 * malformed line becomes a recorded test failure and not an exception, so the lines after it are
 * still read where possible. The fixture names the file in the environment before the test body
 * runs, and judges the recorded file calls before it deletes the file.
 */
#include "logreader.h"

#include <fstream>
#include <sstream>

#include "logfile_hooks.h"
#include "platform/logline.h"

const std::string kBom = "\xEF\xBB\xBF";

namespace {

// A raw line of the log for a failure message: UTF-8 already, shortened when long, tabs
// and line breaks shown as escapes.
std::string shownRaw(const std::string& line)
{
    std::string shown;
    for (char ch : line.substr(0, 100))
        shown += ch == '\t' ? "\\t" : ch == '\r' ? "\\r" : ch == '\n' ? "\\n" : std::string(1, ch);
    if (line.size() <= 100)
        return "\"" + shown + "\"";
    return std::to_string(line.size()) + " bytes: \"" + shown + "...\"";
}

std::string field(const LogLineFields& fields, unsigned i)
{
    return std::string(fields.apField[i], fields.anField[i]);
}

}  // namespace

std::string inCodePage(const std::wstring& text, UINT codePage)
{
    // Four bytes per UTF-16 unit leave room for UTF-8, which needs at most three. The extra byte
    // keeps the buffer non-empty for empty text, where the conversion returns 0 and the result
    // shrinks to "".
    std::string out(text.size() * 4 + 1, '\0');
    out.resize(WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), &out[0],
                                   static_cast<int>(out.size()), nullptr, nullptr));
    return out;
}

std::string tempFolder()
{
    char path[MAX_PATH];
    GetTempPathA(MAX_PATH, path);
    return path;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

std::vector<LogLine> parseLog(const std::string& raw)
{
    std::vector<LogLine> lines;
    // The mark is dropped only at the very start; one further on stays in its line and shows up in
    // the comparison.
    const std::string body = raw.compare(0, 3, kBom) == 0 ? raw.substr(3) : raw;
    size_t start = 0;
    for (int number = 1; start < body.size(); ++number) {
        const size_t end = body.find("\r\n", start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "line " << number << " has no CR LF at its end: " << shownRaw(body.substr(start));
            break;
        }
        const std::string line = body.substr(start, end - start);
        start = end + 2;
        LogLineFields fields;
        std::string text(line.size(), '\0');
        const LogLineFault fault = ReadLogLine(line.data(), static_cast<unsigned>(line.size()), fields,
                                               text.data());
        if (fault != kLineReads)
            ADD_FAILURE() << "line " << number << ": " << LogLineFaultText(fault) << ": " << shownRaw(line);
        // Without exactly six fields there is no row to build. A line with another fault is still
        // added, so later comparisons keep their positions.
        if (fault == kLineTooFewFields || fault == kLineTooManyFields)
            continue;
        lines.push_back({ field(fields, 0), field(fields, 1), field(fields, 2), field(fields, 3), field(fields, 4),
                          gbk(wide(field(fields, 5), CP_UTF8)) });
    }
    return lines;
}

std::vector<std::string> eventsIn(const std::vector<LogLine>& lines)
{
    std::vector<std::string> out;
    for (const LogLine& l : lines)
        out.push_back(l.exportName + " " + l.kind + " " + l.text);
    return out;
}

std::vector<std::string> textsOf(const std::vector<LogLine>& lines, const std::string& kind)
{
    std::vector<std::string> out;
    for (const LogLine& l : lines)
        if (l.kind == kind)
            out.push_back(l.text);
    return out;
}

void OperationLog::SetUp()
{
    watchLogFileCalls();
    HostTest::SetUp();
    path_ = tempFolder() + "qantrel-test.log";
    DeleteFileA(path_.c_str());
    SetEnvironmentVariableA("QANTREL_LOG", path_.c_str());
    // Drops the calls recorded so far, so that TearDown judges only those of this test.
    takeLogFileCalls();
}

void OperationLog::TearDown()
{
    {
        SCOPED_TRACE(rowNote());
        EXPECT_TRUE(writesUnderTheirLocks(takeLogFileCalls()));
    }
    SetEnvironmentVariableA("QANTREL_LOG", nullptr);
    // SetUp never sets this one; a test that did must not pass it on to the next.
    SetEnvironmentVariableA("QANTREL_CONFIRM", nullptr);
    DeleteFileA(path_.c_str());
    HostTest::TearDown();
}
