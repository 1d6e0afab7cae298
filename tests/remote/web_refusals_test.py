# SPDX-License-Identifier: MIT
"""The page of --web against hostile requests, made with curl, raw sockets
and a WebSocket client inside a network namespace of the test's own: no
secret, a wrong secret, a foreign origin, a name that is not this machine's,
requests too large, too many connections, too many presses; each is refused
as the manual page says and the program goes on unharmed.  And the refusals
at start: a port in use, a privileged port."""

import os
import re
import socket
import subprocess
import unittest

import webtest
from webtest import eventually

PROGRAM_A = os.environ["FUNKELWERK_A"]
ADDRESS = "10.77.0.1"  # the machine's address in the test's own network


def curl(url, *args, data=None):
    """(status, headers, body) of one request."""
    argv = ["curl", "-s", "-S", "-o", "-", "-D", "/dev/stderr", "--max-time", "20", url] + list(args)
    if data is not None:
        argv += ["--data-binary", data]
    r = subprocess.run(argv, capture_output=True, timeout=30)
    head = r.stderr.decode("latin-1")
    m = re.search(r"^HTTP/1\.[01] (\d+)", head, re.M)
    return (int(m.group(1)) if m else 0), head, r.stdout


def open_stream(host, port, path="/events", extra=""):
    """A raw connection that asked for the event stream; its first bytes."""
    s = socket.create_connection((host, port), timeout=20)
    s.sendall(("GET %s HTTP/1.1\r\nHost: %s:%d\r\n%s\r\n" % (path, host, port, extra)).encode())
    return s, s.recv(4096)


