// `qantrel report --out DIR [--html FILE]`: one HTML page of a backup directory for a person,
// DIR\qantrel-report.html unless --html names another: each database's backups with their
// state (as `check` finds them), its last success and last drill with their age, and charts
// of size and duration per run over the last 90 days from the history (history.h), failures
// marked. Self-contained: inline CSS and SVG, no script, nothing fetched (its content
// security policy forbids it); Chinese or English after the user's UI language; fluid widths
// for a narrow screen.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "commands.h"
#include "history.h"

bool isReport(const Command& command);

// One dated folder of the directory, as the page shows it.
struct ReportBackup {
    std::wstring name, database, state, ended, detail;  // state: verified, complete, damaged, leftover
    unsigned long long bytes = 0;
    bool dryRun = false;  // the history says a dry run made it: no backup of the database
};

struct ReportInput {
    std::wstring directory;
    std::vector<ReportBackup> backups;
    std::vector<HistoryEntry> history;
    unsigned long long nowMs = 0;
    bool chinese = false;
};

ReportInput readReportInput(const std::wstring& directory);
std::string reportHtml(const ReportInput& input);  // UTF-8

// Writes the page; its path, or empty with *problem.
std::wstring writeReport(const std::wstring& directory, const std::wstring& html, std::wstring* problem);
