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
NAMES = ['qantrel_last_run_end_timestamp_seconds', 'qantrel_last_success_end_timestamp_seconds',
         'qantrel_last_run_duration_seconds', 'qantrel_last_run_success', 'qantrel_last_run_exit_code',
         'qantrel_last_run_reason_code']
BACKUP_NAMES = ['qantrel_backup_size_bytes', 'qantrel_backup_verified', 'qantrel_backups_kept']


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
        # ('zero', 'this' run's end, 'kept' from the file before), size, verified, kept
        rows = [
            ('a first run that fails', backup + nightly, error, 0, 1, 0x20000506, 'zero', 0, 0, 0),
            ('a success, verified', backup + nightly + ['--verify'], none, 1, 0, 0, 'this', 1234, 1, 0),
            ('a failure after it', backup + nightly + ['--verify'], error, 0, 1, 0x20000506, 'kept', 0, 0, 0),
            ('bad usage', backup + nightly + ['--keep', '2'], none, 0, 2, 0, 'kept', 0, 0, 0),
            ('the file named by QANTREL_METRICS, without --job', backup,
             dict(none, QANTREL_METRICS=windows(metrics)), 1, 0, 0, 'this', 1234, 0, 0),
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
                    self.assertEqual({'command': 'backup', 'database': 'C:\\DB\\demo.db', 'qantrel_job': job},
                                     labels, name)
                self.assertIn('database="C:\\\\DB\\\\demo.db"', text)
                value = {name: v for name, (_, v) in got.items()}
                ended = value['qantrel_last_run_end_timestamp_seconds']
                self.assertTrue(started - 1 <= ended <= time.time() + 1, 'ended %.3f, run %.3f..%.3f'
                                % (ended, started, time.time()))
                duration = value['qantrel_last_run_duration_seconds']
                self.assertTrue(0 <= duration < time.time() - started + 1, 'duration %.3f' % duration)
                self.assertTrue(duration > 0 or exit_code == 2, 'a call that took no time: %.3f' % duration)
                self.assertEqual([success, exit_code, reason, size, verified, kept],
                                 [value[n] for n in ('qantrel_last_run_success', 'qantrel_last_run_exit_code',
                                                     'qantrel_last_run_reason_code', 'qantrel_backup_size_bytes',
                                                     'qantrel_backup_verified', 'qantrel_backups_kept')])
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
        self.assertEqual([1, 1, 1], [got[n][1] for n in ('qantrel_last_run_success', 'qantrel_backup_verified',
                                                         'qantrel_backups_kept')])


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
                    if sorted(samples(text)) != sorted(NAMES):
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

    def test_the_exporter_serves_each_run(self):
        self.assertIsNotNone(self.exporter.process.returncode, 'node_exporter still runs')
        first_success = None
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
                if label == 'a first run, failed':
                    self.assertEqual([0.0], last, 'no success yet')
                if label == 'success':
                    first_success = last
                    self.assertEqual(scraped(scrape, 'qantrel_last_run_end_timestamp_seconds', **job), last)
                if label == 'failure':
                    self.assertEqual(first_success, last, 'the last success carried over')
        self.assertEqual([1.0], scraped(self.half_scrape, 'node_textfile_scrape_error'), 'a half file is an error')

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

    def test_rules_fire_and_stay_quiet(self):
        base = self.BASE // 60
        success, failure = self.steps[1][2], self.steps[2][2]
        s_series, s_labels = self.series_of(success)
        f_series, f_labels = self.series_of(failure)
        of = lambda labels_of, name: {k: v for k, v in labels_of[name].items()}
        success_job = of(s_labels, 'qantrel_last_run_success')
        failure_job = of(f_labels, 'qantrel_last_run_success')
        late = base + 26 * 60 + 10  # ten minutes past 26 hours after the success
        rows = [
            ('after a success', s_series, [
                (base + 60, 'QantrelRunFailed', []),
                (base + 25 * 60, 'QantrelNoRecentSuccess', []),
                (late, 'QantrelNoRecentSuccess', [self.alert('QantrelNoRecentSuccess', success_job)]),
                (base + 60, 'QantrelMetricsFileMissing', []),
            ]),
            ('after a failure', f_series, [
                (base + 30, 'QantrelRunFailed', [self.alert('QantrelRunFailed', failure_job)]),
                (base + 30, 'QantrelNoRecentSuccess', []),
                (base + 25 * 60, 'QantrelNoRecentSuccess', []),
                (late, 'QantrelNoRecentSuccess', [self.alert('QantrelNoRecentSuccess', failure_job)]),
            ]),
        ]
        # A first run that failed: no success on record, late at once.
        n_series, n_labels = self.series_of(self.steps[0][2])
        rows.append(('after a first run that failed', n_series, [
            (late, 'QantrelNoRecentSuccess', [self.alert('QantrelNoRecentSuccess', of(n_labels,
                                                                                    'qantrel_last_run_success'))]),
        ]))
        # The file gone an hour after the success: its series stop.
        gone = [dict(s, values=s['values'].split('x')[0] + 'x%d' % ((base + 60) // 2)) for s in s_series]
        end_labels = of(s_labels, 'qantrel_last_run_end_timestamp_seconds')
        rows.append(('the file gone', gone, [
            (base + 30, 'QantrelMetricsFileMissing', []),
            (base + 60 + 30, 'QantrelMetricsFileMissing', [self.alert('QantrelMetricsFileMissing', end_labels)]),
        ]))
        # The collector's own records, from the real scrapes.
        m_series, m_labels = self.series_of(self.steps[1][3], names=['node_textfile_mtime_seconds'])
        rows.append(('the file not rewritten', m_series, [
            (base + 25 * 60, 'QantrelMetricsFileStale', []),
            (late, 'QantrelMetricsFileStale', [self.alert('QantrelMetricsFileStale',
                                                          of(m_labels, 'node_textfile_mtime_seconds'))]),
        ]))
        e_series, _ = self.series_of(self.steps[1][3], names=['node_textfile_scrape_error'])
        rows.append(('every file read', e_series, [(base + 60, 'QantrelMetricsFileUnreadable', [])]))
        h_series, h_labels = self.series_of(self.half_scrape, names=['node_textfile_scrape_error'])
        rows.append(('a file that cannot be read', h_series, [
            (20, 'QantrelMetricsFileUnreadable', [self.alert('QantrelMetricsFileUnreadable',
                                                             of(h_labels, 'node_textfile_scrape_error'))]),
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
        # label, arguments, environment, registered first, then the event: type, ID, debug class, strings
        rows = [
            ('a success', backup, {}, True, info, 0x20000901, 'trace',
             ['backup', 'C:\\DB\\demo.db', windows(out), '-']),
            ('a success with a summary not replaced', backup + ['--summary', no_folder], {}, True, error, 0x20000903,
             'err', ['backup', 'C:\\DB\\demo.db', windows(out), 'the summary ' + no_folder + ' could not be replaced: ']),
            ('a failure', backup, {'QANTREL_INSPECT_ERROR': '磁盘已满'}, True, error, 0x20000903, 'err',
             ['backup', 'C:\\DB\\demo.db', windows(out), '磁盘已满 (0x20000506)']),
            ('bad usage', ['validate', '--event-log', '--db-dir', 'C:\\DB'], {}, True, error, 0x20000903, 'err',
             ['validate', '-', '-', 'missing --db-file, --user']),
            ('a success without the source registered', ['validate'] + DB + ['--event-log'], {}, False, warn,
             0x20000902, 'warn', ['validate', 'C:\\DB\\demo.db', '-', 'the event source QANTREL is not registered']),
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
