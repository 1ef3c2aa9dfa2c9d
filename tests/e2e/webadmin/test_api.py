"""The web admin panel's JSON API over real HTTP against the real server binary: logins and lock-out, sessions and
their cookie, CSRF, roles, the audit of every action, account commands and hostile requests."""
import json
import os
import re
import socket
import sqlite3
import sys
import termios
import unittest

import requests
import websocket

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from panel_server import PanelServer, wait_until  # noqa: E402

SERVER = os.environ.get("SERVER_BINARY", "")
TEST_CLIENT = os.environ.get("TEST_CLIENT", "")
ADMIN_PASSWORD = "correct horse battery staple"
MODERATOR_PASSWORD = "moderator-secret-1"

# Every route of the API, with its method.
ROUTES = [
    ("GET", "session"), ("POST", "logout"), ("GET", "status"), ("GET", "events"), ("POST", "console"),
    ("GET", "players"), ("POST", "players/kick"), ("POST", "players/ban"), ("POST", "players/message"),
    ("POST", "chat"), ("GET", "bans"), ("POST", "bans/add"), ("POST", "bans/remove"), ("GET", "resources"),
    ("POST", "resources/action"), ("GET", "activity"), ("GET", "audit"),
]


class PanelTestCase(unittest.TestCase):
    server = None

    @classmethod
    def setUpClass(cls):
        cls.server = PanelServer(SERVER, TEST_CLIENT).start()
        cls.server.add_account("alice", "admin", ADMIN_PASSWORD)
        cls.server.add_account("mod", "moderator", MODERATOR_PASSWORD)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        if cls.server.process.returncode != 0:
            raise AssertionError("the server ended with %d:\n%s" % (cls.server.process.returncode,
                                                                     cls.server.output()[-4000:]))


