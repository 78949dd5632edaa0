"""The two browsers the page is tested in, behind one small interface:
Debian's Chromium through chromedriver (Selenium), and Debian's Firefox ESR
through its own WebDriver BiDi server (no downloaded driver).

run(js) runs the body of a function in the page and returns what it returns,
through JSON."""
import base64
import json
import os
import re
import subprocess
import time

import wsio

# A name for this machine's loopback address that the browsers do not take
# for a secure context, as they do not a LAN address.
LAN_NAME = "vantor.test"

CHROMIUM_FLAGS = ["--headless=new", "--disable-gpu", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update",
                  "--disable-sync", "--autoplay-policy=no-user-gesture-required"]


def chromium_flags():
    """The headless flags; Chromium's sandbox refuses to run as root."""
    return CHROMIUM_FLAGS + (["--no-sandbox"] if os.geteuid() == 0 else [])


class Chromium:
    name = "chromium"

    def __init__(self, root):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for flag in chromium_flags() + [f"--user-data-dir={root}/chromium", "--window-size=390,844",
                                        f"--host-resolver-rules=MAP {LAN_NAME} 127.0.0.1"]:
            options.add_argument(flag)
        self.driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)

    def open(self, url):
        self.driver.get(url)

    def run(self, body):
        return json.loads(self.driver.execute_script(f"return JSON.stringify((() => {{ {body} }})());"))

    def viewport(self, width, height, scale):
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": scale, "mobile": width < 700 or height < 700})

    def screenshot(self, path):
        self.driver.save_screenshot(path)

    def quit(self):
        self.driver.quit()


class Firefox:
    name = "firefox"

    def __init__(self, root):
        profile = f"{root}/firefox"
        os.makedirs(profile, exist_ok=True)
        prefs = {
            "app.update.disabledForTesting": True, "browser.shell.checkDefaultBrowser": False,
            "datareporting.policy.dataSubmissionEnabled": False, "toolkit.telemetry.enabled": False,
            "browser.startup.homepage_override.mstone": "ignore", "browser.aboutwelcome.enabled": False,
            "network.captive-portal-service.enabled": False, "network.connectivity-service.enabled": False,
            "browser.safebrowsing.update.enabled": False, "extensions.update.enabled": False,
            "media.autoplay.default": 0, "remote.prefs.recommended": True,
            "network.dns.localDomains": LAN_NAME,
        }
        with open(f"{profile}/user.js", "w") as f:
            for key, value in prefs.items():
                f.write(f"user_pref({json.dumps(key)}, {json.dumps(value)});\n")
        self.log = open(f"{root}/firefox.err", "w+")
        self.process = subprocess.Popen(
            ["/usr/bin/firefox-esr", "--headless", "--no-remote", "--profile", profile,
             "--remote-debugging-port", "0", "about:blank"],
            stdout=subprocess.DEVNULL, stderr=self.log, env=dict(os.environ, MOZ_HEADLESS="1"))
        port = self._port()
        self.socket = wsio.Client("127.0.0.1", port, "/session")
        self.next_id = 0
        self.call("session.new", {"capabilities": {}})
        tree = self.call("browsingContext.getTree", {})
        self.context = tree["contexts"][0]["context"]

    def _port(self):
        end = time.monotonic() + 60
        while time.monotonic() < end:
            self.log.seek(0)
            m = re.search(r"WebDriver BiDi listening on ws://127\.0\.0\.1:(\d+)", self.log.read())
            if m:
                return int(m.group(1))
            if self.process.poll() is not None:
                break
            time.sleep(0.1)
        self.log.seek(0)
        raise RuntimeError("Firefox did not start its BiDi server:\n" + self.log.read()[-2000:])

    def call(self, method, params):
        self.next_id += 1
        self.socket.send({"id": self.next_id, "method": method, "params": params})
        while True:
            m = self.socket.receive()
            if m.get("id") == self.next_id:
                if m.get("type") == "error":
                    raise RuntimeError(f"{method}: {m.get('error')}: {m.get('message')}")
                return m["result"]

    def open(self, url):
        self.call("browsingContext.navigate", {"context": self.context, "url": url, "wait": "complete"})

    def run(self, body):
        result = self.call("script.evaluate", {
            "expression": f"JSON.stringify((() => {{ {body} }})())", "awaitPromise": False,
            "target": {"context": self.context}})
        if result.get("type") == "exception":
            raise RuntimeError(result["exceptionDetails"].get("text"))
        value = result["result"]
        return json.loads(value["value"]) if value.get("type") == "string" else None

    def viewport(self, width, height, scale):
        self.call("browsingContext.setViewport", {"context": self.context,
                                                  "viewport": {"width": width, "height": height},
                                                  "devicePixelRatio": scale})

    def screenshot(self, path):
        data = self.call("browsingContext.captureScreenshot", {"context": self.context})["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

    def quit(self):
        try:
            self.call("session.end", {})
        except Exception:  # already gone
            pass
        self.socket.close()
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(5)


BROWSERS = {"chromium": Chromium, "firefox": Firefox}
