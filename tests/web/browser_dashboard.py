#!/usr/bin/python3
"""The dashboard page in a real browser (headless Chromium through Selenium),
served by the real vantor while vantor-sim replays a recording.

Checks that the page's gear, speed, RPM and lap follow the telemetry (as 211
answers it at the same moment, allowing one sample), that the stale banner
comes when vantor-sim stops and goes when it is back, and that the page
reconnects by itself after vantor restarts. With --screenshots DIR it also
saves the page at phone size (both orientations) and tablet size.

Prints one "ok"/"not ok" line per check; exits 1 if any failed.
"""
import argparse
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

WRITE_PROFILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support",
                             "write-profile.sh")


failures = 0
checks = 0


def report(ok, name, detail=""):
    global failures, checks
    checks += 1
    if ok:
        print(f"ok {checks} - {name}")
    else:
        failures += 1
        print(f"not ok {checks} - {name}")
        if detail:
            for line in str(detail).splitlines():
                print(f"#   {line}")
    sys.stdout.flush()


def wait_until(predicate, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            if predicate():
                return True
        except Exception:  # not there yet
            pass
        time.sleep(0.1)
    return False


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def request(port, code, payload):
    """One request of the TCP protocol; the reply's payload."""
    body = f"{code:03d};{1:06d};{payload};".encode()
    frame = b"@" + f"{len(body):06d};".encode() + body
    with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
        s.sendall(frame)
        data = b""
        while len(data) < 8:
            data += s.recv(65536)
        size = int(data[1:7])
        while len(data) < 8 + size:
            data += s.recv(65536)
    reply = data[8:8 + size]
    return reply.split(b";", 2)[2][:-1].decode()


def values(port, names):
    return json.loads(request(port, 211, ",".join(names)))


class Programs:
    def __init__(self, args, root):
        self.args = args
        self.root = root
        self.env = dict(os.environ)
        for sub in ("home", "data/vantor", "runtime", "documents"):
            os.makedirs(os.path.join(root, sub), exist_ok=True)
        os.chmod(os.path.join(root, "runtime"), 0o700)
        self.env.update(HOME=f"{root}/home", XDG_DATA_HOME=f"{root}/data",
                        XDG_CONFIG_HOME=f"{root}/home/.config", XDG_RUNTIME_DIR=f"{root}/runtime",
                        QT_QPA_PLATFORM="offscreen")
        shutil.copy(os.path.join(args.fixtures, "app.ini"), f"{root}/documents/app.ini")
        self.port = free_port()
        self.web_port = free_port()
        subprocess.run(["bash", WRITE_PROFILE, f"{root}/data/vantor/vantor.ini",
                        "--port", str(self.port), "--web-port", str(self.web_port),
                        "--documents", f"{root}/documents"], check=True)
        self.sim = None
        self.vantor = None

    def start_sim(self):
        self.sim = subprocess.Popen([self.args.sim, "--replay", self.args.recording, "--no-window",
                                     "--quiet"], env=self.env, stdout=subprocess.DEVNULL,
                                    stderr=open(f"{self.root}/sim.err", "a"))

    def stop_sim(self):
        self.sim.send_signal(signal.SIGTERM)
        self.sim.wait(10)

    def start_vantor(self):
        self.vantor = subprocess.Popen([self.args.vantor], env=self.env,
                                       stdout=subprocess.DEVNULL,
                                       stderr=open(f"{self.root}/vantor.err", "a"))

    def stop_vantor(self):
        self.vantor.send_signal(signal.SIGTERM)
        try:
            self.vantor.wait(10)
        except subprocess.TimeoutExpired:
            self.vantor.kill()
            self.vantor.wait(5)

    def page_answers(self):
        with urllib.request.urlopen(f"http://127.0.0.1:{self.web_port}/", timeout=2) as r:
            return r.status == 200

    def end(self):
        for p in (self.sim, self.vantor):
            if p and p.poll() is None:
                p.kill()
                p.wait(5)


def browser(root):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless=new", "--disable-gpu", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", f"--user-data-dir={root}/profile", "--window-size=390,844"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium's sandbox refuses to run as root
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


FIELDS = ["gear", "speed", "speed-unit", "rpm", "lap", "flags", "fuel", "position"]


def page_fields(driver):
    return driver.execute_script("""
        const out = {};
        for (const el of document.querySelectorAll('[data-field]'))
            out[el.dataset.field] = el.hidden ? null : el.textContent;
        out.tick = document.body.dataset.tick;
        return out;""")


def gear_text(g):
    return "R" if g < 0 else "N" if g == 0 else str(g)


def follows(port, driver, lag, wanted=5, rounds=80):
    """The page's values against 211 asked just before and just after reading
    them: the page's sample must be at most `lag` samples older than the first
    answer, and where it is the very sample one of the answers came from, it
    must show that answer's values. One late look is let pass: a browser that
    the machine did not run for a frame is not a page that falls behind, which
    shows in look after look."""
    names = ["Speed", "RPM", "Gear", "Lap", "DisplayUnits"]
    problems = []
    late = []
    seen_speeds = set()
    matched = 0
    for _ in range(rounds):
        before = values(port, names)
        shown = page_fields(driver)
        after = values(port, names)
        tick = int(shown["tick"])
        if not before["tick"] - lag <= tick <= after["tick"]:
            late.append(f"page at tick {tick}, 211 at {before['tick']}..{after['tick']}")
        same = [r for r in (before, after) if r["tick"] == tick]
        if same:
            matched += 1
            v = same[0]["values"]
            factor = 3.6 if v["DisplayUnits"] != 0 else 2.2369363
            want = {"speed": f"{v['Speed'] * factor:.0f}", "rpm": f"{v['RPM']:.0f}",
                    "gear": gear_text(v["Gear"]), "lap": str(v["Lap"])}
            for field, text in want.items():
                if shown[field] != text:
                    problems.append(f"tick {tick}: {field} shows {shown[field]!r}, 211 {text!r}")
            seen_speeds.add(shown["speed"])
        if matched >= wanted:
            break
        time.sleep(0.2)
    if matched < wanted:
        problems.append(f"only {matched} of {rounds} looks caught the page at a 211 sample")
    if len(late) > 1:
        problems.extend(late)
    elif late:
        print(f"# one late look let pass: {late[0]}")
    return problems, seen_speeds


def shoot(driver, directory, name, width, height, scale):
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": width, "height": height, "deviceScaleFactor": scale, "mobile": width < 700})
    time.sleep(1.0)
    driver.save_screenshot(os.path.join(directory, name))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--vantor", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--recording", required=True)
    parser.add_argument("--fixtures", required=True)
    parser.add_argument("--screenshots")
    parser.add_argument("--lag", type=int, default=1,
                        help="samples the page may be behind 211 (1; more for sanitizer builds)")
    args = parser.parse_args()

    root = tempfile.mkdtemp(prefix="vantor-browser-")
    programs = Programs(args, root)
    driver = None
    try:
        programs.start_sim()
        programs.start_vantor()
        report(wait_until(programs.page_answers, 30), "vantor serves the page on its web port")
        driver = browser(root)
        driver.get(f"http://127.0.0.1:{programs.web_port}/")
        live = lambda: (lambda f: f["stale"] is None and f["connection"] is None
                        and f["gear"] not in ("–", ""))(page_fields(driver))
        report(wait_until(live, 20), "the page shows live data", page_fields(driver))

        problems, speeds = follows(programs.port, driver, args.lag)
        report(not problems, f"gear, speed, RPM and lap follow 211 within {args.lag} sample(s)",
               "\n".join(problems[:10]))
        report(len(speeds) > 1 or "0" in speeds, "the shown speed moves with the replay",
               f"speeds seen: {sorted(speeds)}")
        fields = page_fields(driver)
        for field in ("speed", "rpm", "gear", "lap", "position", "fuel", "lap-current",
                      "lap-last", "lap-best", "air-temp", "track-temp", "fuel-per-lap"):
            report(field in fields, f"the page has data-field=\"{field}\"")

        if args.screenshots:
            os.makedirs(args.screenshots, exist_ok=True)
            shoot(driver, args.screenshots, "dashboard-phone-portrait.png", 390, 844, 2)
            shoot(driver, args.screenshots, "dashboard-phone-landscape.png", 844, 390, 2)
            shoot(driver, args.screenshots, "dashboard-tablet.png", 1180, 820, 1)
            driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})

        programs.stop_sim()
        stale = lambda: page_fields(driver)["stale"] is not None
        report(wait_until(stale, 5), "the stale banner appears when vantor-sim stops")
        programs.start_sim()
        report(wait_until(lambda: not stale(), 15), "the stale banner goes when vantor-sim is back")

        programs.stop_vantor()
        cut = lambda: page_fields(driver)["connection"] is not None
        report(wait_until(cut, 5), "the page says it lost Vantor when vantor ends")
        programs.start_vantor()
        report(wait_until(live, 30), "the page reconnects by itself after vantor restarts",
               page_fields(driver))
    finally:
        if driver:
            driver.quit()
        programs.end()
        if failures:
            for log in ("vantor.err", "sim.err"):
                path = os.path.join(root, log)
                if os.path.exists(path):
                    print(f"# --- {log}")
                    for line in open(path, errors="replace").read().splitlines()[-15:]:
                        print(f"#   {line}")
        shutil.rmtree(root, ignore_errors=True)
    print(f"# {checks} checks, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
