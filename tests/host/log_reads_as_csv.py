#!/usr/bin/env python3
"""The operation log as Python's csv module reads it with the tab dialect.

Runs the host test that feeds the tools library's hostile texts into the log, with
QANTREL_LOG_SAMPLE set so that it leaves the log and the texts a reader must get beside
itself; then reads the log: every line one row of six fields, and the texts as expected.
Usage: log_reads_as_csv.py WINE_RUN QANTREL_TESTS_EXE
"""
import csv
import os
import subprocess
import sys

wine_run, tests_exe = sys.argv[1], sys.argv[2]
folder = os.path.dirname(tests_exe)
log_path = os.path.join(folder, "log-sample.tsv")
expected_path = os.path.join(folder, "log-sample.expected")
for path in (log_path, expected_path):
    if os.path.exists(path):
        os.remove(path)

run = subprocess.run([wine_run, tests_exe, "--gtest_brief=1",
                      "--gtest_filter=OperationLog.EveryTextReadsAsOneFieldWhateverItHolds"],
                     env=dict(os.environ, QANTREL_LOG_SAMPLE="1"))
if not os.path.exists(log_path):
    sys.exit("the host test left no log")

with open(log_path, "rb") as f:
    raw = f.read()
lines = raw.count(b"\r\n")
with open(log_path, newline="", encoding="utf-8-sig") as f:
    rows = list(csv.reader(f, dialect="excel-tab"))
with open(expected_path, encoding="utf-8") as f:
    expected = f.read().split("\n")[:-1]

failures = [] if run.returncode == 0 else ["the host test failed"]
if len(rows) != lines:
    failures.append(f"{lines} lines read as {len(rows)} rows")
for number, row in enumerate(rows, 1):
    if len(row) != 6:
        failures.append(f"row {number}: {len(row)} fields: {row!r:.80}")
messages = [row[5] for row in rows if len(row) == 6 and row[4] == "message"]
if len(messages) != len(expected):
    failures.append(f"{len(messages)} message rows, expected {len(expected)}")
for number, (got, want) in enumerate(zip(messages, expected), 1):
    if got != want:
        failures.append(f"message {number}: got {got!r:.80}, expected {want!r:.80}")

for failure in failures:
    print(failure)
print(f"{len(rows)} rows of the log read by csv (excel-tab): "
      f"{0 if failures else 1} passed, {1 if failures else 0} failed")
sys.exit(1 if failures else 0)
