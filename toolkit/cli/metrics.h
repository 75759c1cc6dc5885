// The metrics file of a job (--metrics FILE), for the textfile collectors of Prometheus'
// exporters (windows_exporter, node_exporter): the text exposition format without sample
// timestamps, a HELP and a TYPE line for each metric, UTF-8, LF. Every run replaces the file
// whole: it is written to a file of its own in the same folder and renamed over it, so that
// a scrape reads either the old file or the new one, never half of one.
//
//   qantrel_last_run_success{command="backup",database="D:\\DATA\\sales.db",qantrel_job="nightly"} 1
//
// The job's label is named qantrel_job: Prometheus gives every scraped series a "job" label
// of its own (the scrape job), which would rename ours to exported_job.
//
// At its start a run replaces the file with the previous outcome's series and its own
// qantrel_run_in_progress 1, start time and heartbeat (renewed while it runs); at its end
// with its outcome, qantrel_run_in_progress 0.
#pragma once

#include <windows.h>

#include <string>

#include "records.h"
#include "runrecord.h"

std::string metricsText(const RunRecord& record);  // the outcome; UTF-8, LF
// The file at the start of a run: `previous` (the file's text before) without its in-progress
// series, then this run's; its heartbeat at `heartbeatMs`.
std::string startMetricsText(const std::string& previous, const RunRecord& record, unsigned long long heartbeatMs);

// The value of the first sample of `name` in a metrics text; 0 when there is none.
unsigned long long metricsValueMs(const std::string& text, const char* name);  // a *_seconds value, in ms
unsigned long long metricsValue(const std::string& text, const char* name);    // a whole number

extern const char kLastSuccessMetric[], kLastBackupSizeMetric[], kLastDrillMetric[];

// Replaces the file at `path` with `text`. False with *error when the file could not be
// written or put in place; the old file then stays as it was.
bool writeMetrics(const std::wstring& path, const std::string& text, DWORD* error,
                  DWORD waitMs = kRecordReplaceWaitMs);
