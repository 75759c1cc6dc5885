#!/usr/bin/env python3
"""qantrel.exe watched from afar, as an operator's monitor sees it.

The metrics file (--metrics) after each kind of run, read back as the textfile collectors
read it and checked by promtool; a reader that never sees half of one while runs replace it;
Debian's node_exporter serving the files of a success, a failure and a following success;
the shipped alert rules tested by promtool with series made from those real files; and the
Event Log entry of each outcome (--event-log), seen through Wine's eventlog debug channel,
with the source's registry key written and removed.

Usage: test_monitoring.py KIT_FOLDER RULES_FILE WORK_FOLDER
"""
import csv
import io
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.request

import yaml

KIT, RULES, WORK = (os.path.abspath(p) for p in sys.argv[1:4])
del sys.argv[1:4]

PASSWORD = 'Pa55-w0rd'
DB = ['--db-dir', 'C:\\DB', '--db-file', 'demo.db', '--user', 'dba']
SOURCE_KEY = 'HKLM\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\QANTREL'
NAMES = ['qantrel_run_in_progress', 'qantrel_run_start_timestamp_seconds', 'qantrel_last_run_end_timestamp_seconds',
         'qantrel_last_success_end_timestamp_seconds', 'qantrel_last_run_duration_seconds', 'qantrel_last_run_success',
         'qantrel_last_run_dry_run', 'qantrel_last_run_exit_code', 'qantrel_last_run_reason_code',
         'qantrel_last_reason_info']
BACKUP_NAMES = ['qantrel_backup_size_bytes', 'qantrel_last_backup_size_bytes', 'qantrel_backup_verified',
                'qantrel_backups_kept', 'qantrel_output_free_bytes']
HEARTBEAT = 'qantrel_run_heartbeat_timestamp_seconds'
# Series whose labels are more than the run's three: the reason's code and words.
INFO_LABELS = {'qantrel_last_reason_info': {'code', 'reason'}}


def windows(path):
    return 'Z:' + path.replace('/', '\\')


def wine_env(debug='-all', extra=None):
    env = {k: v for k, v in os.environ.items() if not k.startswith('QANTREL_')}
    env['WINEPREFIX'] = os.environ.get('WINEPREFIX', os.path.join(os.path.dirname(KIT), 'wineprefix'))
    env['LC_ALL'] = os.environ.get('QANTREL_LOCALE', 'zh_CN.UTF-8')
    env['WINEDEBUG'] = debug
    env['QANTREL_PASSWORD'] = PASSWORD
    env.update(extra or {})
    return env


