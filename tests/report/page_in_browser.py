# The --report page opened in headless Chromium: its figures are those of
# the --json summary of the same run, every verdict code has its count, the
# charts are drawn, the filter box narrows the list and sorting orders it, no
# console message and no request beyond the file, hostile names stay text,
# and the figures and charts are there without JavaScript.
#
#   page_in_browser.py KORVEX                    the test (exit 77: no browser)
#   page_in_browser.py KORVEX --screenshot PNG   the README's picture, of the
#                                                examples, from the project root
import html.parser
import json
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

SKIP = 77

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
except ImportError:
    webdriver = None


def browser_missing():
    return webdriver is None or not (shutil.which('chromium') and shutil.which('chromedriver'))


def browser(width=1280, height=1000):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which('chromium')
    for argument in ('--headless=new', '--no-sandbox', '--disable-gpu',
                     '--disable-dev-shm-usage', f'--window-size={width},{height}'):
        options.add_argument(argument)
    options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
    service = Service(executable_path=shutil.which('chromedriver'))
    return webdriver.Chrome(options=options, service=service)


# Standard MIDI Files built here, each a few bytes.
def header(format_=0, tracks=1, division=96):
    return b'MThd' + struct.pack('>IHHH', 6, format_, tracks, division)


def track(events):
    return b'MTrk' + struct.pack('>I', len(events)) + events


NOTES = b'\x00\x90\x3c\x40\x60\x80\x3c\x40\x00\xff\x2f\x00'
CLEAN = header() + track(NOTES)
CUT_SHORT = CLEAN[:-4]                 # the track ends before its end-of-track event
TRAILING = CLEAN + b'garbage!!'        # data after the last track
WRONG_TYPE = header(format_=7) + track(NOTES)

HOSTILE = '<script>.mid'
HOSTILE_JSON = '</script><!--x.mid'
HOSTILE_FOLDER = '<b>bold</b>'
MANY = 240  # enough rows that only some are drawn


def make_tree(root):
    files = {
        'songs/ok.mid': CLEAN,
        f'songs/{HOSTILE}': CUT_SHORT,
        f'songs/{HOSTILE_JSON}': TRAILING,
        'songs/a&b "q".mid': WRONG_TYPE,
        f'{HOSTILE_FOLDER}/deep.mid': CUT_SHORT,
    }
    for i in range(MANY):
        files[f'many/n{i:03}.mid'] = (CLEAN, CUT_SHORT, TRAILING)[i % 3]
    for name, data in files.items():
        path = root / 'tree' / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)


class Figures(html.parser.HTMLParser):
    """The text of every element with an id, and the count of svg elements."""

    def __init__(self):
        super().__init__()
        self.texts = {}
        self.svgs = 0
        self.open = []

    def handle_starttag(self, tag, attrs):
        self.svgs += tag == 'svg'
        self.open.append(dict(attrs).get('id'))

    def handle_endtag(self, tag):
        if self.open:
            self.open.pop()

    def handle_data(self, data):
        if self.open and self.open[-1]:
            self.texts[self.open[-1]] = self.texts.get(self.open[-1], '') + data


