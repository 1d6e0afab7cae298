# SPDX-License-Identifier: MIT
"""The state for OSC remotes, read with liblo's oscdump inside a network
namespace of the test's own: the addresses of --control-feedback get the
lamp byte, each lamp, the pattern, the interval and the tempo when they
change; a client that sends /funkelwerk/subscribe gets them from then on,
all at once first; and no more than about 60 lamp messages a second."""

import os
import re
import shutil
import socket
import struct
import subprocess
import time
import unittest

import webtest
from webtest import eventually

PROGRAM_A = os.environ["FUNKELWERK_A"]


class Dump:
    """oscdump on a UDP port, its lines read back."""

    def __init__(self, port):
        self.path = "/tmp/oscdump-%d-%d" % (os.getpid(), port)
        self.out = open(self.path, "wb")
        self.proc = subprocess.Popen(["oscdump", "-L", str(port)], stdout=self.out, stderr=subprocess.STDOUT)
        eventually(lambda: (":%d " % port) in subprocess.run(["ss", "-uln"], capture_output=True, text=True).stdout,
                   what="oscdump listening on %d" % port)

    def messages(self):
        with open(self.path, "rb") as f:
            lines = f.read().decode("utf-8", "replace").splitlines()
        # "TIMETAG /path types args": the timetag goes.
        return [line.split(" ", 1)[1] for line in lines if " /" in line]

    def close(self):
        self.proc.kill()
        self.proc.wait()
        self.out.close()
        os.unlink(self.path)


def osc(path, types="", *args):
    """One OSC message as bytes (strings and floats only)."""
    def pad(b):
        return b + b"\0" * (4 - len(b) % 4)
    data = pad(path.encode()) + pad(("," + types).encode())
    for t, a in zip(types, args):
        data += pad(a.encode()) if t == "s" else struct.pack(">f", a)
    return data


@unittest.skipIf(not shutil.which("oscdump"), "oscdump (liblo-tools) is missing")
class OscFeedback(unittest.TestCase):
    def setUp(self):
        self.cleanups = []

    def tearDown(self):
        for c in reversed(self.cleanups):
            c()

    def start(self, args):
        p = webtest.Program([PROGRAM_A] + args, wait_for_address=False)
        self.cleanups.append(p.close)
        return p

    def dump(self, port):
        d = Dump(port)
        self.cleanups.append(d.close)
        return d

    def test_the_feedback_address_gets_every_change(self):
        d = self.dump(9001)
        prog = self.start(["--virtual-time", "--control", "osc:9000", "--control-feedback", "127.0.0.1:9001",
                           "--lamps", "trace:/dev/null"])
        prog.type(b"600\nn\n")
        eventually(lambda: '/funkelwerk/pattern s "Alles aus"' in d.messages(), what="the first command")
        prog.type(b"3")
        eventually(lambda: '/funkelwerk/pattern s "3. Lampe"' in d.messages(), what="lamp 3")
        prog.type(b"a")
        eventually(lambda: "/funkelwerk/lamps i 255" in d.messages(), what="all lamps")
        m = d.messages()
        for expected in ("/funkelwerk/interval f 600.000000", "/funkelwerk/tempo f 60.000000",
                         "/funkelwerk/lamps i 4", "/funkelwerk/lamp/3 f 1.000000", '/funkelwerk/pattern s "Alles an"'):
            self.assertIn(expected, m)
        # From 4 to 255: the seven lamps that went on, not lamp 3 again.
        after = m[m.index("/funkelwerk/lamps i 255"):]
        lamps = sorted(x for x in after if x.startswith("/funkelwerk/lamp/"))
        self.assertEqual(lamps, ["/funkelwerk/lamp/%d f 1.000000" % n for n in (1, 2, 4, 5, 6, 7, 8)])
        prog.type(b"b")
        self.assertEqual(prog.wait(), 0, prog.stderr())

    def test_a_subscriber_gets_the_state_and_then_the_changes(self):
        prog = self.start(["--virtual-time", "--control", "osc:9000", "--lamps", "trace:/dev/null"])
        prog.type(b"600\nn\n5")
        # Subscribes from port 9002, reads the whole state there, then
        # leaves the port to oscdump for the changes.
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind(("127.0.0.1", 9002))
        s.settimeout(30)
        eventually(lambda: "5. Lampe" in self.state_of(s), what="the state after the subscription")
        s.close()
        d = self.dump(9002)
        prog.type(b"8")
        eventually(lambda: "/funkelwerk/lamps i 128" in d.messages(), what="the change after the subscription")
        self.assertIn('/funkelwerk/pattern s "8. Lampe"', d.messages())
        self.assertNotIn("/funkelwerk/interval f 600.000000", d.messages(), "only what changed")
        prog.type(b"b")
        self.assertEqual(prog.wait(), 0, prog.stderr())

    def state_of(self, s):
        s.sendto(osc("/funkelwerk/subscribe"), ("127.0.0.1", 9000))
        got = b""
        try:
            while True:
                s.settimeout(1)
                got += s.recv(2048) + b"\n"
        except socket.timeout:
            pass
        return got.decode("latin-1")

    def test_at_most_about_60_lamp_messages_a_second(self):
        d = self.dump(9001)
        prog = self.start(["--control", "osc:9000", "--control-feedback", "127.0.0.1:9001", "--lamps",
                           "trace:/dev/null"])
        # 1 x 1000 counts: a lamp write every 1.7 ms, 600 a second.
        prog.type(b"1\nn\nq")
        eventually(lambda: len(d.messages()) > 20, what="lamp messages")
        first = time.monotonic()
        start = sum(1 for m in d.messages() if m.startswith("/funkelwerk/lamps "))
        eventually(lambda: time.monotonic() - first > 2, what="two seconds")
        counted = sum(1 for m in d.messages() if m.startswith("/funkelwerk/lamps ")) - start
        seconds = time.monotonic() - first
        self.assertLessEqual(counted / seconds, 66, "%d in %.1f s" % (counted, seconds))
        self.assertGreater(counted, 10, "the pattern is shown")
        prog.type(b"b")
        prog.wait()


if __name__ == "__main__":
    webtest.main()
