#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Figures of the page of --web, in a network namespace of its own:

1. the latency from a lamp write to the lamps' change on the page in
   headless Chromium: the program writes a lamp byte every 50 ms; the page
   notes when its lamp elements changed (a MutationObserver) and when that
   change was next painted (requestAnimationFrame); each against the
   monotonic time of the write, which the event carries (the wall clock of
   the page mapped to the monotonic clock of the machine);
2. the step timing with 50 pages open, one of them stalled (it never
   reads), against no page at all, in one run; and the program's memory,
   and whether the server let go of the stalled page (its send buffer is
   made small, 16 KiB, in this namespace, so that it fills within the run).

Run:  tests/remote/in_private_network.sh /usr/bin/python3 bench/web_bench.py \\
          build/variant_a/funkelwerk_a [--seconds N]
"""

import argparse
import os
import selectors
import socket
import statistics
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "remote"))
import webtest  # noqa: E402
from webtest import eventually  # noqa: E402


def percentile(values, p):
    v = sorted(values)
    return v[min(len(v) - 1, int(round(p / 100.0 * (len(v) - 1))))]


def clock_offset_ns():
    """CLOCK_REALTIME minus CLOCK_MONOTONIC, from the closest of a few reads."""
    best = None
    for _ in range(20):
        a = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
        r = time.clock_gettime_ns(time.CLOCK_REALTIME)
        b = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
        if best is None or b - a < best[0]:
            best = (b - a, r - (a + b) // 2)
    return best[1]


OBSERVE = """
window.seen = [];
const lamps = document.getElementById('lamps');
new MutationObserver(() => {
  const changed = performance.timeOrigin + performance.now();
  const written = Number(lamps.dataset.writtenNs);
  requestAnimationFrame(() => {
    window.seen.push([written, changed, performance.timeOrigin + performance.now()]);
  });
}).observe(lamps, {attributes: true, subtree: true, attributeFilter: ['data-lit', 'data-written-ns']});
"""


def latency(program, seconds, port):
    prog = webtest.Program([program, "--web", str(port), "--lamps", "trace:/dev/null"])
    driver = webtest.browser(1280)
    try:
        driver.get(prog.url)
        eventually(lambda: driver.execute_script("return document.body.dataset.version !== undefined"))
        driver.execute_script(OBSERVE)
        offset_ms = clock_offset_ns() / 1e6
        # 30 x 1000 counts at 600000 a second: a lamp write every 50 ms.
        prog.type(b"30\nn\nq")
        time.sleep(seconds)
        seen = driver.execute_script("return window.seen")
        prog.type(b"b")
        prog.wait()
    finally:
        webtest.close_browser(driver)
        prog.close()
    changed, painted = [], []
    for written_ns, change_ms, paint_ms in seen:
        if written_ns <= 0:
            continue
        written_ms = written_ns / 1e6 + offset_ms
        changed.append(change_ms - written_ms)
        painted.append(paint_ms - written_ms)
    return changed, painted


def step_errors(trace, cps=600000.0):
    """|actual - ideal| of each step, in microseconds."""
    writes = []
    with open(trace) as f:
        for line in f:
            if line.startswith("#"):
                continue
            counts, ns, _ = line.split()
            writes.append((float(counts), int(ns)))
    errors = []
    for (c0, n0), (c1, n1) in zip(writes, writes[1:]):
        if c1 > c0:
            errors.append(abs((n1 - n0) - (c1 - c0) / cps * 1e9) / 1000.0)
    return errors


def memory_kib(pid):
    status = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            k, _, v = line.partition(":")
            status[k] = v.strip()
    return int(status["VmRSS"].split()[0]), int(status["VmHWM"].split()[0])


class Pages(threading.Thread):
    """Pages' event streams, all read by one thread as fast as they come
    (so the bench's own reading costs little), and one stalled page that
    never reads."""

    def __init__(self, port, count):
        super().__init__(daemon=True)
        self.selector = selectors.DefaultSelector()
        self.bytes = {}
        self.stalled = socket.socket()
        self.stalled.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 2048)
        self.stalled.connect(("127.0.0.1", port))
        self.stalled.sendall(b"GET /events HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % port)
        self.socks = []
        for _ in range(count - 1):
            s = socket.create_connection(("127.0.0.1", port))
            s.sendall(b"GET /events HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % port)
            s.setblocking(False)
            self.selector.register(s, selectors.EVENT_READ)
            self.bytes[s] = 0
            self.socks.append(s)
        self.stop = False

    def run(self):
        while not self.stop and self.bytes:
            for key, _ in self.selector.select(0.2):
                try:
                    data = key.fileobj.recv(65536)
                except OSError:
                    data = b""
                if not data:
                    self.selector.unregister(key.fileobj)
                    continue
                self.bytes[key.fileobj] += len(data)

    def close(self):
        self.stop = True
        for s in self.socks + [self.stalled]:
            s.close()


def steps(program, seconds, port, clients):
    trace = os.path.join("/tmp", "web-bench-%d-%d.trace" % (os.getpid(), clients))
    prog = webtest.Program([program, "--web", str(port), "--lamps", "trace:" + trace])
    pages = None
    try:
        if clients:
            pages = Pages(port, clients)
            pages.start()
        before = memory_kib(prog.proc.pid)
        # 3 x 1000 counts: a step every 5 ms.
        prog.type(b"3\nn\nq")
        time.sleep(seconds)
        after = memory_kib(prog.proc.pid)
        # All lamps off and a wait for a key: no more steps.
        prog.type(b"0")
        stalled_dropped = None
        if pages:
            # Read what the stalled page was sent; has the server let it go?
            s = pages.stalled
            s.setblocking(False)
            stalled_dropped = False
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                try:
                    d = s.recv(65536)
                except BlockingIOError:
                    time.sleep(0.05)
                    continue
                if not d:
                    stalled_dropped = True
                    break
        prog.type(b"b")
        prog.wait()
        errors = step_errors(trace)
        read = sorted(pages.bytes.values()) if pages else []
        return errors, before, after, stalled_dropped, read
    finally:
        if pages:
            pages.close()
        prog.close()
        if os.path.exists(trace):
            os.unlink(trace)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("program")
    ap.add_argument("--seconds", type=float, default=20)
    ap.add_argument("--no-browser", action="store_true")
    a = ap.parse_args()

    print("page of --web, %s" % a.program)
    if not a.no_browser:
        changed, painted = latency(a.program, a.seconds, 8100)
        print("lamp write -> page (headless Chromium, loopback), %d lamp changes in %.0f s:" %
              (len(changed), a.seconds))
        for name, v in (("lamps changed", changed), ("lamps painted", painted)):
            print("  %-14s p50 %6.2f ms  p99 %6.2f ms  max %6.2f ms" %
                  (name, percentile(v, 50), percentile(v, 99), max(v)))
    # Small send buffers in this namespace of the bench's own, so that the
    # stalled page's buffer is full within the run, as on a slow radio link.
    with open("/proc/sys/net/ipv4/tcp_wmem", "w") as f:
        f.write("4096 16384 16384")
    base, b0, b1, _, _ = steps(a.program, a.seconds, 8101, 0)
    busy, m0, m1, dropped, read = steps(a.program, a.seconds, 8102, 50)
    print("steps of 5 ms for %.0f s, |step error| in us:" % a.seconds)
    for name, e in (("no page", base), ("50 pages, 1 stalled", busy)):
        print("  %-20s %5d steps  mean %7.1f  p99 %7.1f  max %8.1f" %
              (name, len(e), statistics.mean(e), percentile(e, 99), max(e)))
    print("  ratio 50 pages / none:  mean %.2f  p99 %.2f" %
          (statistics.mean(busy) / statistics.mean(base), percentile(busy, 99) / percentile(base, 99)))
    print("memory (VmRSS before -> after, VmHWM), KiB:")
    print("  no page              %6d -> %6d  peak %6d" % (b0[0], b1[0], b1[1]))
    print("  50 pages, 1 stalled  %6d -> %6d  peak %6d" % (m0[0], m1[0], m1[1]))
    print("  the 49 reading pages got %d to %d bytes each; the stalled page was %s" %
          (min(read), max(read), "dropped by the server" if dropped else "still open"))


if __name__ == "__main__":
    main()