@unittest.skipIf(not webtest.shutil.which("curl"), "curl is missing")
class Refusals(unittest.TestCase):
    def setUp(self):
        self.programs = []

    def tearDown(self):
        for p in self.programs:
            p.close()

    def start(self, args):
        p = webtest.Program([PROGRAM_A, "--virtual-time"] + args)
        self.programs.append(p)
        p.type(b"600\nn\n")
        return p

    def state(self, base, cookie=()):
        """The first event of the stream: the state now."""
        status, _, body = curl(base + "events", "--max-time", "2", *cookie)
        m = re.search(rb"data: (\{.*\})", body)
        return m.group(1).decode() if m else ""

    def test_another_address_needs_the_secret_printed_once(self):
        prog = self.start(["--web", "%s:8080" % ADDRESS])
        self.assertEqual(prog.stderr().count("token="), 1, prog.stderr())
        m = re.fullmatch(r"http://10\.77\.0\.1:8080/\?token=([0-9a-f]{32})", prog.url)
        self.assertTrue(m, prog.url)
        token = m.group(1)
        base = "http://%s:8080/" % ADDRESS
        wrong = ("0" if token[0] != "0" else "1") + token[1:]
        for what, url, args in [
            ("no secret", base, []),
            ("no secret, the events", base + "events", []),
            ("no secret, a press", base + "key", ["-H", "Origin: http://%s:8080" % ADDRESS]),
            ("a wrong secret", base + "?token=" + wrong, []),
            ("a short secret", base + "?token=" + token[:8], []),
            ("a wrong cookie", base, ["-H", "Cookie: funkelwerk=" + wrong]),
            ("the secret elsewhere than the page", base + "events?token=" + token, []),
        ]:
            with self.subTest(what):
                status, _, body = curl(url, *args, data="71" if url.endswith("key") else None)
                self.assertEqual((status, body), (403, b""))

        status, head, _ = curl(base + "?token=" + token)
        self.assertEqual(status, 303)
        self.assertRegex(head, r"(?im)^Location: /\r$")
        cookie = re.search(r"(?im)^Set-Cookie: (funkelwerk=[0-9a-f]{32}); (.*)\r$", head)
        self.assertTrue(cookie, head)
        self.assertIn("HttpOnly", cookie.group(2))
        self.assertIn("SameSite=Lax", cookie.group(2))
        jar = ["-H", "Cookie: " + cookie.group(1)]
        status, _, page = curl(base, *jar)
        self.assertEqual(status, 200)
        self.assertIn(b"<title>Funkelwerk A</title>", page)
        self.assertIn('"asking":"keys"', self.state(base, jar))

        origin = ["-H", "Origin: http://%s:8080" % ADDRESS]
        for what, headers in [("no origin", []), ("a foreign origin", ["-H", "Origin: http://evil.example"]),
                              ("the origin of another port", ["-H", "Origin: http://%s:8081" % ADDRESS])]:
            with self.subTest(what):
                status, _, body = curl(base + "key", *(jar + headers), data="61")
                self.assertEqual((status, body), (403, b""))
        self.assertIn('"lamps":0', self.state(base, jar), "no refused press reached the program")
        self.assertEqual(curl(base + "key", *(jar + origin), data="61")[0], 204)
        eventually(lambda: '"lamps":255' in self.state(base, jar), what="the press of 'a'")
        self.assertEqual(curl(base + "key", *(jar + origin), data="62")[0], 204)
        self.assertEqual(prog.wait(), 0, prog.stderr())

    def test_the_secret_from_a_file(self):
        path = os.path.join(self.programs and self.programs[0].dir or "/tmp", "secret-%d" % os.getpid())
        with open(path, "w") as f:
            f.write("kept-secret_of.the-show\n")
        self.addCleanup(os.unlink, path)
        prog = self.start(["--web", "%s:8080" % ADDRESS, "--web-token-file", path])
        self.assertEqual(prog.url, "http://%s:8080/?token=kept-secret_of.the-show" % ADDRESS)
        self.assertEqual(curl(prog.url)[0], 303)
        self.assertEqual(curl("http://%s:8080/" % ADDRESS)[0], 403)

    def test_loopback_takes_only_the_names_of_loopback(self):
        prog = self.start(["--web", "8080"])
        for host, expected in [("127.0.0.1:8080", 200), ("localhost:8080", 200),
                               ("attacker.example:8080", 403), ("127.0.0.1:9999", 403)]:
            with self.subTest(host):
                status, _, body = curl("http://127.0.0.1:8080/", "-H", "Host: " + host)
                self.assertEqual(status, expected)
                if expected == 403:
                    self.assertEqual(body, b"")
        # Not served from 10.77.0.1, though it is this machine's.
        status, _, _ = curl("http://%s:8080/" % ADDRESS, "--max-time", "3")
        self.assertEqual(status, 0)

    def test_requests_too_large_or_too_many(self):
        prog = self.start(["--web", "8080"])
        base = "http://127.0.0.1:8080/"
        origin = ["-H", "Origin: http://127.0.0.1:8080"]
        many = []
        for i in range(41):
            many += ["-H", "X-Filler-%d: x" % i]
        for what, args, data, expected in [
            ("a body over 1 KiB", origin, "7" * 1025, 413),
            ("a reply over 1 KiB", origin, "1" * 1025, 413),
            ("41 header lines beside curl's own", many, None, 431),
            ("a head over 8 KiB", ["-H", "X-Big: " + "a" * 9000], None, 400),
            ("a key that is no key text", origin, "7172", 400),
            ("a reply with a line end", origin, "1\n2", 400),
            ("another method", ["-X", "PUT"], None, 405),
            ("a file of the disk", [], None, 404),
        ]:
            with self.subTest(what):
                url = base + ("key" if data and what.startswith(("a body", "a key")) else
                              "reply" if data else "etc/passwd" if "disk" in what else "")
                status, _, _ = curl(url, *args, data=data)
                self.assertEqual(status, expected)
        # A reply is refused while the program asks for keys.
        self.assertEqual(curl(base + "reply", *origin, data="5")[0], 409)

        # 64 connections at once; the next one is told to come back.
        streams = []
        try:
            for _ in range(64):
                s, first = open_stream("127.0.0.1", 8080)
                self.assertIn(b"200 OK", first)
                streams.append(s)
            status, _, _ = curl(base)
            self.assertEqual(status, 503)
        finally:
            for s in streams:
                s.close()
        eventually(lambda: curl(base)[0] == 200, what="the page again once the connections closed")

        # A burst of presses: past 20 a second they are refused.
        codes = [curl(base + "key", *origin, data="30")[0] for _ in range(40)]
        self.assertIn(429, codes)
        self.assertEqual(set(codes), {204, 429})
        self.assertGreaterEqual(codes.count(204), 20)

        # And the program goes on.
        eventually(lambda: curl(base + "key", *origin, data="61")[0] == 204, what="a press taken again")
        eventually(lambda: '"lamps":255' in self.state(base), what="the press of 'a'")
        eventually(lambda: curl(base + "key", *origin, data="62")[0] == 204, what="the press of 'b'")
        self.assertEqual(prog.wait(), 0, prog.stderr())

    def test_every_websocket_upgrade_is_refused(self):
        try:
            import websocket
        except ImportError:
            self.skipTest("python3-websocket is missing")
        prog = self.start(["--web", "8080"])
        # The page's events are server-sent; no upgrade is taken, from a
        # foreign page least of all.
        for origin in ("http://evil.example", "http://127.0.0.1:8080"):
            for path in ("/events", "/"):
                with self.subTest(origin=origin, path=path):
                    with self.assertRaises(websocket.WebSocketBadStatusException) as refused:
                        websocket.create_connection("ws://127.0.0.1:8080" + path, origin=origin, timeout=10)
                    self.assertEqual(refused.exception.status_code, 403)
        self.assertEqual(curl("http://127.0.0.1:8080/key", "-H", "Origin: http://127.0.0.1:8080", data="62")[0], 204)
        self.assertEqual(prog.wait(), 0, prog.stderr())

    def test_a_port_in_use_or_privileged_is_refused_at_start(self):
        holder = socket.socket()
        holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        holder.bind(("127.0.0.1", 8080))
        holder.listen()
        self.addCleanup(holder.close)
        for port, told in (("8080", "127.0.0.1:8080 l\u00e4sst sich nicht belegen"), ("80", "Port 80 ist privilegiert"),
                           ("0.0.0.0:1023", "Port 1023 ist privilegiert")):
            with self.subTest(port):
                r = subprocess.run([PROGRAM_A, "--web", port], input=b"600\nn\nb", capture_output=True, timeout=30)
                self.assertEqual(r.returncode, 2)
                self.assertIn(told, r.stderr.decode())
                self.assertEqual(r.stdout, b"", "refused before the program starts")


if __name__ == "__main__":
    webtest.main()
