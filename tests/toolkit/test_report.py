#!/usr/bin/env python3
"""`qantrel report` read back from Debian's Chromium, headless.

A backup set made by real runs (a verified backup, a complete one, one then damaged, a
failed run's folder) with a history written beside it (successes over the last 90 days, a
failure, an older run, a drill); the page qantrel.exe writes for it, in Chinese and in
English, served from a local HTTP server whose log must show no request but the page's;
Chromium's DOM of it read for the charts' points and the table's rows; its screenshot, at a
phone's width, for the README.

Usage: test_report.py KIT_FOLDER WORK_FOLDER
"""
import csv
import html.parser
import http.server
import io
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

KIT, WORK = (os.path.abspath(p) for p in sys.argv[1:3])
del sys.argv[1:3]
DB = ['--db-dir', 'C:\\DB', '--db-file', 'demo.db', '--user', 'dba']
DAY = 24 * 3600


def windows(path):
    return 'Z:' + path.replace('/', '\\')


def qantrel(args, locale='zh_CN.UTF-8', env=None):
    environment = {k: v for k, v in os.environ.items() if not k.startswith('QANTREL_')}
    environment.update({'WINEPREFIX': os.environ.get('WINEPREFIX', os.path.join(os.path.dirname(KIT), 'wineprefix')),
                        'LC_ALL': locale, 'LANG': locale, 'WINEDEBUG': '-all', 'QANTREL_PASSWORD': 'Pa55-w0rd'})
    environment.update(env or {})
    # To files, not pipes: helpers that Wine starts in the background hold a pipe open for a
    # while after the program ends.
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        code = subprocess.run(['wine', os.path.join(KIT, 'qantrel.exe')] + args, cwd=KIT, env=environment,
                              stdin=subprocess.DEVNULL, stdout=out, stderr=err, timeout=60).returncode
        out.seek(0)
        err.seek(0)
        return code, out.read().decode('gbk', 'replace'), err.read().decode('gbk', 'replace')


def local(seconds):
    return time.strftime('%Y-%m-%d %H:%M:%S', time.localtime(seconds))


class Dom(html.parser.HTMLParser):
    """The elements of Chromium's serialised DOM: (tag, attributes, the classes of every
    element it is in), and the text of each element with a class."""

    def __init__(self, text):
        super().__init__()
        self.elements, self.stack, self.texts = [], [], {}
        self.feed(text)

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        classes = set((attrs.get('class') or '').split())
        within = set().union(*[c for _, c in self.stack]) if self.stack else set()
        self.elements.append((tag, attrs, within | classes))
        if tag not in ('br', 'meta', 'link', 'circle', 'path', 'line', 'polyline', 'img'):
            self.stack.append((tag, classes))

    def handle_endtag(self, tag):
        # SVG's shapes come with end tags, HTML's void elements without: only what was opened closes.
        while tag in [t for t, _ in self.stack]:
            if self.stack.pop()[0] == tag:
                break

    def handle_data(self, data):
        for _, classes in self.stack:
            for c in classes:
                self.texts[c] = self.texts.get(c, '') + data

    def count(self, tag, *classes):
        return len([e for e in self.elements if e[0] == tag and set(classes) <= e[2]])


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    requests = []

    def log_message(self, form, *args):
        QuietHandler.requests.append(self.path)


def chromium(args):
    """Debian's Chromium, headless, in a profile of its own that reaches for nothing."""
    with tempfile.TemporaryDirectory() as profile:
        command = ['chromium', '--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
                   '--disable-component-update', '--disable-sync', '--user-data-dir=' + profile] + \
                  (['--no-sandbox'] if os.geteuid() == 0 else []) + args
        r = subprocess.run(command, capture_output=True, timeout=60)
        return r.returncode, r.stdout.decode('utf-8', 'replace'), r.stderr.decode('utf-8', 'replace')


