# SPDX-License-Identifier: MIT
"""The page of --web in a real browser (headless Chromium through its
WebDriver), inside a network namespace of the test's own: the menu worked
from the page leaves the same lamp trace as the same keys typed, the lamps
on the page follow the trace, prompts take replies with their refusals,
nudge and tap change the tempo, the farewell ends the page, at 320 and
1280 pixels wide."""

import os
import unittest

import webtest
from webtest import eventually

PROGRAM_A = os.environ["FUNKELWERK_A"]
PROGRAM_C = os.environ["FUNKELWERK_C"]
ENV = dict(os.environ, LC_ALL="C.UTF-8")

START_PROMPT_A = "Abstand (ist der Abstand zwischem jedem Übergang(600 = 1 sec.)):"


def have_browser():
    try:
        import selenium  # noqa: F401
    except ImportError:
        return "python3-selenium is missing"
    browser, driver = webtest.chromium_paths()
    if not browser or not driver:
        return "chromium or chromedriver is missing"
    return None


class Page:
    """The page in a browser, read and pressed as a user does."""

    def __init__(self, driver, url):
        from selenium.webdriver.common.by import By
        self.by = By
        self.d = driver
        self.d.get(url)
        eventually(lambda: self.d.execute_script("return document.body.dataset.version !== undefined"),
                   what="the first state on the page")

    def js(self, script, *args):
        return self.d.execute_script(script, *args)

    def lamps(self):
        """The lamp byte the page shows, read from its eight lamps."""
        lit = self.js("return Array.from(document.querySelectorAll('.lamp')).map(l => l.dataset.lit)")
        assert len(lit) == 8
        return sum(1 << i for i, v in enumerate(lit) if v == "1")

    def text(self, element_id):
        return self.js("return document.getElementById(arguments[0]).textContent", element_id)

    def asking(self):
        return self.js("return document.body.dataset.asking")

    def visible(self, element_id):
        return self.js("const e = document.getElementById(arguments[0]); return !!e && e.offsetParent !== null",
                       element_id)

    def press(self, key_hex):
        self.d.find_element(self.by.CSS_SELECTOR, 'button[data-key="%s"]' % key_hex).click()

    def reply(self, text):
        eventually(lambda: self.asking() == "reply", what="a prompt on the page")
        field = self.d.find_element(self.by.ID, "reply")
        field.send_keys(text)
        self.d.find_element(self.by.ID, "reply-send").click()

    def buttons(self):
        return self.js("return Array.from(document.querySelectorAll('#keys button')).map(b => "
                       "({key: b.dataset.key, kind: b.dataset.kind, text: b.textContent, "
                       "h: b.getBoundingClientRect().height, right: b.getBoundingClientRect().right}))")


