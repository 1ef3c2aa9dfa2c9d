"""The real server binary with the web admin panel on, in a temporary directory, on free loopback ports; the protocol
test client's bot runner for players. Shared by the panel's API and browser tests."""
import os
import pty
import re
import shutil
import socket
import subprocess
import tempfile
import threading
from xml.sax.saxutils import escape
import time

import requests

SERVER_XML = """<server>
    <servername>{name}</servername>
    <gamemode>Panel test</gamemode>
    <game>gta:iii</game>
    <port>{port}</port>
    <httpport>{http_port}</httpport>
    <httpserver>true</httpserver>
    <webadmin>true</webadmin>
    <bindip>127.0.0.1</bindip>
    <maxplayers>16</maxplayers>
    <database>sqlite:data/server.db</database>
    <resources>
        <resource src="greeter"/>
    </resources>
</server>
"""

GREETER_META = """<meta author="Tests" version="1.0" description="Says hello when it starts">
    <script src="server.lua" type="server" language="lua"/>
</meta>
"""
GREETER_SCRIPT = 'print("greeter is up")\n'


def free_port():
    """A port free for both UDP and TCP on the loopback address."""
    while True:
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as udp:
            udp.bind(("127.0.0.1", 0))
            port = udp.getsockname()[1]
            with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as tcp:
                try:
                    tcp.bind(("127.0.0.1", port))
                except OSError:
                    continue
                return port


def wait_until(condition, timeout=20.0, what="a condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


class PanelServer:
    def __init__(self, binary, test_client=None, name="Panel test"):
        self.binary = binary
        self.test_client = test_client
        self.directory = tempfile.mkdtemp(prefix="webadmin-")
        self.port = free_port()
        self.http_port = free_port()
        self.lines = []
        self.lock = threading.Condition()
        self.process = None
        self.terminal = None
        self.bots = []
        greeter = os.path.join(self.directory, "resources", "greeter")
        os.makedirs(greeter)
        os.makedirs(os.path.join(self.directory, "data"))
        with open(os.path.join(greeter, "meta.xml"), "w") as f:
            f.write(GREETER_META)
        with open(os.path.join(greeter, "server.lua"), "w") as f:
            f.write(GREETER_SCRIPT)
        with open(os.path.join(self.directory, "server.xml"), "w") as f:
            f.write(SERVER_XML.format(name=escape(name), port=self.port, http_port=self.http_port))

    def start(self, terminal=False):
        """Starts the server; with terminal, its standard input and output are a pseudo-terminal (self.terminal, the
        server's end) rather than pipes."""
        self.terminal = None
        if terminal:
            self.master, self.terminal = pty.openpty()
            self.process = subprocess.Popen([self.binary, "-workdir", self.directory], stdin=self.terminal,
                                            stdout=self.terminal, stderr=self.terminal)
            threading.Thread(target=self._read_terminal, daemon=True).start()
        else:
            self.process = subprocess.Popen([self.binary, "-workdir", self.directory], stdin=subprocess.PIPE,
                                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, bufsize=1,
                                            errors="replace")
            threading.Thread(target=self._read, daemon=True).start()
        self.wait_for("Resources loaded")
        return self

    def _add_line(self, line):
        with self.lock:
            self.lines.append(line.rstrip("\r\n"))
            self.lock.notify_all()

    def _read(self):
        for line in self.process.stdout:
            self._add_line(line)

    def _read_terminal(self):
        pending = b""
        while True:
            try:
                data = os.read(self.master, 4096)
            except OSError:
                return
            if not data:
                return
            pending += data
            *lines, pending = pending.split(b"\n")
            for line in lines:
                self._add_line(line.decode(errors="replace"))

    def output(self):
        with self.lock:
            return "\n".join(self.lines)

    def wait_for(self, text, timeout=20.0):
        deadline = time.monotonic() + timeout
        with self.lock:
            while True:
                if any(text in line for line in self.lines):
                    return
                left = deadline - time.monotonic()
                if left <= 0 or self.process.poll() is not None:
                    raise AssertionError("the server never printed %r; it printed:\n%s" % (text, "\n".join(self.lines[-40:])))
                self.lock.wait(left)

    def command(self, line):
        if self.terminal is not None:
            os.write(self.master, (line + "\n").encode())
            return
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def add_account(self, name, role, password):
        path = os.path.join(self.directory, "password-" + name)
        with open(path, "w") as f:
            f.write(password + "\n")
        self.command("adminadd %s %s %s" % (name, role, path))
        self.wait_for("Admin %s " % name)
        os.remove(path)

    def url(self, path=""):
        return "http://127.0.0.1:%d/admin/%s" % (self.http_port, path)

    def login(self, name, password):
        """A requests session logged in as the account, with its CSRF token sent on every request."""
        session = requests.Session()
        reply = session.post(self.url("api/login"), json={"name": name, "password": password}, timeout=10)
        reply.raise_for_status()
        session.headers["X-CSRF-Token"] = reply.json()["csrf"]
        return session

    def start_bot(self, name, duration=60, chat=None):
        """The bot runner with one bot; its output is read on a thread of its own."""
        arguments = [self.test_client, "--server", "127.0.0.1:%d" % self.port, "--name", name, "--duration",
                     str(duration), "--spawn-timeout", "0"]
        if chat:
            arguments += ["--chat", chat, "--chat-interval", "500"]
        bot = Bot(subprocess.Popen(arguments, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                   errors="replace"))
        self.bots.append(bot)
        return bot

    def stop(self):
        for bot in self.bots:
            bot.stop()
        if self.process is not None and self.process.poll() is None:
            try:
                self.command("quit")
                self.process.wait(timeout=20)
            except (OSError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait()
        if self.terminal is not None:
            os.close(self.terminal)
            os.close(self.master)
        shutil.rmtree(self.directory, ignore_errors=True)


class Bot:
    def __init__(self, process):
        self.process = process
        self.text = []
        self.lock = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            with self.lock:
                self.text.append(line)
                self.lock.notify_all()

    def output(self):
        with self.lock:
            return "".join(self.text)

    def wait_for(self, pattern, timeout=20.0):
        return wait_until(lambda: re.search(pattern, self.output()), timeout,
                          "the bot to print %r (it printed %r)" % (pattern, self.output()))

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