class SessionTest(PanelTestCase):
    def test_login_sets_a_strict_http_only_cookie_and_a_csrf_token(self):
        reply = requests.post(self.server.url("api/login"), json={"name": "alice", "password": ADMIN_PASSWORD})
        self.assertEqual(reply.status_code, 200)
        cookie = reply.headers["Set-Cookie"]
        token = re.match(r"o3dadmin=([0-9a-f]{64});", cookie)
        self.assertIsNotNone(token, cookie)
        for flag in ("HttpOnly", "SameSite=Strict", "Path=/admin"):
            self.assertIn(flag, cookie)
        body = reply.json()
        self.assertEqual((body["name"], body["role"]), ("alice", "admin"))
        self.assertRegex(body["csrf"], "^[0-9a-f]{64}$")
        self.assertNotEqual(body["csrf"], token.group(1))
        session = requests.Session()
        session.cookies.set("o3dadmin", token.group(1), path="/admin")
        self.assertEqual(session.get(self.server.url("api/session")).json()["name"], "alice")
        # Logging out ends the session on the server, not only in the browser.
        logout = session.post(self.server.url("api/logout"), json={}, headers={"X-CSRF-Token": body["csrf"]})
        self.assertEqual(logout.status_code, 200)
        self.assertIn("Max-Age=0", logout.headers["Set-Cookie"])
        session.cookies.set("o3dadmin", token.group(1), path="/admin")
        self.assertEqual(session.get(self.server.url("api/session")).status_code, 401)

    def test_the_session_cookie_is_found_among_many_others_for_the_host(self):
        token = self.server.login("alice", ADMIN_PASSWORD).cookies.get("o3dadmin")
        others = ["tracker%02d=%s" % (i, "v" * 90) for i in range(60)]
        for position in (0, 30, 60):
            with self.subTest(position=position):
                cookies = others[:position] + ["o3dadmin=" + token] + others[position:]
                header = "; ".join(cookies)
                self.assertGreater(len(header), 5000)
                reply = requests.get(self.server.url("api/session"), headers={"Cookie": header})
                self.assertEqual(reply.status_code, 200, reply.text)
                self.assertEqual(reply.json()["name"], "alice")

    def test_wrong_logins_are_refused_alike(self):
        for name, password in [("alice", "wrong"), ("nobody", ADMIN_PASSWORD), ("alice", ""), ("", "")]:
            with self.subTest(name=name):
                reply = requests.post(self.server.url("api/login"), json={"name": name, "password": password})
                self.assertEqual(reply.status_code, 401)
                self.assertNotIn("Set-Cookie", reply.headers)
                self.assertEqual(reply.json()["error"], "wrong name or password")
        # A success clears the address's count, so these failures lock nothing.
        self.server.login("alice", ADMIN_PASSWORD)

    def test_the_api_without_a_session_answers_401(self):
        for method, path in ROUTES:
            with self.subTest(path=path):
                reply = requests.request(method, self.server.url("api/" + path), json={})
                self.assertEqual(reply.status_code, 401)
        forged = requests.get(self.server.url("api/status"), cookies={"o3dadmin": "0" * 64})
        self.assertEqual(forged.status_code, 401)

    def test_state_changes_need_the_csrf_token(self):
        session = self.server.login("alice", ADMIN_PASSWORD)
        good = session.headers.pop("X-CSRF-Token")
        cases = [({}, 403), ({"X-CSRF-Token": "0" * 64}, 403), ({"X-CSRF-Token": good[:-1]}, 403)]
        for headers, status in cases:
            with self.subTest(headers=headers):
                reply = session.post(self.server.url("api/chat"), json={"text": "hello"}, headers=headers)
                self.assertEqual(reply.status_code, status)
        # A form post from elsewhere cannot choose the JSON type.
        form = session.post(self.server.url("api/chat"), data={"text": "x"}, headers={"X-CSRF-Token": good})
        self.assertEqual(form.status_code, 415)
        self.assertEqual(session.post(self.server.url("api/chat"), json={"text": "hello"},
                                      headers={"X-CSRF-Token": good}).status_code, 200)
        self.assertNotIn("(admin) alice: x", self.server.output())

    def test_a_moderator_has_players_and_bans_but_no_console_resources_or_log(self):
        session = self.server.login("mod", MODERATOR_PASSWORD)
        for method, path, status in [("POST", "console", 403), ("GET", "resources", 403),
                                     ("POST", "resources/action", 403), ("GET", "players", 200),
                                     ("GET", "bans", 200), ("GET", "status", 200)]:
            with self.subTest(path=path):
                reply = session.request(method, self.server.url("api/" + path), json={"command": "players"})
                self.assertEqual(reply.status_code, status)
        events = session.get(self.server.url("api/events")).json()
        self.assertNotIn("log", events)
        self.assertIn("activity", events)

    def test_events_bring_only_what_is_new(self):
        session = self.server.login("alice", ADMIN_PASSWORD)
        everything = session.get(self.server.url("api/events"), params={"log": 0, "activity": 0}).json()
        last = everything["log"][-1]["seq"]
        session.post(self.server.url("api/chat"), json={"text": "a fresh line"})
        newer = session.get(self.server.url("api/events"), params={"log": last, "activity": 0}).json()
        self.assertTrue(newer["log"])
        self.assertTrue(all(line["seq"] > last for line in newer["log"]), newer["log"])
        self.assertIn("(admin) alice: a fresh line", [line["text"] for line in newer["log"]])

    def test_hostile_requests_are_refused(self):
        session = self.server.login("alice", ADMIN_PASSWORD)
        too_big = session.post(self.server.url("api/chat"), data="{" + " " * 20000 + "}",
                               headers={"Content-Type": "application/json"})
        self.assertEqual(too_big.status_code, 413)
        for body in ['{"text": {"nested": 1}}', '{"text": "a", "text": "b"}', '{"text": "a"} trailing', "[1]",
                     '{"text": "\\ud800"}', "{"]:
            with self.subTest(body=body):
                reply = session.post(self.server.url("api/chat"), data=body,
                                     headers={"Content-Type": "application/json"})
                self.assertEqual(reply.status_code, 400)
        # Headers beyond what the file server keeps end the request; the server goes on.
        with socket.create_connection(("127.0.0.1", self.server.http_port), timeout=10) as raw:
            raw.sendall(b"GET /admin/api/status HTTP/1.1\r\nHost: x\r\nCookie: " + b"a" * 65536 + b"\r\n\r\n")
            answer = b""
            try:
                while True:
                    part = raw.recv(4096)
                    if not part:
                        break
                    answer += part
            except (ConnectionResetError, socket.timeout):
                pass
            self.assertFalse(answer.startswith(b"HTTP/1.1 200"), answer[:100])
        self.assertEqual(session.get(self.server.url("api/status")).status_code, 200)

    def test_every_action_is_audited_with_who_and_where(self):
        bot = self.server.start_bot("Audited")
        bot.wait_for("Window started with 1 of 1 bots joined")
        session = self.server.login("alice", ADMIN_PASSWORD)
        player = wait_until(lambda: next((p for p in session.get(self.server.url("api/players")).json()["players"]
                                          if p["name"] == "Audited"), None), what="the bot in the player list")
        actions = [
            ("console", {"command": "players"}, "console", "players"),
            ("chat", {"text": "server restarts soon"}, "chat", "server restarts soon"),
            ("players/message", {"id": player["id"], "text": "hi there"}, "message", "to Audited: hi there"),
            ("bans/add", {"address": "192.0.2.7", "minutes": 10, "reason": "spam"}, "ban", "192.0.2.7"),
            ("bans/remove", {"address": "192.0.2.7"}, "unban", "192.0.2.7"),
            ("resources/action", {"action": "restart", "name": "greeter"}, "restart", "greeter"),
            ("players/kick", {"id": player["id"], "reason": "afk"}, "kick", "Audited (%d): afk" % player["id"]),
        ]
        for path, body, action, detail in actions:
            with self.subTest(path=path):
                reply = session.post(self.server.url("api/" + path), json=body)
                self.assertEqual(reply.status_code, 200, reply.text)
        bot.wait_for(r"Audited: joined, disconnected later, reason 13")
        audit = session.get(self.server.url("api/audit")).json()["audit"]
        for _, _, action, detail in actions:
            with self.subTest(action=action):
                self.assertTrue(any(row["action"] == action and row["detail"] == detail and row["actor"] == "alice"
                                    and row["address"] == "127.0.0.1" for row in audit), audit)
        # The table itself holds them, with nothing secret in it.
        with sqlite3.connect(os.path.join(self.server.directory, "data", "server.db")) as db:
            rows = db.execute("SELECT actor, address, action, detail FROM admin_audit").fetchall()
            self.assertIn(("alice", "127.0.0.1", "kick", "Audited (%d): afk" % player["id"]), rows)
            stored = db.execute("SELECT password FROM admin_accounts WHERE name = 'alice'").fetchone()[0]
        self.assertTrue(stored.startswith("b$2a$10$"), stored)
        csrf = session.headers["X-CSRF-Token"]
        token = session.cookies.get("o3dadmin")
        with open(os.path.join(self.server.directory, "data", "server.db"), "rb") as f:
            database = f.read()
        for secret in (ADMIN_PASSWORD, csrf, token):
            self.assertNotIn(secret.encode(), database)
            self.assertNotIn(secret, self.server.output())
        # What a command printed comes back to whoever ran it.
        output = session.post(self.server.url("api/console"), json={"command": "admins"}).json()["output"]
        self.assertIn("alice | admin", " ".join(line["text"] for line in output))
        activity = session.get(self.server.url("api/activity"), params={"q": "Audited"}).json()["activity"]
        kinds = {entry["kind"] for entry in activity}
        self.assertTrue({"join", "quit", "admin"} <= kinds, kinds)


