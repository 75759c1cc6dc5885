// The metrics file of a job (--metrics FILE), for the textfile collectors of Prometheus'
// exporters (windows_exporter, node_exporter): the text exposition format without sample
// timestamps, a HELP and a TYPE line for each metric, UTF-8, LF. Every run replaces the file
// whole: it is written to a file of its own in the same folder and renamed over the old one,
// so that a scrape reads either the old file or the new one, never half of one.
//
//   qantrel_last_run_success{command="backup",database="D:\\DATA\\sales.db",qantrel_job="nightly"} 1
//
// The job's label is named qantrel_job: Prometheus gives every scraped series a "job" label
// of its own (the scrape job), which would rename ours to exported_job.
#pragma once

#include <windows.h>

#include <string>

// What one run of a job leaves for a monitor. Times are Unix time in milliseconds.
struct MetricsRecord {
    std::wstring command, database, job;
    unsigned long long endedMs = 0;
    unsigned long long lastSuccessMs = 0;  // 0: no run of the job has succeeded yet
    unsigned long long durationMs = 0;
    bool succeeded = false;
    int exitCode = 0;
    DWORD reasonCode = 0;  // QANTREL.DLL's code; 0 when none decided the run
    bool backup = false;   // the three below are written for backups only
    unsigned long long copyBytes = 0;
    bool verified = false;
    unsigned backupsKept = 0;
};

std::string metricsText(const MetricsRecord& record);  // UTF-8, LF

// The end of the last successful run that a metrics file's text records; 0 when it records none.
unsigned long long lastSuccessIn(const std::string& text);

// Replaces the file at `path` with the record's metrics. A failed run keeps the last success
// the previous file recorded. False with *error when the file could not be written or put
// in place; the old file then stays as it was.
bool writeMetrics(const std::wstring& path, MetricsRecord record, DWORD* error);