class ReportPage(unittest.TestCase):
    korvex = None

    @classmethod
    def setUpClass(cls):
        cls.dir = pathlib.Path(tempfile.mkdtemp(prefix='korvex-page-'))
        make_tree(cls.dir)
        run = subprocess.run(
            [cls.korvex, '--json', '--all', '--facts', '--repair', 'copies', '--report',
             'page.html', 'tree', 'missing.mid'],
            cwd=cls.dir, capture_output=True, check=False)
        lines = [json.loads(line) for line in run.stdout.decode().splitlines()]
        cls.summary = lines[-1]
        cls.problem_paths = [line['path'] for line in lines
                             if line['type'] == 'error' or line.get('verdict', 'clean') != 'clean']
        cls.codes = {}
        for line in lines:
            if line['type'] == 'file' and line['code'] is not None:
                cls.codes[line['code']] = cls.codes.get(line['code'], 0) + 1
        cls.page = cls.dir / 'page.html'
        cls.driver = browser()
        cls.driver.get(cls.page.as_uri())

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        shutil.rmtree(cls.dir)

    def script(self, text, *arguments):
        return self.driver.execute_script(text, *arguments)

    def rows(self):
        return self.script('return Array.from(document.querySelectorAll("#rows .row"),'
                           ' r => r.dataset.path)')

    def test_figures_equal_the_json_summary(self):
        self.assertEqual(self.summary['unreadable'], 1, 'missing.mid cannot be opened')
        self.assertGreater(self.summary['repaired'], 0, 'the garbage is cut off')
        for name in ('files', 'clean', 'warnings', 'errors', 'unreadable', 'repaired', 'refused'):
            text = self.driver.find_element(By.ID, name).text
            self.assertEqual(int(text.replace(',', '')), self.summary[name], name)

    def test_every_code_has_its_count(self):
        shown = self.script('return Array.from(document.querySelectorAll("[data-code]"),'
                            ' e => [Number(e.dataset.code), Number(e.dataset.count)])')
        self.assertEqual(dict(shown), self.codes)
        self.assertEqual(len(shown), len(self.codes), 'each code once')

    def test_charts_are_drawn(self):
        sizes = self.script('return Array.from(document.querySelectorAll("figure.chart"),'
                            ' f => { const s = f.querySelector("svg");'
                            ' if (!s) return [f.id, 0, 0];'
                            ' const r = s.getBoundingClientRect();'
                            ' return [f.id, r.width, r.height, s.querySelectorAll("rect").length]; })')
        ids = [size[0] for size in sizes]
        for chart in ('chart-verdicts', 'chart-kinds', 'chart-folders', 'chart-sizes',
                      'chart-lengths', 'chart-notes', 'chart-channels', 'chart-repair'):
            self.assertIn(chart, ids)
        for chart, width, height, *bars in sizes:
            self.assertGreater(width, 30, chart)
            self.assertGreater(height, 20, chart)
            self.assertGreater(bars[0], 0, chart)

    def test_list_holds_every_problem_file_and_draws_only_some(self):
        data = self.script('return JSON.parse(document.getElementById("korvex-data")'
                           '.textContent).rows.map(r => r[0])')
        self.assertEqual(data, self.problem_paths)
        drawn = self.rows()
        self.assertTrue(drawn and len(drawn) < len(data), len(drawn))
        self.assertEqual(drawn, data[:len(drawn)], 'walk order')
        self.script('document.getElementById("list").scrollTop = 1e9;'
                    'document.getElementById("list").dispatchEvent(new Event("scroll"))')
        self.script('return new Promise(r => requestAnimationFrame(() => r()))')
        self.assertEqual(self.rows()[-1], data[-1], 'the last row drawn once scrolled to')
        self.script('document.getElementById("list").scrollTop = 0;'
                    'document.getElementById("list").dispatchEvent(new Event("scroll"))')

    def test_filter_narrows_the_list(self):
        box = self.driver.find_element(By.CSS_SELECTOR, 'input[type=search]')
        box.send_keys('script')
        self.assertEqual(sorted(self.rows()),
                         sorted(p for p in self.problem_paths if 'script' in p.lower()))
        box.clear()
        box.send_keys('missing')
        self.assertEqual(self.rows(), ['missing.mid'])
        self.script('const box = document.getElementById("filter"); box.value = "";'
                    'box.dispatchEvent(new Event("input"))')
        self.assertEqual(self.rows()[0], self.problem_paths[0])

    def test_sorting_by_path(self):
        button = self.driver.find_element(By.CSS_SELECTOR, '.head button[data-key="0"]')
        button.click()
        self.assertEqual(self.rows()[0], min(self.problem_paths))
        button.click()
        self.assertEqual(self.rows()[0], max(self.problem_paths))

    def test_hostile_names_are_text(self):
        self.assertEqual(self.script('return document.scripts.length'), 2,
                         'the data and the list script alone')
        self.assertEqual(self.script('return document.querySelectorAll("figure b").length'), 0)
        folders = self.driver.find_element(By.ID, 'chart-folders').text
        self.assertIn(HOSTILE_FOLDER, folders)
        box = self.driver.find_element(By.CSS_SELECTOR, 'input[type=search]')
        box.send_keys('<')
        paths = self.script('return Array.from(document.querySelectorAll("#rows .row .path"),'
                            ' c => c.textContent)')
        for name in (HOSTILE, HOSTILE_JSON, HOSTILE_FOLDER):
            self.assertTrue(any(name in path for path in paths), name)
        self.script('const box = document.getElementById("filter"); box.value = "";'
                    'box.dispatchEvent(new Event("input"))')

    def test_offline_and_quiet(self):
        self.assertEqual(self.script('return performance.getEntriesByType("resource").length'), 0)
        policy = self.script('return document.querySelector('
                             '"meta[http-equiv=Content-Security-Policy]").content')
        self.assertIn("default-src 'none'", policy)
        self.assertEqual(self.driver.get_log('browser'), [])

    def test_narrow_window_has_no_sideways_scroll(self):
        self.driver.set_window_size(380, 800)
        try:
            width = self.script('return [document.documentElement.scrollWidth, innerWidth]')
            self.assertLessEqual(width[0], width[1])
            self.assertTrue(self.driver.find_element(By.ID, 'files').is_displayed())
        finally:
            self.driver.set_window_size(1280, 1000)

    def test_prints(self):
        self.assertGreater(len(self.driver.print_page()), 1000)

    def test_figures_and_charts_need_no_script(self):
        figures = Figures()
        figures.feed(self.page.read_text(encoding='utf-8'))
        for name in ('files', 'clean', 'warnings', 'errors', 'unreadable'):
            self.assertEqual(int(figures.texts[name].replace(',', '')), self.summary[name])
        self.assertGreaterEqual(figures.svgs, 8)


def screenshot(korvex, png):
    with tempfile.TemporaryDirectory() as scratch:
        page = pathlib.Path(scratch) / 'report.html'
        subprocess.run([korvex, '--all', '--report', str(page), 'examples'],
                       stdout=subprocess.DEVNULL, check=False)
        driver = browser(1000, 1250)
        try:
            driver.get(page.as_uri())
            driver.save_screenshot(png)
        finally:
            driver.quit()
    if shutil.which('optipng'):
        subprocess.run(['optipng', '-quiet', '-o5', '-strip', 'all', png], check=True)


def main():
    if len(sys.argv) < 2:
        sys.exit('usage: page_in_browser.py KORVEX [--screenshot PNG]')
    if browser_missing():
        print('skipped: headless Chromium and selenium are needed (tools/setup --browser)')
        sys.exit(SKIP)
    korvex = os.path.abspath(sys.argv[1])
    if sys.argv[2:3] == ['--screenshot']:
        screenshot(korvex, sys.argv[3])
        return
    ReportPage.korvex = korvex
    unittest.main(argv=sys.argv[:1] + sys.argv[2:], verbosity=2)


if __name__ == '__main__':
    main()
