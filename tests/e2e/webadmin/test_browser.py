"""The web admin panel in headless Chromium against the real server binary, with protocol test-client bots playing:
log in, watch the dashboard, kick and ban a bot, run a console command, restart a resource and read the activity.
Each page is saved as a screenshot in SCREENSHOT_DIR. Player names and chat are hostile: a name that is markup must
show as text and run nothing."""
import os
import shutil
import sys
import tempfile
import unittest

from selenium import webdriver
from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support import expected_conditions as EC
from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from panel_server import PanelServer  # noqa: E402

SERVER = os.environ.get("SERVER_BINARY", "")
TEST_CLIENT = os.environ.get("TEST_CLIENT", "")
SCREENSHOTS = os.environ.get("SCREENSHOT_DIR", os.path.join(tempfile.gettempdir(), "webadmin-screenshots"))
PASSWORD = "browser-test-password"
# Would raise an alert (which fails every later step) if the panel ever let a name become markup.
HOSTILE_NAME = "<img src=x onerror=alert(1)>"
HOSTILE_CHAT = "<script>alert(2)</script><b>bold</b>"


def start_chromium(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--disable-dev-shm-usage", "--window-size=1280,900", "--user-data-dir=" + profile):
        options.add_argument(flag)
    service = Service(executable_path="/usr/bin/chromedriver")
    return webdriver.Chrome(options=options, service=service)


class BrowserTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(SCREENSHOTS, exist_ok=True)
        cls.server = PanelServer(SERVER, TEST_CLIENT, name="Browser <b>test</b> server")
        cls.profile = tempfile.mkdtemp(prefix="webadmin-chromium-")
        try:
            cls.server.start()
            cls.server.add_account("alice", "admin", PASSWORD)
            cls.walker = cls.server.start_bot("Walker")
            cls.hostile = cls.server.start_bot(HOSTILE_NAME, chat=HOSTILE_CHAT)
            cls.driver = start_chromium(cls.profile)
        except BaseException:
            cls.server.stop()
            shutil.rmtree(cls.profile, ignore_errors=True)
            raise
        cls.wait = WebDriverWait(cls.driver, 30)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        shutil.rmtree(cls.profile, ignore_errors=True)
        cls.server.stop()

    def shoot(self, name):
        self.driver.save_screenshot(os.path.join(SCREENSHOTS, name + ".png"))

    def go(self, page):
        self.driver.get(self.server.url("#" + page))
        self.wait.until(EC.visibility_of_element_located((By.ID, "page-" + page)))

    def row_of(self, table, text, prefix=False):
        """Waits for a row of the table with a cell that holds the text (or, with prefix, starts with it), and
        returns it."""
        test = "starts-with(normalize-space(.), %s)" if prefix else "normalize-space(.)=%s"
        xpath = "//table[@id='%s']/tbody/tr[td[%s]]" % (table, test % xpath_literal(text))
        return self.wait.until(EC.presence_of_element_located((By.XPATH, xpath)))

    def click_in_row(self, table, text, selector):
        """Clicks a button of the row; the page redraws its tables as the server changes, so a row found a moment
        ago may be gone: it is looked up again until the click lands."""
        def click(_):
            try:
                self.row_of(table, text).find_element(By.CSS_SELECTOR, selector).click()
                return True
            except StaleElementReferenceException:
                return False
        self.wait.until(click)

    def log_text(self):
        return self.driver.find_element(By.ID, "console-log").text

    def test_1_log_in(self):
        self.driver.get(self.server.url())
        self.wait.until(EC.visibility_of_element_located((By.ID, "login-name"))).send_keys("alice")
        self.driver.find_element(By.ID, "login-password").send_keys("wrong")
        self.driver.find_element(By.ID, "login-submit").click()
        self.wait.until(EC.text_to_be_present_in_element((By.ID, "login-error"), "wrong name or password"))
        self.shoot("login")
        password = self.driver.find_element(By.ID, "login-password")
        password.clear()
        password.send_keys(PASSWORD)
        self.driver.find_element(By.ID, "login-submit").click()
        self.wait.until(EC.visibility_of_element_located((By.ID, "app")))
        self.assertIn("alice (admin)", self.driver.find_element(By.ID, "who").text)
        # The session cookie is out of the page's reach.
        self.assertEqual(self.driver.execute_script("return document.cookie"), "")

    def test_2_dashboard_charts_have_points(self):
        self.go("dashboard")
        self.wait.until(lambda d: int(d.find_element(By.ID, "chart-frame").get_attribute("data-points") or 0) >= 2)
        for chart in ("chart-players", "chart-cpu", "chart-memory"):
            self.assertGreaterEqual(int(self.driver.find_element(By.ID, chart).get_attribute("data-points")), 2)
        self.assertEqual(self.driver.find_element(By.ID, "fact-server").text, "Browser <b>test</b> server")
        self.wait.until(EC.text_to_be_present_in_element((By.ID, "fact-players"), "2 / 16"))
        self.shoot("dashboard")

    def test_3_hostile_names_and_chat_show_as_text(self):
        self.hostile.wait_for("Window started with 1 of 1 bots joined")
        self.go("players")
        row = self.row_of("players-table", HOSTILE_NAME)
        self.assertEqual(row.find_elements(By.TAG_NAME, "img"), [])
        self.go("activity")
        # The bot runner marks each line it sends with its bot and line number after the text.
        self.row_of("activity-table", HOSTILE_CHAT + " #", prefix=True)
        self.assertEqual(self.driver.find_elements(By.CSS_SELECTOR, "#activity-table img, #activity-table b, "
                                                                    "#activity-table script"), [])
        self.assertEqual(self.driver.title, "Server admin")

    def test_4_kick_disconnects_the_bot(self):
        self.walker.wait_for("Window started with 1 of 1 bots joined")
        self.go("players")
        self.driver.find_element(By.ID, "player-reason").send_keys("testing the kick")
        self.row_of("players-table", "Walker")
        self.shoot("players")
        self.click_in_row("players-table", "Walker", "button.kick")
        self.walker.wait_for(r"Walker: joined, disconnected later, reason 13")
        self.wait.until(EC.text_to_be_present_in_element((By.ID, "notice"), "Kicked Walker"))
        self.wait.until(lambda d: "Walker" not in d.find_element(By.ID, "players-table").text)

    def test_5_ban_refuses_the_rejoin_and_shows_on_the_bans_page(self):
        rejoiner = self.server.start_bot("Rejoiner")
        rejoiner.wait_for("Window started with 1 of 1 bots joined")
        self.go("players")
        for field, value in (("player-reason", "cheating"), ("player-minutes", "30")):
            self.driver.find_element(By.ID, field).clear()
            self.driver.find_element(By.ID, field).send_keys(value)
        self.click_in_row("players-table", "Rejoiner", "button.ban")
        rejoiner.wait_for(r"Rejoiner: joined, disconnected later, reason 7")
        again = self.server.start_bot("Rejoiner", duration=1)
        again.wait_for(r"Rejoiner: refused, reason 7")
        self.server.wait_for("CONNECT: 127.0.0.1 revoked connection [BANNED]")
        self.go("bans")
        # The page redraws the table as the ban list comes in, so the row is read again until one reading holds.
        cells = WebDriverWait(self.driver, 20, ignored_exceptions=(StaleElementReferenceException,)).until(
            lambda d: [td.text for td in self.row_of("bans-table", "127.0.0.1").find_elements(By.TAG_NAME, "td")])
        self.assertIn("cheating", cells[1])
        self.assertIn("web admin alice", " ".join(cells))
        self.assertRegex(" ".join(cells), r"0 h (29|30) min")
        self.shoot("bans")

    def test_6_console_runs_a_command_and_shows_the_live_log(self):
        self.go("console")
        # The live log shows the refusal of the banned rejoin as the server wrote it.
        self.wait.until(lambda d: "revoked connection [BANNED]" in self.log_text())
        command = self.driver.find_element(By.ID, "console-input")
        command.send_keys("bans", Keys.ENTER)
        self.wait.until(lambda d: "127.0.0.1 | cheating | by web admin alice" in self.log_text())
        command.send_keys(Keys.ARROW_UP)
        self.assertEqual(command.get_attribute("value"), "bans")
        command.clear()
        warnings = self.driver.find_elements(By.CSS_SELECTOR, "#console-log .warn")
        self.assertTrue(warnings, "warnings keep their colour class")
        self.shoot("console")
        self.driver.find_element(By.ID, "console-filter").send_keys("BANNED")
        self.wait.until(lambda d: all("banned" in line.text.lower() for line in
                                      d.find_elements(By.CSS_SELECTOR, "#console-log span")))
        self.driver.find_element(By.ID, "console-filter").clear()
        self.driver.find_element(By.ID, "console-filter").send_keys(" ", Keys.BACKSPACE)

    def test_6b_the_live_log_comes_back_after_its_socket_drops(self):
        self.go("console")
        self.wait.until(lambda d: d.execute_script("return state.socket !== null && state.socket.readyState === 1"))
        self.driver.execute_script("state.socket.close()")
        self.wait.until(lambda d: d.execute_script("return state.socket !== null && state.socket.readyState === 1"))
        self.server.command("say typed while the socket was away")
        self.wait.until(lambda d: "typed while the socket was away" in self.log_text())
        # Lines already shown are not shown twice after the reconnect.
        self.assertEqual(self.log_text().count("revoked connection [BANNED]"), 1)

    def test_7_restarting_a_resource_shows_in_the_log(self):
        self.go("resources")
        row = self.row_of("resources-table", "greeter")
        self.assertIn("running", row.text)
        self.assertIn("lua", row.text)
        self.click_in_row("resources-table", "greeter", "button.restart")
        self.wait.until(EC.text_to_be_present_in_element((By.ID, "resources-output"), "greeter"))
        self.shoot("resources")
        self.go("console")
        self.wait.until(lambda d: self.log_text().count("greeter is up") >= 2)

    def test_8_activity_lists_and_searches_what_happened(self):
        self.go("activity")
        self.row_of("activity-table", "joined from 127.0.0.1")
        self.row_of("audit-table", "kick")
        self.shoot("activity")
        self.driver.find_element(By.ID, "activity-search").send_keys("Walker")
        self.wait.until(lambda d: all("Walker" in row.text for row in
                                      d.find_elements(By.CSS_SELECTOR, "#activity-table tbody tr")))
        self.go("bans")
        self.click_in_row("bans-table", "127.0.0.1", "button.unban")
        self.wait.until(lambda d: "127.0.0.1" not in d.find_element(By.ID, "bans-table").text)


def xpath_literal(text):
    if "'" not in text:
        return "'%s'" % text
    return "concat('%s')" % "', \"'\", '".join(text.split("'"))


if __name__ == "__main__":
    unittest.main(verbosity=2, failfast=True)
