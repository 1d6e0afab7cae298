# SPDX-License-Identifier: MIT
"""What the web page's tests share: the real program with --web on a pipe,
its lamp trace, waits with generous limits, and headless Chromium through
its WebDriver."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

WAIT_LIMIT = 60.0  # seconds; a loaded machine is slow, a broken program never gets there

SKIP = 77


def eventually(check, limit=WAIT_LIMIT, what="the condition"):
    """Waits until check() gives a true value and returns it."""
    end = time.monotonic() + limit
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("waited %.0f s for %s" % (limit, what))
        time.sleep(0.02)


def trace_writes(path):
    """The (counts, byte) of every lamp write of a trace file."""
    writes = []
    with open(path) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            counts, _ns, byte = line.split()
            writes.append((counts, int(byte)))
    return writes


class Program:
    """A program started with its standard input on a pipe kept open."""

    def __init__(self, argv, env=None, wait_for_address=True):
        self.dir = tempfile.mkdtemp(prefix="funkelwerk-web-")
        self.out_path = os.path.join(self.dir, "out")
        self.err_path = os.path.join(self.dir, "err")
        self.out = open(self.out_path, "wb")
        self.err = open(self.err_path, "wb")
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=self.out, stderr=self.err,
                                     env=env, start_new_session=True)
        self.url = None
        if wait_for_address:
            m = eventually(lambda: self.exited() is None and re.search(r"Seite: (http://\S+)", self.stderr()),
                           what="the address on standard error")
            self.url = m.group(1)

    def stderr(self):
        with open(self.err_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def stdout(self):
        with open(self.out_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def exited(self):
        return self.proc.poll()

    def type(self, data):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def wait(self, limit=WAIT_LIMIT):
        return self.proc.wait(limit)

    def close(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, 9)
            self.proc.wait()
        for f in (self.out, self.err):
            f.close()
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        shutil.rmtree(self.dir, ignore_errors=True)


def typed_run(argv, keys, env=None):
    """Runs the program to its end with the keys on standard input."""
    r = subprocess.run(argv, input=keys, capture_output=True, timeout=WAIT_LIMIT, env=env)
    return r


def chromium_paths():
    """Chromium and its driver: on PATH, or set by FUNKELWERK_CHROMIUM and
    FUNKELWERK_CHROMEDRIVER."""
    browser = os.environ.get("FUNKELWERK_CHROMIUM") or shutil.which("chromium") or shutil.which("chromium-browser")
    driver = os.environ.get("FUNKELWERK_CHROMEDRIVER") or shutil.which("chromedriver")
    return browser, driver


def browser(width, height=900):
    """Headless Chromium of the given window size through its WebDriver."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    path, driver = chromium_paths()
    options = webdriver.ChromeOptions()
    options.binary_location = path
    profile = tempfile.mkdtemp(prefix="funkelwerk-chromium-")
    for flag in ("--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + profile, "--window-size=%d,%d" % (width, height)):
        options.add_argument(flag)
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        # Chromium will not start as root with its sandbox.
        options.add_argument("--no-sandbox")
    d = webdriver.Chrome(service=Service(executable_path=driver), options=options)
    d.funkelwerk_profile = profile
    if width < 600:
        # A phone: headless windows are at least 500 pixels wide, so the
        # phone's screen is emulated.
        d.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                          {"width": width, "height": height, "deviceScaleFactor": 2, "mobile": True})
        d.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": True})
    return d


def close_browser(d):
    d.quit()
    shutil.rmtree(d.funkelwerk_profile, ignore_errors=True)


def main():
    """unittest's main, with exit 77 when every test was skipped."""
    prog = unittest.main(exit=False, verbosity=2)
    r = prog.result
    if r.testsRun and len(r.skipped) == r.testsRun:
        sys.exit(SKIP)
    sys.exit(0 if r.wasSuccessful() else 1)