class AccountCommandTest(PanelTestCase):
    def test_adminadd_reads_the_password_from_the_console_and_admindel_ends_sessions(self):
        self.server.command("adminadd bob moderator")
        self.server.wait_for("Type the password for bob")
        self.server.command("typed-on-the-console")
        self.server.wait_for("Admin bob added (moderator)")
        session = self.server.login("bob", "typed-on-the-console")
        self.assertEqual(session.get(self.server.url("api/session")).json()["role"], "moderator")
        self.assertNotIn("typed-on-the-console", self.server.output())
        self.server.command("admins")
        self.server.wait_for("bob | moderator")
        self.server.command("admindel bob")
        self.server.wait_for("Admin bob removed")
        self.assertEqual(session.get(self.server.url("api/session")).status_code, 401)
        for line, message in [("adminadd", "Usage: adminadd"), ("adminadd x owner", "Usage: adminadd"),
                              ("adminadd bad/name admin", "An admin name is"), ("admindel ghost", "No admin ghost")]:
            with self.subTest(line=line):
                self.server.command(line)
                self.server.wait_for(message)


class LiveSocketTest(PanelTestCase):
    def open_live(self, session=None, origin=None, query=""):
        """The live socket, as the panel's page opens it unless told otherwise."""
        cookie = "o3dadmin=" + session.cookies.get("o3dadmin") if session is not None else None
        return websocket.create_connection(
            "ws://127.0.0.1:%d/admin/api/live%s" % (self.server.http_port, query), timeout=10, cookie=cookie,
            origin=origin or "http://127.0.0.1:%d" % self.server.http_port)

    def receive_until(self, socket_, condition):
        """The messages received up to and including the first that meets the condition."""
        messages = []
        while True:
            text = socket_.recv()
            self.assertTrue(text, "the socket closed after %r" % messages[-3:])
            messages.append(json.loads(text))
            if condition(messages[-1]):
                return messages

    def assert_closed(self, socket_):
        try:
            while socket_.recv():
                pass
        except websocket.WebSocketConnectionClosedException:
            pass

    def test_only_a_session_from_the_panels_own_page_may_open_it(self):
        session = self.server.login("alice", ADMIN_PASSWORD)
        for name, cookie_session, origin, status in [
                ("no cookie", None, None, 401), ("another site", session, "http://evil.example", 403),
                ("the host with another port", session, "http://127.0.0.1:1", 403)]:
            with self.subTest(name):
                with self.assertRaises(websocket.WebSocketBadStatusException) as refused:
                    self.open_live(cookie_session, origin)
                self.assertEqual(refused.exception.status_code, status)
        forged = requests.Session()
        forged.cookies.set("o3dadmin", "0" * 64)
        self.assert_closed(self.open_live(forged))
        # The refusals did not stop the server from taking the page's own.
        self.open_live(session).close()

    def test_an_admin_gets_console_output_pushed_and_resumes_after_the_last_id(self):
        session = self.server.login("alice", ADMIN_PASSWORD)
        live = self.open_live(session)
        self.server.command("admins")
        messages = self.receive_until(live, lambda m: m["type"] == "log" and m["text"] == "alice | admin")
        self.assertEqual(messages[-1]["level"], "info")
        ids = [m["id"] for m in messages if m["type"] == "log"]
        self.assertEqual(ids, sorted(set(ids)))
        live.close()
        self.server.command("admins")
        resumed = self.open_live(session, query="?log=%d&activity=999999999" % ids[-1])
        again = self.receive_until(resumed, lambda m: m["type"] == "log" and m["text"] == "alice | admin")
        self.assertGreater(again[0]["id"], ids[-1])
        # What the browser sends is not acted on; a long message ends the socket.
        resumed.send("{\"type\": \"hello\"}")
        self.server.command("admins")
        self.receive_until(resumed, lambda m: m["type"] == "log" and m["text"] == "alice | admin")
        resumed.send("x" * 5000)
        self.assert_closed(resumed)

    def test_a_moderator_gets_activity_but_no_log_lines(self):
        live = self.open_live(self.server.login("mod", MODERATOR_PASSWORD))
        admin = self.server.login("alice", ADMIN_PASSWORD)
        admin.post(self.server.url("api/chat"), json={"text": "for the moderators"}).raise_for_status()
        messages = self.receive_until(live, lambda m: "for the moderators" in m.get("text", ""))
        self.assertEqual(messages[-1]["type"], "activity")
        self.assertEqual({m["type"] for m in messages}, {"activity"})
        live.close()

    def test_the_socket_closes_when_its_session_ends(self):
        self.server.add_account("carl", "admin", "carl-password-1")
        endings = [("logout", lambda s: s.post(self.server.url("api/logout"), json={})),
                   ("account removed", lambda s: self.server.command("admindel carl"))]
        for name, end in endings:
            with self.subTest(name):
                session = self.server.login("carl", "carl-password-1")
                live = self.open_live(session)
                self.receive_until(live, lambda m: True)
                end(session)
                self.assert_closed(live)