@unittest.skipIf(have_browser(), have_browser())
class WebPage(unittest.TestCase):
    def setUp(self):
        self.programs = []
        self.drivers = []

    def tearDown(self):
        for d in self.drivers:
            webtest.close_browser(d)
        for p in self.programs:
            p.close()

    def start(self, argv):
        p = webtest.Program(argv, env=ENV)
        self.programs.append(p)
        return p

    def open(self, url, width):
        d = webtest.browser(width)
        self.drivers.append(d)
        return Page(d, url)

    def settle(self, page, trace, label):
        """Waits until the page names the command and shows the lamps of the
        trace's last write, and the program waits for the next key."""
        def settled():
            writes = webtest.trace_writes(trace)
            return (page.text("pattern") == label and writes and page.lamps() == writes[-1][1] and page.asking() == "keys")
        eventually(settled, what="the page to show %r with the trace's lamps" % label)

    def test_the_menu_from_the_page_leaves_the_trace_of_the_keys_typed(self):
        # key, what the page sends, the menu's name of the command
        presses = [("q", "71", "Lauflicht hoch"), ("e", "65", "Alles blinken"), ("3", "33", "3. Lampe"),
                   ("ü", "81", "wechsel blinken"), ("a", "61", "Alles an"),
                   ("o", "6f", "Lauflicht von innen nach aussen bleibend")]
        later = [("w", "77", "Lauflicht runter"), ("0", "30", "Alles aus")]
        typed_trace = os.path.join(self.programs and self.programs[0].dir or "/tmp", "typed-%d.trace" % os.getpid())
        keys = "600\nn\n" + "".join(k for k, _, _ in presses) + "s" + "abc\n1e40\n300\n" + \
               "".join(k for k, _, _ in later) + "b"
        r = webtest.typed_run([PROGRAM_A, "--virtual-time", "--lamps", "trace:" + typed_trace], keys.encode(), ENV)
        self.assertEqual(r.returncode, 0, r.stderr)
        typed = webtest.trace_writes(typed_trace)
        os.unlink(typed_trace)

        prog = self.start([PROGRAM_A, "--virtual-time", "--web", "8080", "--lamps", "trace:/dev/null",
                           "--lamps", "trace:" + os.path.join("/tmp", "web-%d.trace" % os.getpid())])
        web_trace = os.path.join("/tmp", "web-%d.trace" % os.getpid())
        self.addCleanup(lambda: os.path.exists(web_trace) and os.unlink(web_trace))
        self.assertEqual(prog.url, "http://127.0.0.1:8080/")
        page = self.open(prog.url, 320)
        eventually(lambda: page.asking() == "reply" and page.text("prompt").strip() == START_PROMPT_A,
                   what="the start prompt on the page")
        page.reply("600")
        eventually(lambda: page.text("prompt").strip() == "Intro ? (j/n):", what="the intro prompt")
        page.reply("n")
        self.settle(page, web_trace, "Alles aus")
        self.assertEqual(page.text("interval").split()[0], "600")
        for _, key_hex, label in presses:
            page.press(key_hex)
            self.settle(page, web_trace, label)

        # The speed prompt, with the prompt's own refusals.
        page.press("73")
        eventually(lambda: page.asking() == "reply", what="the speed prompt")
        self.assertFalse(page.visible("commands"), "no menu keys while the prompt asks")
        page.reply("abc")
        eventually(lambda: "Korrigieren Sie die Eingabe" in page.text("refusal"), what="the refusal of 'abc'")
        page.reply("1e40")
        eventually(lambda: "Überlauf" in page.text("refusal"), what="the overflow of 1e40")
        page.reply("300")
        self.settle(page, web_trace, "Alles aus")
        self.assertEqual(page.text("interval").split()[0], "300")
        self.assertEqual(page.text("refusal"), "")
        for _, key_hex, label in later:
            page.press(key_hex)
            self.settle(page, web_trace, label)

        page.press("62")
        eventually(lambda: page.asking() in ("farewell", "ended"), what="the farewell on the page")
        self.assertEqual(prog.wait(), 0, prog.stderr())
        eventually(lambda: page.visible("ended"), what="the end on the page")
        self.assertFalse(page.visible("commands"))
        self.assertEqual(webtest.trace_writes(web_trace), typed)

    def test_nudge_from_the_page_is_the_nudge_key(self):
        trace = os.path.join("/tmp", "nudge-%d.trace" % os.getpid())
        self.addCleanup(lambda: os.path.exists(trace) and os.unlink(trace))
        argv = [PROGRAM_A, "--virtual-time", "--nudge=x,y", "--lamps", "trace:" + trace]
        r = webtest.typed_run(argv, b"600\nn\nqxqyyqb", ENV)
        self.assertEqual(r.returncode, 0, r.stderr)
        typed = webtest.trace_writes(trace)
        os.unlink(trace)

        prog = self.start(argv + ["--web", "8081"])
        page = self.open(prog.url, 1280)
        page.reply("600")
        page.reply("n")
        self.settle(page, trace, "Alles aus")
        kinds = {b["kind"]: b["key"] for b in page.buttons()}
        self.assertEqual((kinds["faster"], kinds["slower"]), ("78", "79"))
        page.press("71")
        self.settle(page, trace, "Lauflicht hoch")
        page.press("78")
        eventually(lambda: page.text("interval").split()[0] == "570", what="the interval 5 % shorter")
        page.press("71")
        page.press("79")
        page.press("79")
        eventually(lambda: page.text("interval").split()[0] == "628.425", what="the interval twice 5 % longer")
        page.press("71")
        self.settle(page, trace, "Lauflicht hoch")
        page.press("62")
        self.assertEqual(prog.wait(), 0, prog.stderr())
        self.assertEqual(webtest.trace_writes(trace), typed)

    def test_taps_from_the_page_set_the_tempo(self):
        prog = self.start([PROGRAM_A, "--tap=k", "--web", "8082", "--lamps", "trace:/dev/null"])
        page = self.open(prog.url, 320)
        page.reply("600")
        page.reply("n")
        eventually(lambda: page.asking() == "keys" and page.text("tempo") == "60,0/min", what="60 steps a minute")
        tap = page.d.find_element(page.by.CSS_SELECTOR, 'button[data-kind="tap"]')
        for _ in range(5):
            tap.click()
            # The beat the user taps: a quarter of a second.
            page.js("return new Promise(r => setTimeout(r, 250))")
        tempo = eventually(lambda: page.text("tempo") != "60,0/min" and page.text("tempo"), what="a new tempo")
        bpm = float(tempo.split("/")[0].replace(",", "."))
        # 240 a minute tapped; the clicks' own delays on a loaded machine
        # move it, but not to the old tempo.
        self.assertTrue(120 <= bpm <= 480, tempo)
        page.press("62")
        self.assertEqual(prog.wait(), 0, prog.stderr())

    def test_layout_on_a_phone_and_a_desktop(self):
        for width, program, has_code in ((320, PROGRAM_A, True), (1280, PROGRAM_C, False)):
            with self.subTest(width=width):
                prog = self.start([program, "--virtual-time", "--web", str(8090 + width % 7), "--lamps",
                                   "trace:/dev/null"])
                page = self.open(prog.url, width)
                self.assertEqual(page.js("return window.innerWidth"), width)
                page.reply("600")
                page.reply("n")
                eventually(lambda: page.asking() == "keys", what="the menu")
                self.assertLessEqual(page.js("return document.documentElement.scrollWidth"), width,
                                     "nothing wider than the window")
                buttons = page.buttons()
                keys = [b["key"] for b in buttons]
                self.assertEqual(keys[:12], ["71", "77", "65", "72", "74", "7a", "75", "69", "6f", "70", "81", "31"])
                self.assertEqual("63" in keys, has_code)
                for b in buttons:
                    self.assertGreaterEqual(b["h"], 44, b)
                    self.assertLessEqual(b["right"], width, b)
                texts = [b["text"] for b in buttons]
                self.assertIn("B = Beenden", texts)
                self.assertIn("S = Abstand neu einstellen" if not has_code else
                              "S = Geschwindigkeit neu einstellen", texts)
                # Lit and dark lamps differ in shape: a filled disc against a ring.
                page.press("61")
                eventually(lambda: page.lamps() == 255, what="all lamps lit")
                lit = page.js("return getComputedStyle(document.querySelector('.lamp .bulb')).backgroundColor")
                page.press("30")
                eventually(lambda: page.lamps() == 0, what="all lamps dark")
                dark = page.js("return getComputedStyle(document.querySelector('.lamp .bulb')).backgroundColor")
                self.assertEqual(dark, "rgba(0, 0, 0, 0)")
                self.assertNotEqual(lit, dark)
                page.press("62")
                self.assertEqual(prog.wait(), 0, prog.stderr())


if __name__ == "__main__":
    webtest.main()
