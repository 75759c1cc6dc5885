// The operation log from qantrel.exe's side: the lines it writes of its own (the run, its
// folders, removals and failures, its exit code), in the DLL's line form, and the lines it
// reads back of the DLL's calls in this run, to show their messages and keep their reason.
//
// A line: local time, process, thread, function, event, text; separated by tabs, UTF-8,
// CRLF. qantrel.exe's own lines name the function "qantrel.exe".
#pragma once

#include <windows.h>

#include <string>
#include <thread>
#include <vector>

// The six fields of a line, the text's quotes undone; false when the line does not read as
// one row of six fields (the fields then as far as they go).
bool splitLogLine(const std::string& line, std::vector<std::string>& fields);
// A text as the log holds it, in UTF-8, by the DLL's rule (platform/logline.h).
std::string logField(const std::wstring& text);

// The path as the log is opened, by QANTREL.DLL's rule (platform/longpath.h): in the
// \\?\ form when it is too long for the plain one; empty, with the error, when it cannot be
// made or exceeds the 32,767 characters Windows takes.
std::wstring longPathForm(const std::wstring& path, DWORD* error);

class RunLog {
public:
    explicit RunLog(const std::wstring& path);  // empty: the run is not logged
    bool on() const { return !path_.empty(); }
    const std::wstring& path() const { return path_; }  // as given
    // The path as opened: a long one in the \\?\ form, which Windows takes up to 32,767
    // characters; empty when even that cannot name it (error() says why).
    const std::wstring& target() const { return target_; }
    // Appends one line; false when it could not be written (error() says why).
    bool write(const std::wstring& kind, const std::wstring& text);
    DWORD error() const { return error_; }

private:
    bool append(const std::string& bytes);
    std::wstring path_, target_;
    DWORD error_ = 0;
};

// Reads, from where the file ended when it was made, the lines this thread's calls add to
// the log; shows the tools library's messages as they come and keeps the reason of a failure.
class LogFollower {
public:
    LogFollower(const std::wstring& path, bool showMessages);
    ~LogFollower();
    LogFollower(const LogFollower&) = delete;
    LogFollower& operator=(const LogFollower&) = delete;
    void start();
    void finish();  // the rest of the log once the call has returned
    // The first error text the tools library reported during the call, else the first refusal
    // or failure text; empty when the log holds none.
    std::wstring toolsError() const { return toolsError_; }
    std::wstring failure() const { return failure_; }
    bool heardTheDll() const { return heard_; }  // the log holds a line of the DLL's for this thread

private:
    void poll();
    void take(const std::string& line);

    std::wstring path_;
    bool showMessages_;
    std::string process_, thread_;
    unsigned long long offset_ = 0;
    std::string pending_;
    std::wstring toolsError_, failure_;
    bool heard_ = false;
    HANDLE stop_;  // set when the call has returned: the follower reads the rest at once
    std::thread worker_;
};