class TerminalPromptTest(unittest.TestCase):
    def test_the_password_typed_on_a_terminal_is_not_echoed_and_the_echo_comes_back(self):
        server = PanelServer(SERVER).start(terminal=True)
        try:
            def echo():
                return bool(termios.tcgetattr(server.terminal)[3] & termios.ECHO)
            self.assertTrue(echo())
            server.command("adminadd carol admin")
            server.wait_for("Type the password for carol")
            wait_until(lambda: not echo(), what="the echo to be switched off")
            server.command("typed-on-a-terminal")
            server.wait_for("Admin carol added (admin)")
            self.assertTrue(echo())
            self.assertNotIn("typed-on-a-terminal", server.output())
            server.login("carol", "typed-on-a-terminal")
            # Lines that are no password are echoed as before.
            server.command("admins")
            server.wait_for("carol | admin")
            self.assertIn("admins", server.output().splitlines())
        finally:
            server.stop()


class LockOutTest(PanelTestCase):
    def test_repeated_failures_lock_the_address_even_for_the_right_password(self):
        for _ in range(5):
            reply = requests.post(self.server.url("api/login"), json={"name": "alice", "password": "guess"})
            self.assertEqual(reply.status_code, 401)
        locked = requests.post(self.server.url("api/login"), json={"name": "alice", "password": ADMIN_PASSWORD})
        self.assertEqual(locked.status_code, 429)
        self.assertNotIn("Set-Cookie", locked.headers)
        self.server.wait_for("Web admin logins from 127.0.0.1 are locked")


if __name__ == "__main__":
    unittest.main(verbosity=2)