class Report(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.out = os.path.join(WORK, 'report-set')
        shutil.rmtree(cls.out, ignore_errors=True)
        os.makedirs(cls.out)
        for extra in (['--verify'], [], []):
            run = qantrel(['backup'] + DB + ['--out', windows(cls.out), '--yes', '--dated'] + extra)
            assert run[0] == 0, run
            time.sleep(1.05)  # each a second of its own
        cls.folders = sorted(n for n in os.listdir(cls.out) if n.startswith('20'))
        damaged = os.path.join(cls.out, cls.folders[2])
        copy = next(n for n in os.listdir(damaged) if n.lower().endswith('.db'))
        with open(os.path.join(damaged, copy), 'ab') as f:
            f.write(b'changed')
        cls.failed = cls.folders[2][:-2] + '59-failed'
        os.makedirs(os.path.join(cls.out, cls.failed))
        # The history, as runs with the real tools library write it: eight successes over the
        # last 90 days, a failure (its folder kept), a run older than the charts, a drill.
        now = time.time()
        database = 'C:\\DB\\demo.db'
        rows = [[local(now - 100 * DAY), local(now - 100 * DAY + 60), 'backup', database, 'succeeded', '0',
                 '0x00000000', '1000', '60.000', '', 'backup', 'no', '']]
        for i, days in enumerate((80, 60, 40, 20, 10, 5, 2, 1)):
            start = now - days * DAY
            rows.append([local(start), local(start + 30 + i), 'backup', database, 'succeeded', '0', '0x00000000',
                         str(1000000 + 50000 * i), '%d.000' % (30 + i), '', 'backup', 'no', ''])
        rows.append([local(now - 3 * DAY), local(now - 3 * DAY + 5), 'backup', database, 'failed', '1', '0x20000506',
                     '0', '5.000', windows(os.path.join(cls.out, cls.failed)), 'backup', 'no', 'disk full, again'])
        # The complete backup, made by a dry run as the history says: shown so, no success.
        rows.append([local(now - 60), local(now - 58), 'backup', database, 'succeeded', '0', '0x00000000', '397',
                     '2.000', windows(os.path.join(cls.out, cls.folders[1])), 'backup', 'yes', ''])
        cls.drill_end = now - 2 * DAY + 40
        rows.append([local(now - 2 * DAY), local(cls.drill_end), 'drill', database, 'succeeded', '0', '0x00000000',
                     '1350000', '40.000', windows(os.path.join(cls.out, cls.folders[1])), 'drill', 'no', ''])
        text = io.StringIO(newline='')
        writer = csv.writer(text, lineterminator='\r\n')
        writer.writerow(['start', 'end', 'command', 'database', 'result', 'exit_code', 'reason_code', 'size_bytes',
                         'duration_seconds', 'folder', 'kind', 'dry_run', 'reason'])
        writer.writerows(rows)
        with open(os.path.join(cls.out, 'qantrel-history.csv'), 'w', encoding='utf-8-sig', newline='') as f:
            f.write(text.getvalue())
        cls.pages = {}
        for locale, name in (('zh_CN.UTF-8', 'report-zh.html'), ('en_US.UTF-8', 'report-en.html')):
            page = os.path.join(cls.out, name)
            run = qantrel(['report', '--out', windows(cls.out), '--html', windows(page)], locale)
            assert run[0] == 0, run
            cls.pages[locale] = page
        # Served from a local server: every request Chromium makes is in its log.
        server = http.server.ThreadingHTTPServer(
            ('127.0.0.1', 0), lambda *a: QuietHandler(*a, directory=cls.out))
        thread = threading.Thread(target=server.serve_forever)
        thread.start()
        try:
            base = 'http://127.0.0.1:%d/' % server.server_address[1]
            started = time.time()
            cls.doms = {locale: chromium(['--dump-dom', base + os.path.basename(page)])
                        for locale, page in cls.pages.items()}
            cls.screenshot = os.path.join(WORK, 'report.png')
            if os.path.exists(cls.screenshot):
                os.remove(cls.screenshot)
            cls.shot = chromium(['--screenshot=' + cls.screenshot, '--window-size=420,1400', '--hide-scrollbars',
                                 base + 'report-en.html'])
            cls.browser_seconds = time.time() - started
        finally:
            server.shutdown()
            thread.join()
            server.server_close()

    def test_charts_and_table_as_rendered(self):
        for locale, (code, dom, err) in self.doms.items():
            with self.subTest(locale):
                self.assertEqual(0, code, err[-2000:])
                d = Dom(dom)
                self.assertEqual(1, d.count('section', 'database'), dom[:3000])
                # Eight successes and the failure in the last 90 days, the older run left out.
                # and the dry run, in grey.
                for chart in ('size', 'duration'):
                    self.assertEqual((8, 1, 1), (d.count('circle', 'chart', chart, 'point', 'ok'),
                                                 d.count('path', 'chart', chart, 'point', 'failed'),
                                                 d.count('circle', 'chart', chart, 'point', 'dry')), chart)
                    self.assertEqual(1, d.count('polyline', 'chart', chart, 'line'), chart)
                dry = [t for t, a, c in d.elements if t == 'span' and 'dry-run' in c and 'complete' in c]
                self.assertEqual(['span'], dry, 'the backup a dry run made, marked in its row')
                states = [a.get('data-state') for t, a, _ in d.elements if t == 'tr' and 'data-state' in a]
                self.assertEqual(['leftover', 'damaged', 'complete', 'verified'], states)
                drill = next(a for t, a, c in d.elements if t == 'dd' and 'last-drill' in c)
                age = int(drill['data-age-seconds'])
                self.assertTrue(abs(age - (time.time() - self.drill_end)) < 120, 'drill age %d' % age)
                self.assertIn('data-age-seconds', next(a for t, a, c in d.elements if t == 'dd' and 'last-success' in c))
                self.assertEqual(0, d.count('script'))
                words = {'zh_CN.UTF-8': ('上次演练', '已损坏', '残留', '已验证'),
                         'en_US.UTF-8': ('Last drill', 'damaged', 'leftover', 'verified')}[locale]
                for word in words:
                    self.assertIn(word, dom, locale)
                self.assertIn('name="viewport"', dom)

    def test_a_directory_that_is_not_there(self):
        missing = windows(os.path.join(WORK, 'no such set'))
        # label, arguments, exit code, what standard error says
        rows = [
            ('no --out', ['report'], 2, 'missing --out'),
            ('a directory that is not there', ['report', '--out', missing], 1,
             'cannot read the backup directory ' + missing + ': '),
        ]
        for label, args, code, said in rows:
            with self.subTest(label):
                run = qantrel(args, 'en_US.UTF-8')
                self.assertEqual(code, run[0], run)
                self.assertIn(said, run[2], run)

    def test_nothing_fetched_but_the_page(self):
        self.assertEqual(sorted(['/report-zh.html', '/report-en.html', '/report-en.html']),
                         sorted(QuietHandler.requests))

    def test_the_screenshot(self):
        code, _, err = self.shot
        self.assertEqual(0, code, err[-2000:])
        r = subprocess.run(['identify', '-format', '%w %h %k', self.screenshot], capture_output=True, timeout=30)
        width, height, colours = (int(v) for v in r.stdout.decode().split())
        self.assertEqual((420, 1400), (width, height))
        self.assertGreater(colours, 50, 'a blank page')
        sys.stderr.write('the browser took %.1f s for two pages and a screenshot\n' % self.browser_seconds)


if __name__ == '__main__':
    os.makedirs(WORK, exist_ok=True)
    unittest.main(verbosity=2)