def wine(args, env=None, debug='-all'):
    """A program under Wine, without a console: (exit code, stdout, stderr), the output read
    in the ANSI code page it is written in. Its output goes to files, not pipes: helpers that
    Wine starts in the background hold a pipe open for a second after the program ends."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        code = subprocess.run(['wine'] + args, cwd=KIT, env=wine_env(debug, env), stdin=subprocess.DEVNULL,
                              stdout=out, stderr=err, timeout=60).returncode
        out.seek(0)
        err.seek(0)
        return code, out.read().decode('gbk', 'replace'), err.read().decode('gbk', 'replace')


def qantrel(args, env=None, debug='-all'):
    return wine([os.path.join(KIT, 'qantrel.exe')] + args, env, debug)


def said(run):
    return 'exit %d\nstdout: %s\nstderr: %s' % run


def fresh(name):
    path = os.path.join(WORK, name)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


SAMPLE = re.compile(r'^([a-zA-Z_:][a-zA-Z0-9_:]*)\{((?:[a-zA-Z_][a-zA-Z0-9_]*="(?:[^"\\\n]|\\[\\"n])*",?)*)\} '
                    r'(-?[0-9]+(?:\.[0-9]+)?(?:e[+-]?[0-9]+)?)$')
LABEL = re.compile(r'([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\]|\\.)*)"')


def unescape(value):
    return re.sub(r'\\(.)', lambda m: '\n' if m.group(1) == 'n' else m.group(1), value)


def samples(text):
    """{name: (labels, value)} of an exposition text; raises ValueError on any line a
    textfile collector would refuse or that carries a timestamp."""
    found, typed = {}, set()
    for line in text.split('\n')[:-1]:
        if line.startswith('# HELP ') or line.startswith('# TYPE '):
            if line.startswith('# TYPE '):
                typed.add(line.split(' ')[2])
            continue
        m = SAMPLE.match(line)
        if not m:
            raise ValueError('not a sample line without a timestamp: %r' % line)
        if m.group(1) not in typed:
            raise ValueError('a sample before its TYPE line: %r' % line)
        labels = {k: unescape(v) for k, v in LABEL.findall(m.group(2))}
        found[m.group(1)] = (labels, float(m.group(3)))
    return found


def promtool_check(test, path):
    with open(path, 'rb') as f:
        r = subprocess.run(['promtool', 'check', 'metrics'], stdin=f, capture_output=True, timeout=30)
    test.assertEqual((0, b''), (r.returncode, r.stdout + r.stderr), 'promtool check metrics on %s' % path)


class MetricsFile(unittest.TestCase):
    """The file's content after a first failed run, a success, a failure after it (the last
    success carried over), bad usage and another command, run after run in one file."""

    def test_content_after_each_run(self):
        out = fresh('metrics-content')
        for stamp in ('2026-12-20_023000', '2026-12-21_023000', '2026-12-22_023000-failed'):
            os.makedirs(os.path.join(out, stamp))
        metrics = os.path.join(out, 'qantrel-nightly.prom')
        backup = ['backup'] + DB + ['--out', windows(out), '--yes']
        nightly = ['--metrics', windows(metrics), '--job', 'nightly']
        error = {'QANTREL_INSPECT_ERROR': 'disk full'}
        # The copy is the one written below, not the inspector's own; the dated folders have no
        # manifest, so none of them is a finished backup that the directory keeps.
        none = {'QANTREL_INSPECT_COPIES': 'none'}
        # label, arguments, environment, then what the file says: success, exit, reason, last success
        # ('zero', 'kept' from the file before: every run here is a dry run, the tools library
        # being the request inspector, and none is a backup made), size, verified, kept
        free = {'QANTREL_TEST_FREE_BYTES': '987654321'}
        rows = [
            ('a first run that fails', backup + nightly, dict(error, **free), 0, 1, 0x20000506, 'zero', 0, 0, 0),
            ('a dry run that succeeds, verified', backup + nightly + ['--verify'], dict(none, **free), 1, 0, 0,
             'zero', 0, 1, 0),
            ('a failure after it', backup + nightly + ['--verify'], dict(error, **free), 0, 1, 0x20000506, 'kept',
             0, 0, 0),
            ('bad usage', backup + nightly + ['--keep', '2'], dict(none, **free), 0, 2, 0, 'kept', 0, 0, 0),
            ('the file named by QANTREL_METRICS, without --job', backup,
             dict(none, QANTREL_METRICS=windows(metrics), **free), 1, 0, 0, 'kept', 0, 0, 0),
        ]
        with open(os.path.join(out, 'demo.db'), 'wb') as f:  # the copy the tools library would write
            f.write(b'x' * 1234)
        before = 0.0
        for label, args, env, success, exit_code, reason, last, size, verified, kept in rows:
            with self.subTest(label):
                started = time.time()
                run = qantrel(args, env)
                self.assertEqual(exit_code, run[0], said(run))
                with open(metrics, 'rb') as f:
                    raw = f.read()
                text = raw.decode('utf-8')
                self.assertNotIn('\r', text)
                self.assertTrue(text.endswith('\n'), text)
                got = samples(text)
                self.assertEqual(sorted(NAMES + BACKUP_NAMES), sorted(got), text)
                job = 'nightly' if '--job' in args else 'backup'
                for name, (labels, _) in got.items():
                    own = {k: v for k, v in labels.items() if k not in INFO_LABELS.get(name, set())}
                    self.assertEqual({'command': 'backup', 'database': 'C:\\DB\\demo.db', 'qantrel_job': job},
                                     own, name)
                info = got['qantrel_last_reason_info'][0]
                self.assertEqual(('0x%08x' % reason, 1.0), (info['code'].lower(), got['qantrel_last_reason_info'][1]))
                self.assertEqual(bool(reason), 'disk full' in info['reason'], info)
                self.assertIn('database="C:\\\\DB\\\\demo.db"', text)
                value = {name: v for name, (_, v) in got.items()}
                ended = value['qantrel_last_run_end_timestamp_seconds']
                self.assertTrue(started - 1 <= ended <= time.time() + 1, 'ended %.3f, run %.3f..%.3f'
                                % (ended, started, time.time()))
                duration = value['qantrel_last_run_duration_seconds']
                self.assertTrue(0 <= duration < time.time() - started + 1, 'duration %.3f' % duration)
                self.assertTrue(duration > 0 or exit_code == 2, 'a call that took no time: %.3f' % duration)
                self.assertEqual([success, exit_code, reason, size, verified, kept, 1, 0, 987654321],
                                 [value[n] for n in ('qantrel_last_run_success', 'qantrel_last_run_exit_code',
                                                     'qantrel_last_run_reason_code', 'qantrel_backup_size_bytes',
                                                     'qantrel_backup_verified', 'qantrel_backups_kept',
                                                     'qantrel_last_run_dry_run', 'qantrel_run_in_progress',
                                                     'qantrel_output_free_bytes')])
                start = value['qantrel_run_start_timestamp_seconds']
                self.assertTrue(started - 1 <= start <= ended, 'start %.3f, run %.3f..%.3f' % (start, started, ended))
                expected = {'zero': 0.0, 'this': ended, 'kept': before}[last]
                self.assertEqual(expected, value['qantrel_last_success_end_timestamp_seconds'])
                before = value['qantrel_last_success_end_timestamp_seconds']
                promtool_check(self, metrics)
                self.assertEqual([], [n for n in os.listdir(out) if n.lower().endswith('.tmp')], 'left beside it')

    def test_other_commands_and_a_file_that_cannot_be_written(self):
        out = fresh('metrics-commands')
        metrics = os.path.join(out, 'qantrel-check.prom')
        run = qantrel(['validate', '--db-dir', 'C:\\数据', '--db-file', 'demo.db', '--user', 'dba', '--metrics',
                       windows(metrics), '--job', 'check "nightly"\\x'])
        self.assertEqual(0, run[0], said(run))
        with open(metrics, encoding='utf-8') as f:
            got = samples(f.read())
        self.assertEqual(sorted(NAMES), sorted(got), 'no backup metrics for a validation')
        self.assertEqual({'command': 'validate', 'database': 'C:\\数据\\demo.db', 'qantrel_job': 'check "nightly"\\x'},
                         got['qantrel_last_run_success'][0])
        self.assertNotIn('qantrel_output_free_bytes', got, 'no backup directory, no room')
        promtool_check(self, metrics)

        missing = windows(os.path.join(out, 'no such folder', 'q.prom'))
        log = os.path.join(out, 'run.log')
        run = qantrel(['validate'] + DB + ['--metrics', missing, '--log', windows(log)])
        self.assertEqual(0, run[0], 'a metrics file not written is a warning: ' + said(run))
        self.assertIn('warning: the metrics file ' + missing + ' was not written', run[2])
        with open(log, encoding='utf-8') as f:
            self.assertIn('the metrics file ' + missing + ' was not written', f.read())


    def test_nightly_bat_writes_the_job_metrics(self):
        sandbox = fresh('metrics-nightly')
        backups = os.path.join(sandbox, 'BACKUP')
        os.makedirs(backups)
        with open(os.path.join(sandbox, 'password.txt'), 'w') as f:
            f.write(PASSWORD + '\r\n')
        env = {'DB_DIR': 'C:\\DATA', 'DB_FILE': 'sales.db', 'DB_USER': 'dba', 'BACKUP_DIR': windows(backups),
               'PASSWORD_FILE': windows(os.path.join(sandbox, 'password.txt')), 'QANTREL_INSPECT_QUESTIONS': 'none',
               'JOB': 'nightly'}
        run = wine(['cmd', '/c', windows(os.path.join(KIT, 'nightly.bat'))], env)
        self.assertEqual(0, run[0], said(run))
        with open(os.path.join(backups, 'qantrel-nightly.prom'), encoding='utf-8') as f:
            got = samples(f.read())
        self.assertEqual({'command': 'backup', 'database': 'C:\\DATA\\sales.db', 'qantrel_job': 'nightly'},
                         got['qantrel_last_run_success'][0])
        self.assertEqual([1, 1, 1, 1], [got[n][1] for n in ('qantrel_last_run_success', 'qantrel_backup_verified',
                                                            'qantrel_backups_kept', 'qantrel_last_run_dry_run')])


def local_seconds(text):
    """A local time as the summary and the manifest write it, in Unix time (Wine keeps the
    host's time zone)."""
    return time.mktime(time.strptime(text, '%Y-%m-%d %H:%M:%S'))


def lines_of(path):
    with open(path, encoding='utf-8', newline='') as f:
        return f.read().split('\r\n')


class RunsRecorded(unittest.TestCase):
    """Where the last success comes from when a record is gone; a dry run in every record; the
    history whole under runs at once and a kill."""

    def test_last_success_when_a_record_is_gone(self):
        out = fresh('last-success')
        metrics, summary = os.path.join(out, 'qantrel-nightly.prom'), os.path.join(out, 'last-backup.txt')
        # A finished backup (its manifest's ended=), then a failing run each time.
        made = qantrel(['backup'] + DB + ['--out', windows(out), '--yes', '--dated'])
        self.assertEqual(0, made[0], said(made))
        folder = next(n for n in os.listdir(out) if n.startswith('20'))
        with open(os.path.join(out, folder, 'qantrel-manifest.txt'), encoding='utf-8') as f:
            manifest_ended = local_seconds(re.search(r'^ended=(.*)$', f.read(), re.M).group(1).strip())
        summary_text = 'command=backup\r\nended=2026-12-20 02:30:07\r\nresult=failed\r\nlast_success=2026-12-20 02:30:00\r\n'
        metrics_text = ('# TYPE qantrel_last_success_end_timestamp_seconds gauge\n'
                        'qantrel_last_success_end_timestamp_seconds{qantrel_job="nightly"} 1766000000.250\n')
        # label, summary before, metrics before, the last success the failing run must write
        history = os.path.join(out, 'qantrel-history.csv')
        with open(history, 'rb') as f:
            dry_history = f.read()  # it says the backup was a dry run
        # label, summary before, metrics before, history before, the last success the failing run must write
        rows = [
            ('the metrics file says it', summary_text, metrics_text, None, 1766000000.25),
            ('the metrics file removed: the summary', summary_text, None, None, local_seconds('2026-12-20 02:30:00')),
            ('neither: the newest finished backup', None, None, None, manifest_ended),
            ('a backup the history calls a dry run is none', None, None, dry_history, 0.0),
        ]
        for label, summary_before, metrics_before, history_before, expected in rows:
            with self.subTest(label):
                if os.path.exists(history):
                    os.remove(history)
                if history_before:
                    with open(history, 'wb') as f:
                        f.write(history_before)
                for path, text in ((summary, summary_before), (metrics, metrics_before)):
                    if os.path.exists(path):
                        os.remove(path)
                    if text is not None:
                        with open(path, 'w', encoding='utf-8', newline='') as f:
                            f.write(text)
                run = qantrel(['backup'] + DB + ['--out', windows(out), '--yes', '--metrics', windows(metrics),
                                                 '--job', 'nightly', '--summary', windows(summary)],
                              {'QANTREL_INSPECT_ERROR': 'disk full'})
                self.assertEqual(1, run[0], said(run))
                with open(metrics, encoding='utf-8') as f:
                    got = samples(f.read())['qantrel_last_success_end_timestamp_seconds'][1]
                self.assertEqual(expected, got, '%s: got %r' % (label, got))
                line = next(l for l in lines_of(summary) if l.startswith('last_success='))
                self.assertEqual(int(expected), local_seconds(line[13:]) if expected else 0, line)

    def test_a_dry_run_says_so_everywhere(self):
        out = fresh('dry-run')
        metrics, summary, log = (os.path.join(out, n) for n in ('qantrel-nightly.prom', 'last.txt', 'run.log'))
        with open(metrics, 'w', encoding='utf-8', newline='') as f:
            f.write('# TYPE qantrel_last_success_end_timestamp_seconds gauge\n'
                    'qantrel_last_success_end_timestamp_seconds{qantrel_job="nightly"} 1766000000.000\n'
                    '# TYPE qantrel_last_backup_size_bytes gauge\n'
                    'qantrel_last_backup_size_bytes{qantrel_job="nightly"} 777\n')
        files = ['--metrics', windows(metrics), '--job', 'nightly', '--summary', windows(summary), '--log', windows(log)]
        # label, arguments, dry run
        rows = [
            ('a backup against the inspector', ['backup'] + DB + ['--out', windows(out), '--yes', '--dated'], True),
            ('version asks only its version', ['version'], False),
        ]
        for label, args, dry in rows:
            with self.subTest(label):
                run = qantrel(args + files)
                self.assertEqual(0, run[0], said(run))
                text = '\r\n'.join(lines_of(summary))
                self.assertIn('\r\nresult=succeeded\r\n', text)
                self.assertIn('\r\ndry_run=%s\r\n' % ('yes' if dry else 'no'), text)
                with open(metrics, encoding='utf-8') as f:
                    got = samples(f.read())
                self.assertEqual(1.0 if dry else 0.0, got['qantrel_last_run_dry_run'][1])
                with open(log, encoding='utf-8') as f:
                    logged = f.read()
                self.assertEqual(dry, '\tdry run\tthe tools library ' in logged, logged[-600:])
                os.remove(log)
                if dry:
                    self.assertEqual(1766000000.0, got['qantrel_last_success_end_timestamp_seconds'][1],
                                     'a dry run is no backup made')
                    self.assertEqual([0.0, 777.0], [got[n][1] for n in ('qantrel_backup_size_bytes',
                                                                        'qantrel_last_backup_size_bytes')])
                    history = lines_of(os.path.join(out, 'qantrel-history.csv'))
                    line = next(csv.reader([history[1]]))
                    self.assertEqual(['succeeded', 'backup', 'yes'], [line[4], line[10], line[11]], history[1])

    def test_the_history_is_whole_under_runs_at_once_and_a_kill(self):
        out = fresh('history')
        backup = ['backup'] + DB + ['--out', windows(out), '--yes']
        runs = []

        def four_times(i):
            for n in range(3):
                runs.append(qantrel(backup, {'QANTREL_INSPECT_ERROR': 'x'} if (i + n) % 2 else {}))

        threads = [threading.Thread(target=four_times, args=(i,)) for i in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(12, len(runs))
        killed = kill_mid_run(backup, out)  # killed between its start and its line
        self.assertEqual(-9, killed)
        with open(os.path.join(out, 'qantrel-history.csv'), 'rb') as f:
            raw = f.read()
        self.assertTrue(raw.startswith(b'\xef\xbb\xbfstart,end,command,database,result,'), raw[:80])
        self.assertTrue(raw.endswith(b'\r\n'), raw[-80:])
        rows = list(csv.reader(io.StringIO(raw.decode('utf-8-sig'), newline='')))
        self.assertEqual(['start', 'end', 'command', 'database', 'result', 'exit_code', 'reason_code', 'size_bytes',
                          'duration_seconds', 'folder', 'kind', 'dry_run', 'reason'], rows[0])
        self.assertEqual([13] * 12, [len(r) for r in rows[1:]], raw.decode('utf-8-sig'))
        self.assertEqual(sorted([0, 1] * 6), sorted(int(r[5]) for r in rows[1:]))
        self.assertEqual(sorted(r[0] for r in runs), sorted(int(r[5]) for r in rows[1:]))
        self.assertEqual({'backup'}, {r[2] for r in rows[1:]} | {r[10] for r in rows[1:]})


def kill_mid_run(args, out):
    """A run killed outright once the inspector holds it: its exit code."""
    process = subprocess.Popen(['wine', os.path.join(KIT, 'qantrel.exe')] + args, cwd=KIT,
                               env=wine_env(extra={'QANTREL_INSPECT_DELAY_MS': '4000'}),
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(2.5)
    os.kill(process.pid, 9)
    return process.wait(timeout=30)


class WholeFiles(unittest.TestCase):
    """A reader in a loop, as a collector scrapes, while runs replace the file: every read is
    a whole file, the old one or the new one."""

    def test_a_reader_never_sees_half_a_file(self):
        out = fresh('metrics-whole')
        metrics = os.path.join(out, 'qantrel-loop.prom')
        args = ['validate'] + DB + ['--metrics', windows(metrics), '--job', 'loop']
        self.assertEqual(0, qantrel(args)[0])
        stop, reads, bad = threading.Event(), [0], []

        def reader():
            while not stop.is_set():
                try:
                    with open(metrics, 'rb') as f:
                        text = f.read().decode('utf-8')
                    reads[0] += 1
                    # The outcome's series, or at a run's start the same with its heartbeat.
                    if sorted(samples(text)) not in (sorted(NAMES), sorted(NAMES + [HEARTBEAT])):
                        bad.append(text)
                except (ValueError, UnicodeDecodeError) as e:
                    bad.append('%s: %r' % (e, text))
                except FileNotFoundError:
                    bad.append('the file was missing')

        thread = threading.Thread(target=reader)
        thread.start()
        try:
            runs = [qantrel(args, {'QANTREL_INSPECT_ERROR': 'x'} if i % 2 else {}) for i in range(6)]
        finally:
            stop.set()
            thread.join()
        self.assertEqual([0, 1] * 3, [r[0] for r in runs])
        self.assertGreater(reads[0], 100)
        self.assertEqual([], bad[:3], '%d of %d reads were not a whole file' % (len(bad), reads[0]))


class FreePort:
    """A loopback port nobody listens on: the system picks one, the socket is closed, and the
    exporter is started on it (again on another if someone took it in between)."""

    @staticmethod
    def pick():
        with socket.socket() as s:
            s.bind(('127.0.0.1', 0))
            return s.getsockname()[1]


class NodeExporter:
    def __init__(self, folder):
        self.folder = folder
        for attempt in range(3):
            self.port = FreePort.pick()
            self.process = subprocess.Popen(
                ['prometheus-node-exporter', '--web.listen-address=127.0.0.1:%d' % self.port,
                 '--collector.disable-defaults', '--collector.textfile',
                 '--collector.textfile.directory=' + folder],
                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            deadline = time.time() + 5
            while time.time() < deadline and self.process.poll() is None:
                try:
                    self.scrape()
                    return
                except OSError:
                    time.sleep(0.02)
            self.stop()
        raise RuntimeError('node_exporter did not start: ' + self.process.stderr.read().decode())

    def scrape(self):
        with urllib.request.urlopen('http://127.0.0.1:%d/metrics' % self.port, timeout=5) as r:
            return r.read().decode('utf-8')

    def stop(self):
        if self.process.poll() is None:
            os.kill(self.process.pid, 15)
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                os.kill(self.process.pid, 9)
                self.process.wait()
        self.process.stderr.close()


def scraped(text, name, **labels):
    """The values of a metric in a scrape whose labels include the ones given."""
    values = []
    for line in text.split('\n'):
        m = re.match(r'^%s(\{[^}]*\})? (\S+)$' % re.escape(name), line)
        if m and all('%s="%s"' % kv in (m.group(1) or '') for kv in labels.items()):
            values.append(float(m.group(2)))
    return values


def held_run(args, metrics, summary, kill):
    """A backup the inspector holds for a few seconds: the metrics file and the summary as they
    are while it runs, then its exit code; with `kill`, the process killed outright (SIGKILL,
    as TerminateProcess or a lost machine: no handler runs) once its start is recorded."""
    before = open(metrics, encoding='utf-8').read() if os.path.exists(metrics) else ''
    process = subprocess.Popen(['wine', os.path.join(KIT, 'qantrel.exe')] + args, cwd=KIT,
                               env=wine_env(extra={'QANTREL_INSPECT_DELAY_MS': '4000',
                                                   'QANTREL_TEST_HEARTBEAT_MS': '500'}),
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.time() + 30
        text = before
        while time.time() < deadline and (text == before or 'qantrel_run_in_progress{' not in text
                                          or not re.search(r'qantrel_run_in_progress\{[^}]*\} 1\n', text)):
            time.sleep(0.05)
            try:
                text = open(metrics, encoding='utf-8').read()
            except OSError:
                pass
        with open(summary, encoding='utf-8', newline='') as f:
            seen = f.read()
        if kill:
            os.kill(process.pid, 9)
        else:
            time.sleep(1.5)  # three heartbeats of QANTREL_TEST_HEARTBEAT_MS
            seen_later = open(metrics, encoding='utf-8').read()
            text = (text, seen_later)
        return text, seen, process.wait(timeout=60)
    finally:
        if process.poll() is None:
            os.kill(process.pid, 9)
            process.wait()


def damaged_set_checked(out):
    """Two dated backups, one then damaged; `check --metrics` on them: (file text, run)."""
    for _ in range(2):
        run = qantrel(['backup'] + DB + ['--out', windows(out), '--yes', '--dated'])
        assert run[0] == 0, said(run)
        time.sleep(1.1)  # a folder of its own second
    first = sorted(n for n in os.listdir(out) if n.startswith('20'))[0]
    copy = next(n for n in os.listdir(os.path.join(out, first)) if n.lower().endswith('.db'))
    with open(os.path.join(out, first, copy), 'ab') as f:
        f.write(b'!')
    os.makedirs(os.path.join(out, first + '-failed'))  # as a failed run leaves its folder
    metrics = os.path.join(out, 'qantrel-check.prom')
    run = qantrel(['check', '--out', windows(out), '--metrics', windows(metrics), '--job', 'nightly-check'],
                  {'QANTREL_TEST_FREE_BYTES': '5000'})
    with open(metrics, encoding='utf-8') as f:
        return f.read(), run


class Collector(unittest.TestCase):
    """node_exporter's textfile collector on the folder qantrel.exe writes into, scraped after
    a success, a failure and a following success; then the alert rules on those files."""

    @classmethod
    def setUpClass(cls):
        cls.folder = fresh('collector')
        cls.metrics = os.path.join(cls.folder, 'qantrel-nightly.prom')
        args = ['backup'] + DB + ['--out', windows(cls.folder), '--yes', '--metrics', windows(cls.metrics),
                                  '--job', 'nightly']
        cls.steps = []  # (label, run, file text, scrape)
        # A real backup two minutes before, as a run with the real tools library records it;
        # the runs here are dry runs (the inspector) and carry it over.
        cls.real_success = round(time.time() - 120, 3)
        with open(cls.metrics, 'w', encoding='utf-8', newline='\n') as f:
            f.write('# TYPE qantrel_last_success_end_timestamp_seconds gauge\n'
                    'qantrel_last_success_end_timestamp_seconds{command="backup",database="C:\\\\DB\\\\demo.db",'
                    'qantrel_job="nightly"} %.3f\n' % cls.real_success)
        exporter = NodeExporter(cls.folder)
        try:
            failing = {'QANTREL_INSPECT_ERROR': 'disk full'}
            for label, env in (('a first run, failed', failing), ('success', {}), ('failure', failing),
                               ('success again', {})):
                run = qantrel(args, env)
                with open(cls.metrics, encoding='utf-8') as f:
                    text = f.read()
                cls.steps.append((label, run, text, exporter.scrape()))
            # A file cut short, as a collector would read one written in place.
            with open(os.path.join(cls.folder, 'qantrel-half.prom'), 'w') as f:
                f.write(text[:text.index('qantrel_last_run_success{') + 30])
            cls.half_scrape = exporter.scrape()
        finally:
            exporter.stop()
        cls.exporter = exporter
        # The same job's runs of other kinds, for the rules: a run seen in progress, a run
        # killed outright, the database moved, a bad command line, and check's metrics.
        summary = os.path.join(cls.folder, 'last-backup.txt')
        held = args + ['--summary', windows(summary)]
        (cls.in_progress_text, cls.later_text), cls.in_progress_summary, run = held_run(held, cls.metrics, summary,
                                                                                        kill=False)
        cls.after_progress_text = open(cls.metrics, encoding='utf-8').read()
        cls.in_progress_run = run
        cls.killed_text, cls.killed_summary, cls.killed_code = held_run(held, cls.metrics, summary, kill=True)
        cls.killed_after = open(cls.metrics, encoding='utf-8').read()
        moved = ['backup', '--db-dir', 'D:\\MOVED', '--db-file', 'demo.db', '--user', 'dba', '--out',
                 windows(cls.folder), '--yes', '--metrics', windows(cls.metrics), '--job', 'nightly']
        cls.moved_run = qantrel(moved)
        cls.moved_text = open(cls.metrics, encoding='utf-8').read()
        cls.bad_usage_run = qantrel(['backup', '--metrics', windows(cls.metrics), '--job', 'nightly'])
        cls.bad_usage_text = open(cls.metrics, encoding='utf-8').read()
        cls.check_text, cls.check_run = damaged_set_checked(fresh('collector-check'))

    def test_the_exporter_serves_each_run(self):
        self.assertIsNotNone(self.exporter.process.returncode, 'node_exporter still runs')
        for (label, run, text, scrape), success in zip(self.steps, (0, 1, 0, 1)):
            with self.subTest(label):
                self.assertEqual(1 - success, run[0], said(run))
                self.assertEqual([0.0], scraped(scrape, 'node_textfile_scrape_error'), scrape)
                self.assertEqual([1.0], scraped(scrape, 'node_scrape_collector_success', collector='textfile'))
                self.assertEqual(1, len(scraped(scrape, 'node_textfile_mtime_seconds', file=self.metrics)), scrape)
                job = {'qantrel_job': 'nightly', 'command': 'backup'}
                self.assertEqual([success], scraped(scrape, 'qantrel_last_run_success', **job), scrape)
                self.assertEqual(scraped(scrape, 'qantrel_last_run_end_timestamp_seconds', **job),
                                 [samples(text)['qantrel_last_run_end_timestamp_seconds'][1]])
                last = scraped(scrape, 'qantrel_last_success_end_timestamp_seconds', **job)
                self.assertEqual([self.real_success], last, 'the real success carried over, dry runs or not')
                self.assertEqual([1.0], scraped(scrape, 'qantrel_last_run_dry_run', **job), scrape)
                code = '0x00000000' if success else '0x20000506'
                self.assertEqual([1.0], scraped(scrape, 'qantrel_last_reason_info', code=code, **job), scrape)
                self.assertEqual([0.0], scraped(scrape, 'qantrel_run_in_progress', **job), scrape)
        self.assertEqual([1.0], scraped(self.half_scrape, 'node_textfile_scrape_error'), 'a half file is an error')

    def test_a_run_in_progress_is_seen(self):
        got = samples(self.in_progress_text)
        before = samples(self.steps[3][2])
        self.assertEqual(0, self.in_progress_run, 'the held run')
        self.assertEqual(1.0, got['qantrel_run_in_progress'][1], self.in_progress_text)
        start = got['qantrel_run_start_timestamp_seconds'][1]
        self.assertEqual(start, got[HEARTBEAT][1], 'the first heartbeat is the start')
        self.assertGreater(start, before['qantrel_last_run_end_timestamp_seconds'][1])
        for name in ('qantrel_last_run_end_timestamp_seconds', 'qantrel_last_success_end_timestamp_seconds',
                     'qantrel_last_run_success', 'qantrel_last_reason_info'):
            self.assertEqual(before[name], got[name], 'the previous outcome kept: ' + name)
        self.assertIn('\r\nresult=in progress\r\n', self.in_progress_summary)
        self.assertRegex(self.in_progress_summary, r'\r\nstarted=\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\r\nended=\r\n')
        after = samples(self.after_progress_text)
        self.assertEqual((0.0, start), (after['qantrel_run_in_progress'][1],
                                        after['qantrel_run_start_timestamp_seconds'][1]), 'cleared at the end')
        self.assertNotIn(HEARTBEAT, after)
        later = samples(self.later_text)
        self.assertEqual((1.0, start), (later['qantrel_run_in_progress'][1],
                                        later['qantrel_run_start_timestamp_seconds'][1]))
        self.assertGreater(later[HEARTBEAT][1], start + 0.9, 'the heartbeat renewed while it runs')
        promtool_check(self, self.write_checked(self.in_progress_text))

    def test_a_killed_run_leaves_its_start(self):
        self.assertEqual(-9, self.killed_code, 'killed outright')
        self.assertEqual(self.killed_text, self.killed_after, 'nothing written after the kill')
        got = samples(self.killed_after)
        self.assertEqual(1.0, got['qantrel_run_in_progress'][1], self.killed_after)
        self.assertIn('\r\nresult=in progress\r\n', self.killed_summary)
        with open(os.path.join(self.folder, 'last-backup.txt'), encoding='utf-8', newline='') as f:
            self.assertIn('\r\nresult=in progress\r\n', f.read(), 'the summary after the kill')

    def test_check_writes_the_sets_metrics(self):
        text, run = self.check_text, self.check_run
        self.assertEqual(1, run[0], said(run))
        got = samples(text)
        self.assertEqual('check', got['qantrel_last_run_success'][0]['command'])
        self.assertEqual('nightly-check', got['qantrel_last_run_success'][0]['qantrel_job'])
        states = {labels['state']: v for labels, v in [(l, v) for l, v in [got['qantrel_backups']]]}
        counts = re.findall(r'qantrel_backups\{[^}]*state="(\w+)"\} (\d+)', text)
        self.assertEqual([('intact', '1'), ('damaged', '1'), ('leftover', '1')], counts, text)  # the -failed folder
        self.assertTrue(states)
        self.assertEqual(5000.0, got['qantrel_output_free_bytes'][1])
        self.assertEqual(0.0, got['qantrel_last_run_dry_run'][1], 'check calls no tools library')
        promtool_check(self, self.write_checked(text))

    def write_checked(self, text):
        path = os.path.join(self.folder, 'checked.txt')
        with open(path, 'w', encoding='utf-8', newline='') as f:
            f.write(text)
        return path

    def test_each_written_file_passes_promtool(self):
        for label, _, text, _ in self.steps:
            with self.subTest(label):
                path = os.path.join(self.folder, 'checked.txt')
                with open(path, 'w', encoding='utf-8', newline='') as f:
                    f.write(text)
                promtool_check(self, path)

    # ---- The alert rules, with series made from the files above ----
    # Rule tests start at time 0: every Unix time in the files is shifted so that the first
    # success ended at BASE, and the tests look at the hours after it. A "never" (0) stays 0.
    BASE = 27 * 3600

    def shifted(self, name, value):
        if value and (name.endswith('_timestamp_seconds') or name.endswith('_mtime_seconds')):
            origin = samples(self.steps[1][2])['qantrel_last_run_end_timestamp_seconds'][1]
            return round(value - origin + self.BASE, 3)
        return value

    SCRAPE_LABELS = {'instance': 'branch-07:9182', 'job': 'windows'}

    def series_of(self, text, steps=27 * 60, names=None):
        """Input series for promtool: each sample of a real exposition text, as Prometheus
        would hold it after scraping it every two minutes for `steps` times."""
        series, labels_of = [], {}
        for line in text.split('\n'):
            m = re.match(r'^([a-z_]+)(\{[^}]*\})? (\S+)$', line)
            if not m or (names and m.group(1) not in names):
                continue
            labels = {k: unescape(v) for k, v in LABEL.findall(m.group(2) or '')}
            labels.update(self.SCRAPE_LABELS)
            body = ','.join('%s=%s' % (k, json.dumps(v)) for k, v in sorted(labels.items()))
            series.append({'series': '%s{%s}' % (m.group(1), body),
                           'values': '%sx%d' % (repr(self.shifted(m.group(1), float(m.group(3)))), steps)})
            labels_of[m.group(1)] = labels
        return series, labels_of

    def alert(self, name, labels):
        """What promtool should find: the series' labels with the rule's, and the rule's
        annotations filled in with them."""
        with open(RULES) as f:
            rule = next(r for g in yaml.safe_load(f)['groups'] for r in g['rules'] if r.get('alert') == name)

        def fill(template):
            text = re.sub(r'\{\{ \$labels\.(\w+) \}\}', lambda m: labels.get(m.group(1), ''), template)
            self.assertNotIn('{{', text, 'a template the test cannot fill')
            return text

        return {'exp_labels': dict(labels, **rule.get('labels', {})),
                'exp_annotations': {k: fill(v) for k, v in rule.get('annotations', {}).items()}}

    def rule_tests(self, rows):
        """One promtool run for every row: (label, input series, [(minutes, alert, expected)])."""
        tests = [{'name': label, 'interval': '2m', 'input_series': series,
                  'alert_rule_test': [{'eval_time': '%dm' % minutes, 'alertname': name, 'exp_alerts': alerts}
                                      for minutes, name, alerts in checks]} for label, series, checks in rows]
        path = os.path.join(WORK, 'collector-rules.json')
        with open(path, 'w') as f:
            json.dump({'rule_files': [RULES], 'evaluation_interval': '5m', 'tests': tests}, f, indent=1)  # JSON is YAML
        r = subprocess.run(['promtool', 'test', 'rules', path], capture_output=True, timeout=60)
        self.assertEqual(0, r.returncode, (r.stdout + r.stderr).decode())

    def keyed(self, labels):
        """The labels an alert keyed by job and instance carries."""
        return {k: labels[k] for k in ('qantrel_job', 'instance') if k in labels}

    @staticmethod
    def window(series, first, count):
        """The series present only from step `first` for `count` steps (absent before and after)."""
        return [dict(s, values=('_x%d ' % first if first else '') + s['values'].split('x')[0] + 'x%d' % count)
                for s in series]

    def test_rules_fire_and_stay_quiet(self):
        base = self.BASE // 60
        success, failure = self.steps[1][2], self.steps[2][2]
        s_series, s_labels = self.series_of(success)
        f_series, f_labels = self.series_of(failure)
        job = self.keyed(s_labels['qantrel_last_run_success'])
        late = base + 26 * 60 + 10  # ten minutes past 26 hours after the success
        rows = [
            ('after a dry run that succeeded', s_series, [
                (base + 60, 'QantrelRunFailed', []),
                (base + 25 * 60, 'QantrelNoRecentSuccess', []),
                (late, 'QantrelNoRecentSuccess', [self.alert('QantrelNoRecentSuccess', job)]),
                (base + 60, 'QantrelMetricsFileMissing', []),
                (base + 60, 'QantrelDryRun', [self.alert('QantrelDryRun', job)]),
                (base + 60, 'QantrelRunKilled', []),
                (base + 60, 'QantrelRunTooLong', []),
            ]),
            ('after a failure', f_series, [
                (base + 30, 'QantrelRunFailed', [self.alert('QantrelRunFailed', job)]),
                (base + 30, 'QantrelNoRecentSuccess', []),
                (base + 25 * 60, 'QantrelNoRecentSuccess', []),
                (late, 'QantrelNoRecentSuccess', [self.alert('QantrelNoRecentSuccess', job)]),
            ]),
        ]
        # A first run that failed with no success on record (the file before held the real
        # one here): late at once.
        n_series, n_labels = self.series_of(self.steps[0][2])
        n_series = [dict(s, values='0x%d' % (27 * 60)) if s['series'].startswith(
            'qantrel_last_success_end_timestamp_seconds{') else s for s in n_series]
        rows.append(('after a first run that failed', n_series, [
            (base + 10, 'QantrelNoRecentSuccess', [self.alert('QantrelNoRecentSuccess',
                                                             self.keyed(n_labels['qantrel_last_run_success']))]),
        ]))
        # The file gone an hour after the success: its series stop.
        rows.append(('the file gone', self.window(s_series, 0, (base + 60) // 2), [
            (base + 30, 'QantrelMetricsFileMissing', []),
            (base + 60 + 30, 'QantrelMetricsFileMissing', [self.alert('QantrelMetricsFileMissing', job)]),
        ]))
        # The database moved an hour after the success, then a run refused for its command line
        # (database=""): the same job all along, so nothing is missing.
        m_series, _ = self.series_of(self.moved_text)
        b_series, b_labels = self.series_of(self.bad_usage_text)
        self.assertEqual(('D:\\MOVED\\demo.db', ''), (self.series_of(self.moved_text)[1]['qantrel_last_run_success']
                                                     ['database'], b_labels['qantrel_last_run_success']['database']))
        hour = (base + 60) // 2
        moved = self.window(s_series, 0, hour) + self.window(m_series, hour, 30) + self.window(b_series, hour + 30, 600)
        rows.append(('the database moved, then a bad command line', moved, [
            (base + 90, 'QantrelMetricsFileMissing', []),
            (base + 60 + 60 + 30, 'QantrelMetricsFileMissing', []),
            (base + 60 + 60 + 30, 'QantrelRunFailed', [self.alert('QantrelRunFailed', job)]),
        ]))
        # A run killed outright: its start recorded, its end never; the heartbeat stops.
        k_series, _ = self.series_of(self.killed_text)
        rows.append(('a run killed', k_series, [
            (base + 10, 'QantrelRunKilled', []),
            (base + 10, 'QantrelMetricsFileMissing', []),
            (base + 45, 'QantrelRunKilled', [self.alert('QantrelRunKilled', job)]),
        ]))
        # A run in progress that renews its heartbeat: too long after 4 hours, or after its
        # job's own limit; never killed.
        p_series, p_labels = self.series_of(self.in_progress_text)
        beating = [dict(s, values='%s+120x%d' % (s['values'].split('x')[0], 27 * 60))
                   if s['series'].startswith(HEARTBEAT) else s for s in p_series]
        started = (self.shifted('qantrel_run_start_timestamp_seconds',
                                samples(self.in_progress_text)['qantrel_run_start_timestamp_seconds'][1]) // 60)
        rows.append(('a long run', beating, [
            (started + 3 * 60 + 50, 'QantrelRunTooLong', []),
            (started + 4 * 60 + 10, 'QantrelRunTooLong', [self.alert('QantrelRunTooLong', job)]),
            (started + 4 * 60 + 10, 'QantrelRunKilled', []),
        ]))
        limit = {'series': 'qantrel_run_limit_seconds{instance="%s",job="windows",qantrel_job="nightly"}'
                           % self.SCRAPE_LABELS['instance'], 'values': '28800x%d' % (27 * 60)}
        rows.append(('a long run with a limit of its own', beating + [limit], [
            (started + 4 * 60 + 10, 'QantrelRunTooLong', []),
            (started + 8 * 60 + 10, 'QantrelRunTooLong', [self.alert('QantrelRunTooLong', job)]),
        ]))
        # check's metrics of a set with a damaged copy.
        c_series, c_labels = self.series_of(self.check_text)
        rows.append(('a damaged backup', c_series, [
            (base + 10, 'QantrelBackupDamaged', [self.alert('QantrelBackupDamaged',
                                                           self.keyed(c_labels['qantrel_backups']))]),
        ]))
        rows.append(('an intact set', s_series, [(base + 10, 'QantrelBackupDamaged', [])]))
        # Room and drills, as the series say them.
        def made(name, value, steps=27 * 60):
            return {'series': '%s{command="backup",database="C:\\\\DB\\\\demo.db",instance="%s",job="windows",'
                              'qantrel_job="nightly"}' % (name, self.SCRAPE_LABELS['instance']),
                    'values': '%sx%d' % (value, steps)}
        rows.append(('less room than the last backup took', [made('qantrel_output_free_bytes', 100),
                                                              made('qantrel_last_backup_size_bytes', 200)], [
            (10, 'QantrelOutputVolumeFull', [self.alert('QantrelOutputVolumeFull', job)]),
        ]))
        rows.append(('room enough', [made('qantrel_output_free_bytes', 300),
                                     made('qantrel_last_backup_size_bytes', 200)], [
            (10, 'QantrelOutputVolumeFull', []),
        ]))
        week = 7 * 24 * 60
        rows.append(('a drill a week ago', [made('qantrel_last_drill_success_timestamp_seconds', 60, week // 2 + 200)], [
            (week + 60, 'QantrelNoRecentDrill', []),
            (week + 3 * 60, 'QantrelNoRecentDrill', [self.alert('QantrelNoRecentDrill', job)]),
        ]))
        # A weekly drill's success is no nightly success gone stale, nor its file a stale one.
        drilled = {'series': 'qantrel_last_success_end_timestamp_seconds{command="drill",database="C:\\\\DB\\\\demo.db",'
                             'instance="%s",job="windows",qantrel_job="nightly"}' % self.SCRAPE_LABELS['instance'],
                   'values': '60x%d' % (27 * 60)}
        rows.append(('a drill a day ago is no nightly run', [drilled], [(27 * 60 - 10, 'QantrelNoRecentSuccess', [])]))
        drill_file = {'series': 'node_textfile_mtime_seconds{file="C:\\\\metrics\\\\qantrel-drill-demo.prom",'
                                'instance="%s",job="windows"}' % self.SCRAPE_LABELS['instance'],
                      'values': '60x%d' % (27 * 60)}
        rows.append(('a drill\'s file rewritten weekly', [drill_file], [(27 * 60 - 10, 'QantrelMetricsFileStale', [])]))
        # The collector's own records, from the real scrapes.
        m_series, m_labels = self.series_of(self.steps[1][3], names=['node_textfile_mtime_seconds'])
        rows.append(('the file not rewritten', m_series, [
            (base + 25 * 60, 'QantrelMetricsFileStale', []),
            (late, 'QantrelMetricsFileStale', [self.alert('QantrelMetricsFileStale', m_labels['node_textfile_mtime_seconds'])]),
        ]))
        e_series, e_labels = self.series_of(self.steps[1][3], names=['node_textfile_scrape_error'])
        rows.append(('every file read', e_series, [(base + 60, 'QantrelMetricsFileUnreadable', []),
                                                   (base + 60, 'QantrelTextfileUnreadable', [])]))
        h_series, h_labels = self.series_of(self.half_scrape, names=['node_textfile_scrape_error'])
        instance = {'instance': self.SCRAPE_LABELS['instance']}
        rows.append(('a file never read', m_series + h_series, [
            (20, 'QantrelTextfileUnreadable', [self.alert('QantrelTextfileUnreadable', instance)]),
            (20, 'QantrelMetricsFileUnreadable', []),
        ]))
        # The nightly file read for an hour, then no longer (cut short) while the collector errs.
        stops = self.window(m_series, 0, 30) + self.window(e_series, 0, 30) + self.window(h_series, 30, 600)
        named = dict(instance, file=m_labels['node_textfile_mtime_seconds']['file'])
        rows.append(('a file read before, then not', stops, [
            (50, 'QantrelMetricsFileUnreadable', []),
            (60 + 30, 'QantrelMetricsFileUnreadable', [self.alert('QantrelMetricsFileUnreadable', named)]),
            (60 + 30, 'QantrelTextfileUnreadable', []),
        ]))
        self.assertEqual([], [label for label, series, _ in rows if not series], 'rows without series')
        self.rule_tests(rows)


EVENT_ID = re.compile(r'fixme:advapi:ReportEventW \([0-9A-Fa-f]+,0x([0-9a-f]{4}),0x[0-9a-f]{4},0x([0-9a-f]{8}),')
EVENT_TEXT = re.compile(r'(\w+):eventlog:ReportEventW L"((?:[^"\\]|\\.)*)"')


def wine_text(escaped):
    """A text as Wine's debug output writes it: a character beyond ASCII as \\ and four hex digits."""
    return re.sub(r'\\([0-9a-fA-F]{4}|.)', lambda m: chr(int(m.group(1), 16)) if len(m.group(1)) == 4
                  else {'n': '\n', 'r': '\r', 't': '\t'}.get(m.group(1), m.group(1)), escaped)


def events(stderr):
    """The events a run reported: (type, id, debug class, [strings]) for each ReportEventW."""
    found = []
    for line in stderr.split('\n'):
        m = EVENT_ID.search(line)
        if m:
            found.append((int(m.group(1), 16), int(m.group(2), 16), set(), []))
            continue
        m = EVENT_TEXT.search(line)
        if m and found:
            found[-1][2].add(m.group(1))
            found[-1][3].append(wine_text(m.group(2)))
    return [(t, i, ','.join(sorted(c)), s) for t, i, c, s in found]


def registered():
    return wine(['reg', 'query', SOURCE_KEY])[:2]


class EventLog(unittest.TestCase):
    """One event a run, its type, ID and insertion strings; the source's registry key."""

    def test_register_and_unregister(self):
        try:
            run = qantrel(['eventlog', 'register'])
            self.assertEqual(0, run[0], said(run))
            code, values = registered()
            self.assertEqual(0, code, values)
            dll = windows(os.path.join(KIT, 'QANTREL.DLL'))
            self.assertRegex(values, r'EventMessageFile\s+REG_EXPAND_SZ\s+%s\s' % re.escape(dll))
            self.assertRegex(values, r'TypesSupported\s+REG_DWORD\s+0x7\s')
            self.assertIn(dll, run[1])
        finally:
            run = qantrel(['eventlog', 'unregister'])
        self.assertEqual(0, run[0], said(run))
        self.assertIn('unregistered', run[1])
        self.assertNotEqual(0, registered()[0], 'the key stays')
        run = qantrel(['eventlog', 'unregister'])
        self.assertEqual((0, 'qantrel eventlog: the event source QANTREL was not registered'),
                         (run[0], run[1].strip()))
        run = qantrel(['eventlog', 'remove'])
        self.assertEqual(2, run[0], said(run))
        self.assertIn('register or unregister', run[2])

    def test_one_event_per_outcome(self):
        out = fresh('events')
        error, warn, info = 1, 2, 4
        backup = ['backup'] + DB + ['--out', windows(out), '--yes', '--event-log']
        no_folder = windows(os.path.join(out, 'none', 's.txt'))
        # label, arguments, environment, registered first, then the event: type, ID, debug class, strings.
        # The tools library is the request inspector: every command but version is a dry run,
        # and says so in the command's string.
        rows = [
            ('a success', backup, {}, True, info, 0x20000901, 'trace',
             ['backup (dry run)', 'C:\\DB\\demo.db', windows(out), '-']),
            ('a success with a summary not replaced', backup + ['--summary', no_folder], {}, True, error, 0x20000903,
             'err', ['backup (dry run)', 'C:\\DB\\demo.db', windows(out),
                     'the summary ' + no_folder + ' could not be replaced: ']),
            ('a failure', backup, {'QANTREL_INSPECT_ERROR': '磁盘已满'}, True, error, 0x20000903, 'err',
             ['backup (dry run)', 'C:\\DB\\demo.db', windows(out), '磁盘已满 (0x20000506)']),
            ('bad usage', ['validate', '--event-log', '--db-dir', 'C:\\DB'], {}, True, error, 0x20000903, 'err',
             ['validate (dry run)', '-', '-', 'missing --db-file, --user']),
            ('version, no dry run', ['version', '--event-log'], {}, True, info, 0x20000901, 'trace',
             ['version', '-', '-', '-']),
            ('a success without the source registered', ['validate'] + DB + ['--event-log'], {}, False, warn,
             0x20000902, 'warn', ['validate (dry run)', 'C:\\DB\\demo.db', '-',
                                  'the event source QANTREL is not registered']),
            # Failed and warned: an error all the same, its reason the failure's.
            ('a failure without the source registered', backup, {'QANTREL_INSPECT_ERROR': '磁盘已满'}, False, error,
             0x20000903, 'err', ['backup (dry run)', 'C:\\DB\\demo.db', windows(out), '磁盘已满 (0x20000506)']),
        ]
        state = None
        try:
            for label, args, env, source, kind, event_id, channel, strings in rows:
                with self.subTest(label):
                    if source != state:
                        run = qantrel(['eventlog', 'register' if source else 'unregister'])
                        self.assertEqual(0, run[0], said(run))
                        state = source
                    run = qantrel(args, env, debug='-all,+eventlog,fixme+advapi')
                    got = events(run[2])
                    self.assertEqual(1, len(got), 'events of one run: %r\n%s' % (got, said(run)))
                    kind_got, id_got, channel_got, strings_got = got[0]
                    self.assertEqual((kind, hex(event_id), channel), (kind_got, hex(id_got), channel_got))
                    self.assertEqual(4, len(strings_got), strings_got)
                    self.assertEqual(strings[:3], strings_got[:3])
                    self.assertTrue(strings_got[3].startswith(strings[3]), 'reason %r, wanted %r...'
                                    % (strings_got[3], strings[3]))
        finally:
            qantrel(['eventlog', 'unregister'])

    def test_no_event_without_the_option(self):
        run = qantrel(['validate'] + DB, debug='-all,+eventlog,fixme+advapi')
        self.assertEqual((0, []), (run[0], events(run[2])), said(run))


if __name__ == '__main__':
    os.makedirs(WORK, exist_ok=True)
    unittest.main(verbosity=2)
