#!/usr/bin/python3
"""The dashboard page in a real browser (headless Chromium through Selenium,
or Firefox ESR through WebDriver BiDi), served by the real vantor while
vantor-sim plays its synthetic session, through the stand-in in front of
vantor's web port (race_standin.py), which keeps every race record vantor
sent or, with --race-from standin, makes them itself (classes, lapped cars,
a forced practice session, a simulator that sends nothing).

Checks, in this order: the dash follows 211 (gear, speed, RPM); every view
shows the race record it says it shows, value by value; the practice and
imperial forms; each view at phone portrait, phone landscape and tablet size
(nothing cut off or overlapping, touch targets of 44 px, no serious or
critical axe-core finding); the flags in the full-screen mode with their
contrast; commands and their results (done, asked first, refused, error);
what is remembered; the stale, no-simulator and no-Vantor states and the
reconnect. With --screenshots DIR it saves every view at the three sizes;
with --lighthouse it runs Lighthouse's mobile audit against the page.

Prints one "ok"/"not ok" line per check; exits 1 if any failed.
"""
import argparse
import json
import math
import os
import random
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import urllib.request
from decimal import ROUND_HALF_UP, Decimal

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browsers  # noqa: E402
from race_standin import RaceStandIn  # noqa: E402

WRITE_PROFILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support",
                             "write-profile.sh")


failures = 0
checks = 0

VIEWS = ["dash", "relative", "standings", "pit", "chat"]
SIZES = [("phone-portrait", 390, 844, 2), ("phone-landscape", 844, 390, 2), ("tablet", 1180, 820, 1)]
GALLONS = 0.264172


def report(ok, name, detail=""):
    global failures, checks
    checks += 1
    if ok:
        print(f"ok {checks} - {name}")
    else:
        failures += 1
        print(f"not ok {checks} - {name}")
        if detail:
            for line in str(detail).splitlines()[:30]:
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
    """A port nothing listens on, below the system's ephemeral range and from
    a random start, so that no other test's listen on port 0 or outgoing
    connection takes it before the program listens."""
    start = random.randrange(12000)
    for i in range(12000):
        port = 20000 + (start + i) % 12000
        with socket.socket() as s:
            try:
                s.bind(("0.0.0.0", port))
            except OSError:
                continue
            return port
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
        self.port = free_port()
        self.web_port = free_port()
        self.write_settings("any")
        self.sim = None
        self.vantor = None

    def write_settings(self, input_from):
        subprocess.run(["bash", WRITE_PROFILE, f"{self.root}/data/vantor/vantor.ini",
                        "--port", str(self.port), "--web-port", str(self.web_port),
                        "--input-from", input_from, "--documents", f"{self.root}/documents"],
                       check=True)

    def start_sim(self):
        self.sim = subprocess.Popen([self.args.sim, "--prepare-documents", f"{self.root}/documents",
                                     "--synthetic", "--quiet"], env=self.env, stdout=subprocess.DEVNULL,
                                    stderr=open(f"{self.root}/sim.err", "a"))

    def stop_sim(self):
        self.sim.send_signal(signal.SIGTERM)
        self.sim.wait(10)

    def start_vantor(self):
        self.vantor = subprocess.Popen([self.args.vantor], env=self.env, stdout=subprocess.DEVNULL,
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


# ---- what the page should show for a race record ------------------------

def js_fixed(v, digits):
    """Number.prototype.toFixed: the exact binary value, halves away from zero."""
    text = str(abs(Decimal(v)).quantize(Decimal(1).scaleb(-digits), rounding=ROUND_HALF_UP))
    return ("-" if v < 0 and float(text) != 0 else "") + text


def fixed(v, digits):
    return "–" if v is None else js_fixed(v, digits)


def lap_time(seconds):
    if seconds is None or not seconds > 0:
        return "–:––.–––"
    m = int(seconds // 60)
    s = seconds - 60 * m
    return f"{m}:{'0' if s < 10 else ''}{s:.3f}"


def place(p):
    return f"P{p}" if p else "–"


def fuel(litres, digits, metric):
    return "–" if litres is None else js_fixed(litres * (1 if metric else GALLONS), digits)


def duration(seconds):
    if seconds is None or not 0 <= seconds < 604800:
        return ""
    h, rest = divmod(int(seconds), 3600)
    m, s = divmod(rest, 60)
    return (f"{h}:{m:02d}" if h else f"{m}") + f":{s:02d}"


def expected_from_race(r, metric=True):
    """The page's fields and rows for one race record."""
    unit = "l" if metric else "gal"
    p, s, f, d = r["player"], r["session"], r["fuel"], r["delta"]
    cars = {c["carIdx"]: c for c in r["cars"]}
    delta = d["best"] if d["bestOk"] else None
    want = {
        "position": place(p["position"]), "class-position": place(p["classPosition"]),
        "lap": f"{p['lap']}", "laps-total": f"/ {s['laps']}" if s["laps"] is not None else "",
        "remaining": f"{s['lapsRemain']} to go" if s["lapsRemain"] is not None
        else f"{duration(s['timeRemain'])} left" if duration(s["timeRemain"]) else "–",
        "lap-last": lap_time(p["lastLap"]), "lap-best": lap_time(p["bestLap"]),
        "fuel-per-lap": "–" if f["perLap"] is None else f"{fuel(f['perLap'], 2, metric)} {unit}",
        "fuel-laps": fixed(f["lapsInTank"], 1),
        "fuel-to-finish": "–" if f["toFinish"] is None else f"{fuel(f['toFinish'], 1, metric)} {unit}",
        "to-add": "–" if f["toAdd"] is None else f"{fuel(f['toAdd'], 1, metric)} {unit}",
        "delta": "–" if delta is None else ("+" if delta > 0 else "−" if delta < 0 else "±") + js_fixed(abs(delta), 2),
        "gap-head": "Gap" if s["type"] == "Race" else "Best",
        "session": f"{s['type']} · {r['track']['name']}",
    }
    relative = []
    entries = list(r["relative"])
    if p["carIdx"] not in [e["carIdx"] for e in entries] and p["carIdx"] in cars:
        behind = [i for i, e in enumerate(entries) if e["gap"] < 0]
        entries.insert(behind[0] if behind else len(entries), {"carIdx": p["carIdx"], "gap": 0, "lapDiff": 0})
    for e in entries:
        if e["carIdx"] not in cars:
            continue
        c = cars[e["carIdx"]]
        me = e["carIdx"] == p["carIdx"]
        laps = f"+{e['lapDiff']}L" if e["lapDiff"] > 0 else f"−{-e['lapDiff']}L" if e["lapDiff"] < 0 else ""
        relative.append([place(c["position"]), "#" + c["number"], c["name"], "PIT" if c["onPitRoad"] else "",
                         laps, "" if me else js_fixed(abs(e["gap"]), 1)])
    standings = []
    for c in r["cars"]:
        if c["paceCar"] or c["spectator"]:
            continue
        if s["type"] == "Race":
            gap = "Leader" if c["position"] == 1 else "–" if c["gapToLeader"] is None else "+" + js_fixed(c["gapToLeader"], 1)
        else:
            gap = lap_time(c["bestLap"])
        standings.append([place(c["position"]), "#" + c["number"], c["name"], c["className"], gap,
                          lap_time(c["lastLap"]), "PIT" if c["onPitRoad"] or c["inPitStall"] else ""])
    return want, relative, standings


PAGE_STATE = """
    const out = {};
    for (const el of document.querySelectorAll('[data-field]'))
        out[el.dataset.field] = el.hidden ? null : el.textContent;
    const rows = (sel) => Array.from(document.querySelectorAll(sel)).map(
        (row) => Array.from(row.children).map((c) => c.textContent));
    out.relativeRows = rows('[data-field=relative] > li');
    out.standingsRows = rows('[data-field=standings] > tr');
    out.playerRow = (document.querySelector('[data-field=standings] > tr.player') || {}).dataset;
    out.playerRelative = (document.querySelector('[data-field=relative] > li.player') || {}).dataset;
    out.tick = document.body.dataset.tick;
    out.raceTick = document.body.dataset.raceTick;
    out.pageState = document.body.dataset.state;
    out.view = document.body.dataset.view;
    out.night = document.body.dataset.night;
    out.wake = document.body.dataset.wake;
    out.input = document.body.dataset.input;
    return out;"""


def page(browser):
    return browser.run(PAGE_STATE)


def click(browser, selector):
    browser.run(f"document.querySelector({json.dumps(selector)}).click(); return true;")


def race_matches(browser, standin, metric=True, looks=6):
    """Looks at the page until `looks` race records were compared; the
    differences found."""
    problems = []
    seen = set()
    end = time.monotonic() + 30
    while len(seen) < looks and time.monotonic() < end:
        shown = page(browser)
        tick = int(shown["raceTick"] or 0)
        record = standin.record(tick)
        if record is None or tick in seen:
            time.sleep(0.13)
            continue
        seen.add(tick)
        want, relative, standings = expected_from_race(record, metric)
        for field, text in want.items():
            if shown[field] != text:
                problems.append(f"race tick {tick}: {field} shows {shown[field]!r}, want {text!r}")
        if shown["relativeRows"] != relative:
            problems.append(f"race tick {tick}: relative rows {shown['relativeRows']}, want {relative}")
        if shown["standingsRows"] != standings:
            problems.append(f"race tick {tick}: standings rows {shown['standingsRows']}, want {standings}")
        me = str(record["player"]["carIdx"])
        if (shown["playerRow"] or {}).get("car") != me or (shown["playerRelative"] or {}).get("car") != me:
            problems.append(f"race tick {tick}: the player's rows are not marked")
        time.sleep(0.13)
    if len(seen) < looks:
        problems.append(f"only {len(seen)} race records seen")
    return problems


def gear_text(g):
    return "R" if g < 0 else "N" if g == 0 else str(g)


def follows(port, browser, lag, metric_shown=True, wanted=5, rounds=80):
    """The page's values against 211 asked just before and just after reading
    them: the page's sample must be at most `lag` samples older than the first
    answer, and where it is the very sample one of the answers came from, it
    must show that answer's values. One late look is let pass: a browser that
    the machine did not run for a frame is not a page that falls behind, which
    shows in look after look."""
    names = ["Speed", "RPM", "Gear", "FuelLevel"]
    problems, late, speeds = [], [], set()
    matched = 0
    for _ in range(rounds):
        before = values(port, names)
        shown = page(browser)
        after = values(port, names)
        tick = int(shown["tick"])
        if not before["tick"] - lag <= tick <= after["tick"]:
            late.append(f"page at tick {tick}, 211 at {before['tick']}..{after['tick']}")
        same = [r for r in (before, after) if r["tick"] == tick]
        if same:
            matched += 1
            v = same[0]["values"]
            want = {"speed": f"{v['Speed'] * (3.6 if metric_shown else 2.2369363):.0f}",
                    "rpm": f"{v['RPM']:.0f}", "gear": gear_text(v["Gear"]),
                    "fuel": fuel(v["FuelLevel"], 1, metric_shown),
                    "speed-unit": "km/h" if metric_shown else "mph",
                    "fuel-unit": "l" if metric_shown else "gal"}
            for field, text in want.items():
                if shown[field] != text:
                    problems.append(f"tick {tick}: {field} shows {shown[field]!r}, 211 {text!r}")
            speeds.add(shown["speed"])
        if matched >= wanted:
            break
        time.sleep(0.2)
    if matched < wanted:
        problems.append(f"only {matched} of {rounds} looks caught the page at a 211 sample")
    if len(late) > 1:
        problems.extend(late)
    elif late:
        print(f"# one late look let pass: {late[0]}")
    return problems, speeds


# ---- layout, touch targets, accessibility -------------------------------

LAYOUT = """
    const box = (el) => { const r = el.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; };
    const shown = (el) => { const r = el.getBoundingClientRect(); return r.width > 0 && r.height > 0; };
    const view = document.getElementById('view-' + document.body.dataset.view);
    const out = { view: box(view), viewport: [0, 0, innerWidth, innerHeight], parts: {}, small: [],
                  visibleViews: Array.from(document.querySelectorAll('.view')).filter(shown).map((v) => v.id) };
    if (document.body.dataset.view === 'dash') {
        const parts = { lights: '.lights', center: '.center', delta: '.delta' };
        for (const [k, sel] of Object.entries(parts)) out.parts[k] = box(document.querySelector(sel));
        document.querySelectorAll('#view-dash .tile').forEach((t, i) => { out.parts['tile' + i] = box(t); });
        out.gear = box(document.querySelector('.gear'));
        out.speed = box(document.querySelector('.speed'));
        out.center = out.parts.center;
        out.clipped = Array.from(document.querySelectorAll('#view-dash .tile')).filter(
            (t) => t.scrollHeight > t.clientHeight + 1 || t.scrollWidth > t.clientWidth + 1).map((t) => t.querySelector('h2').textContent);
    }
    for (const b of document.querySelectorAll('button, input')) {
        if (!shown(b)) continue;
        const r = b.getBoundingClientRect();
        if (r.width < 44 || r.height < 44) out.small.push(`${b.textContent.trim() || b.id} ${Math.round(r.width)}x${Math.round(r.height)}`);
    }
    out.tabsSelected = Array.from(document.querySelectorAll('#tabs [aria-pressed=true]')).map((b) => b.dataset.view);
    return out;"""


def overlaps(a, b):
    return a[0] < b[2] - 1 and b[0] < a[2] - 1 and a[1] < b[3] - 1 and b[1] < a[3] - 1


def inside(a, b):
    return a[0] >= b[0] - 1 and a[1] >= b[1] - 1 and a[2] <= b[2] + 1 and a[3] <= b[3] + 1


def layout_problems(layout, view, size):
    problems = []
    if layout["tabsSelected"] != [view]:
        problems.append(f"selected tabs {layout['tabsSelected']}")
    wanted = {f"view-{view}"} | ({"view-relative"} if view == "dash" and size == "tablet" else set())
    if set(layout["visibleViews"]) != wanted:
        problems.append(f"visible views {layout['visibleViews']}")
    if layout["small"]:
        problems.append("touch targets under 44 px: " + ", ".join(layout["small"]))
    if not inside(layout["view"], layout["viewport"]):
        problems.append(f"view {layout['view']} outside the screen {layout['viewport']}")
    if view == "dash":
        parts = layout["parts"]
        names = list(parts)
        for i, a in enumerate(names):
            if not inside(parts[a], layout["view"]):
                problems.append(f"{a} {parts[a]} outside the view {layout['view']}")
            for b in names[i + 1:]:
                if overlaps(parts[a], parts[b]):
                    problems.append(f"{a} overlaps {b}")
        for part in ("gear", "speed"):
            if not inside(layout[part], layout["center"]):
                problems.append(f"{part} {layout[part]} spills out of the centre {layout['center']}")
        if layout["clipped"]:
            problems.append("tiles cut off: " + ", ".join(layout["clipped"]))
    return problems


def axe_findings(browser, axe_source):
    """Serious and critical axe-core findings in the page as it is now."""
    browser.run(axe_source + "\n; window.__axeDone = null; axe.run(document, {resultTypes: ['violations']})"
                ".then((r) => { window.__axeDone = r.violations.filter((v) => v.impact === 'serious'"
                " || v.impact === 'critical').map((v) => v.id + ': ' + v.nodes.map((n) => n.target.join(' '))"
                ".slice(0, 4).join(', ')); }, (e) => { window.__axeDone = ['axe failed: ' + e]; }); return true;")
    found = []
    wait_until(lambda: found.append(browser.run("return window.__axeDone;")) or found[-1] is not None, 30)
    return found[-1] if found and found[-1] is not None else ["axe did not finish"]


# ---- flags and contrast --------------------------------------------------

def luminance(rgb):
    def channel(c):
        c /= 255
        return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (channel(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


COLOURS = """
    const rgb = (s) => (s.match(/[\\d.]+/g) || []).map(Number);
    const paint = (el) => {
        const text = rgb(getComputedStyle(el).color);
        for (let e = el; e; e = e.parentElement) {
            const bg = rgb(getComputedStyle(e).backgroundColor);
            if (bg.length === 3 || (bg.length === 4 && bg[3] > 0.5)) return [text.slice(0, 3), bg.slice(0, 3)];
        }
        return [text.slice(0, 3), [11, 13, 16]];
    };
    const full = document.getElementById('flag-full');
    const banner = document.querySelector('[data-field=flags]');
    return { full: full.hidden ? null : full.textContent, fullFlag: full.dataset.flag,
             banner: banner.textContent, bannerFlag: banner.dataset.flag,
             fullPaint: full.hidden ? null : paint(full.querySelector('span')), bannerPaint: paint(banner) };"""

FLAG_CASES = [("green", 0x4, "GREEN"), ("yellow", 0x8, "YELLOW"), ("blue", 0x20, "BLUE FLAG"),
              ("white", 0x2, "WHITE FLAG"), ("checkered", 0x1, "CHECKERED"), ("black", 0x10000, "BLACK FLAG"),
              ("meatball", 0x100000, "MEATBALL"), ("red", 0x10, "RED FLAG")]


# ---- the manifest and icons ---------------------------------------------

def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", data[16:24])


def check_manifest(base):
    problems = []
    with urllib.request.urlopen(base + "manifest.webmanifest", timeout=5) as r:
        kind = r.headers.get("Content-Type", "")
        manifest = json.loads(r.read())
    if "manifest+json" not in kind:
        problems.append(f"manifest served as {kind}")
    sizes = set()
    for icon in manifest.get("icons", []):
        with urllib.request.urlopen(base + icon["src"], timeout=5) as r:
            got = png_size(r.read())
        want = tuple(int(n) for n in icon["sizes"].split("x"))
        if got != want:
            problems.append(f"{icon['src']} is {got}, the manifest says {want}")
        sizes.add(want[0])
    if not {192, 512} <= sizes:
        problems.append(f"icon sizes {sorted(sizes)} lack 192 or 512")
    with urllib.request.urlopen(base, timeout=5) as r:
        html = r.read().decode()
    for tag in ('rel="apple-touch-icon"', 'name="apple-mobile-web-app-capable"', 'rel="manifest"'):
        if tag not in html:
            problems.append(f"the page lacks {tag}")
    return problems


# ---- Lighthouse ------------------------------------------------------------

def lighthouse(args, url, root):
    out = f"{root}/lighthouse.json"
    flags = " ".join(browsers.chromium_flags())
    env = dict(os.environ, CHROME_PATH="/usr/bin/chromium", HOME=f"{root}/home")
    run = subprocess.run(
        ["node", os.path.join(args.node_modules, "lighthouse", "cli", "index.js"), url,
         "--only-categories=accessibility,best-practices", "--form-factor=mobile",
         "--screenEmulation.mobile", "--output=json", f"--output-path={out}", "--quiet",
         f"--chrome-flags={flags} --user-data-dir={root}/lighthouse-profile"],
        env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=180)
    if run.returncode != 0 or not os.path.exists(out):
        return None, run.stdout.decode(errors="replace")[-3000:]
    return json.load(open(out)), ""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--browser", choices=sorted(browsers.BROWSERS), default="chromium")
    parser.add_argument("--vantor", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--node-modules", help="the test's npm packages (axe-core, lighthouse)")
    parser.add_argument("--lighthouse", action="store_true", help="also run Lighthouse (Chromium)")
    parser.add_argument("--race-from", choices=["vantor", "standin"], default="vantor",
                        help="who makes the race record: vantor, or the stand-in in front of it")
    parser.add_argument("--screenshots")
    parser.add_argument("--lag", type=int, default=1,
                        help="samples the page may be behind 211 (1; more for sanitizer builds)")
    args = parser.parse_args()

    if args.node_modules and not os.path.isdir(os.path.join(args.node_modules, "axe-core")):
        print(f"not ok 1 - the audits' npm packages are in {args.node_modules} (scripts/setup.sh installs them)")
        return 1
    root = tempfile.mkdtemp(prefix=f"vantor-{args.browser}-")
    programs = Programs(args, root)
    standin = None
    browser = None
    try:
        programs.start_sim()
        programs.start_vantor()
        report(wait_until(programs.page_answers, 30), "vantor serves the page on its web port")
        standin = RaceStandIn(programs.web_port, makes_records=args.race_from == "standin")
        made = standin.makes_records
        base = f"http://127.0.0.1:{standin.port}/"
        report(not check_manifest(base) or False, "the manifest and its icons are served as they say",
               "\n".join(check_manifest(base)))
        browser = browsers.BROWSERS[args.browser](root)
        browser.viewport(390, 844, 2)
        browser.open(base)
        live = lambda: (lambda f: f["state"] is None and f["gear"] not in ("–", "") and f["raceTick"])(page(browser))
        report(wait_until(live, 20), "the page shows live data", page(browser))

        problems, speeds = follows(programs.port, browser, args.lag)
        report(not problems, f"gear, speed, RPM and fuel follow 211 within {args.lag} sample(s)", "\n".join(problems))
        report(len(speeds) > 1 or "0" in speeds, "the shown speed moves", f"speeds seen: {sorted(speeds)}")
        report(not (p := race_matches(browser, standin)), "every view shows its race record, value by value",
               "\n".join(p))
        shown = page(browser)
        report(shown["incidents"] == "2x" or re.fullmatch(r"\d+x", shown["incidents"] or ""),
               "incidents are shown", shown["incidents"])
        report(shown["brake-bias"] is None and shown["traction"] is None,
               "brake bias and TC stay hidden where the car does not publish them", shown)
        report(shown["wake"] in ("lock", "video"), f"the screen is kept awake ({shown['wake']})", shown["wake"])

        if made:  # vantor-sim's session goes from practice to a race in its own time
            standin.session_type = "Practice"
            report(not (p := race_matches(browser, standin, looks=3)),
                   "practice: best laps instead of gaps, time left", "\n".join(p))
            standin.session_type = "Race"

        standin.overrides = {"DisplayUnits": 0}
        wait_until(lambda: page(browser)["speed-unit"] == "mph", 5)  # the samples already on their way
        problems, _ = follows(programs.port, browser, args.lag, metric_shown=False)
        report(not problems, "imperial: speed in mph and fuel in gallons", "\n".join(problems))
        report(not (p := race_matches(browser, standin, metric=False, looks=3)), "imperial: the race values in gallons",
               "\n".join(p))
        report(page(browser)["pit-fuel-unit"] == "gallons", "imperial: the pit field says gallons")
        # The fuel asked for in gallons goes to the simulator in litres.
        browser.run("document.getElementById('fuel-amount').value = '5'; return true;")
        click(browser, '[data-pit="fuel"]')
        report(wait_until(lambda: any(m.get("pit") == "fuel" for m in standin.from_page), 5)
               and [m for m in standin.from_page if m.get("pit") == "fuel"][-1]["value"] == math.ceil(5 / GALLONS),
               "imperial: 5 gallons of fuel are asked for as 19 litres",
               [m for m in standin.from_page if m.get("pit")])
        standin.overrides = {}

        # The car's settings and the pit service requested, as a car that publishes them sends them.
        standin.overrides = {"dcBrakeBias": 54.5, "dcTractionControl": 3, "PitSvFlags": 0x01 | 0x10 | 0x20,
                             "PitSvFuel": 12.0, "EngineWarnings": 0x10, "OnPitRoad": True}
        requested = ("return Array.from(document.querySelectorAll('[data-field=pit-requested] li.on'))"
                     ".map((li) => li.dataset.service);")
        ok = wait_until(lambda: page(browser)["brake-bias"] == "54.5 %", 5)
        shown = page(browser)
        report(ok and shown["traction"] == "3" and shown["abs"] is None,
               "brake bias and TC shown where the car publishes them, ABS not",
               {k: shown[k] for k in ("brake-bias", "traction", "abs")})
        report(browser.run(requested) == ["lf", "fuel", "tearoff"] and shown["pit-fuel-requested"] == "12.0 l",
               "the pit service requested now: left front, 12 litres of fuel, tear-off",
               [browser.run(requested), shown["pit-fuel-requested"]])
        report(shown["pit-limiter"] == "PIT LIMITER" and shown["pit-road"] == "PIT ROAD",
               "pit limiter and pit road are marked", [shown["pit-limiter"], shown["pit-road"]])
        standin.overrides = {}

        axe_source = None
        if args.node_modules:
            axe_source = open(os.path.join(args.node_modules, "axe-core", "axe.min.js")).read()
        if args.screenshots:
            os.makedirs(args.screenshots, exist_ok=True)
        for size, width, height, scale in SIZES:
            browser.viewport(width, height, scale)
            for view in VIEWS:
                click(browser, f'#tabs [data-view="{view}"]')
                time.sleep(0.4)
                report(not (p := layout_problems(browser.run(LAYOUT), view, size)),
                       f"{view} at {size}: nothing cut off or overlapping, touch targets of 44 px", "\n".join(p))
                if axe_source and size != "phone-landscape":
                    found = axe_findings(browser, axe_source)
                    report(not found, f"{view} at {size}: no serious or critical axe-core finding", "\n".join(found))
                if args.screenshots:
                    browser.screenshot(os.path.join(args.screenshots, f"dashboard-{view}-{size}.png"))
        browser.viewport(390, 844, 2)
        click(browser, '#tabs [data-view="dash"]')

        # Flags, in the full-screen mode.
        click(browser, '[data-toggle="flagmode"]')
        for kind, bits, label in FLAG_CASES:
            standin.overrides = {"SessionFlags": bits}
            got = {}
            ok = wait_until(lambda: (got.update(browser.run(COLOURS)) or got["fullFlag"] == kind), 5)
            problems = []
            if not ok or got["full"] != label or got["banner"] != label:
                problems.append(f"shows {got}")
            for where in ("fullPaint", "bannerPaint"):
                if got.get(where):
                    ratio = contrast(*got[where])
                    if ratio < 4.5:
                        problems.append(f"{where}: contrast {ratio:.2f}:1")
            report(not problems, f"the {kind} flag fills the screen, named \"{label}\", contrast 4.5:1 or more",
                   "\n".join(problems))
        if args.screenshots:
            standin.overrides = {"SessionFlags": 0x20}
            time.sleep(0.5)
            browser.screenshot(os.path.join(args.screenshots, "dashboard-flag-phone-portrait.png"))
        click(browser, '[data-toggle="flagmode"]')
        standin.overrides = {}

        # Commands and their results, where they were tapped.
        click(browser, '#tabs [data-view="pit"]')
        result = lambda sel: browser.run(
            f"const b = document.querySelector({json.dumps(sel)}); return [b.dataset.result || '', b.querySelector('.result').textContent];")
        click(browser, '[data-pit="tearoff"]')
        report(wait_until(lambda: result('[data-pit="tearoff"]')[0] in ("ok", "error"), 5),
               "a pit command shows its result on its button", result('[data-pit="tearoff"]'))
        print(f"# tear-off answered: {result('[data-pit=tearoff]')}")
        click(browser, '[data-field="clear-ask"]')
        asked = page(browser)["clear-confirm"] is not None
        time.sleep(0.5)
        sent = [m for m in standin.from_page if m.get("pit") == "clear"]
        report(asked and not sent, "\"Clear all\" asks first and sends nothing yet", sent)
        click(browser, '[data-pit="clear"]')
        report(wait_until(lambda: result('[data-field="clear-ask"]')[0] in ("ok", "error"), 5)
               and [m for m in standin.from_page if m.get("pit") == "clear"]
               and page(browser)["clear-confirm"] is None,
               "confirmed, \"Clear all\" is sent and its result shown", result('[data-field="clear-ask"]'))
        to_add = standin.record(int(page(browser)["raceTick"]))["fuel"]["toAdd"]
        if to_add is None:
            report(browser.run("return document.querySelector('[data-field=fill-to-finish]').disabled;"),
                   "\"Fill to finish\" is off while the race record has no fuel to add")
        else:
            click(browser, '[data-field="fill-to-finish"]')
            amount = browser.run("return document.getElementById('fuel-amount').value;")
            report(abs(int(amount) - math.ceil(to_add)) <= 1, "\"Fill to finish\" puts the fuel to add in the field",
                   f"{amount} for {to_add}")

        click(browser, '#tabs [data-view="chat"]')
        report(wait_until(lambda: browser.run("return document.querySelectorAll('[data-macro]').length;") == 15, 5),
               "Chat shows the fifteen macros")
        click(browser, '[data-macro="3"]')
        report(wait_until(lambda: result('[data-macro="3"]')[0] in ("ok", "error"), 5),
               "a macro shows its result on its button", result('[data-macro="3"]'))

        # The page told input was allowed while Vantor refuses it: the refused
        # command says so and the page asks again.
        programs.stop_vantor()
        programs.write_settings("none")
        programs.start_vantor()
        report(wait_until(lambda: page(browser)["input"] == "refused" and page(browser)["state"] is None, 30),
               "after a restart with \"No device\", the page says commands are not taken",
               page(browser))
        report(page(browser)["chat-notice"] is not None
               and browser.run("return document.querySelector('[data-macro=\"1\"]').disabled;"),
               "... and the macro buttons are off")
        standin.allow_input_once = True
        asks = sum(1 for m in standin.from_page if m.get("input") is True)
        browser.open(base)
        wait_until(lambda: page(browser)["input"] == "allowed", 10)
        wait_until(lambda: browser.run("return document.querySelectorAll('[data-macro]').length;") == 15, 10)
        click(browser, '[data-macro="2"]')
        report(wait_until(lambda: result('[data-macro="2"]')[0] == "refused", 5),
               "a refused command says \"refused\" on its button", result('[data-macro="2"]'))
        report(wait_until(lambda: page(browser)["input"] == "refused", 5)
               and sum(1 for m in standin.from_page if m.get("input") is True) >= asks + 2,
               "... and the page asks again whether input is allowed", page(browser)["input"])

        # Remembered on the device.
        click(browser, '#tabs [data-view="standings"]')
        click(browser, '[data-toggle="night"]')
        browser.open(base)
        shown = page(browser)
        report(shown["view"] == "standings" and shown["night"] == "on", "the view and night mode are remembered",
               f"view {shown['view']}, night {shown['night']}")
        click(browser, '[data-toggle="night"]')
        click(browser, '#tabs [data-view="dash"]')
        wait_until(live, 20)

        # Stale, no simulator, no Vantor.
        dim = lambda: browser.run("return Math.max(...Array.from(document.querySelectorAll("
                                  "'#view-dash .tile, #view-dash .center, #rpm')).map((e) => Number(getComputedStyle(e).opacity)));")
        programs.stop_sim()
        standin.state = "gone"  # what vantor says of a simulator that went away
        report(wait_until(lambda: page(browser)["state"] == "Simulator not running", 5),
               "\"Simulator not running\" when vantor-sim stops", page(browser)["state"])
        time.sleep(0.5)
        report(dim() < 0.5 and page(browser)["flags"] == "", "the values go dim and the flag is cleared",
               f"opacity {dim()}, flag {page(browser)['flags']!r}")
        if args.screenshots:
            browser.screenshot(os.path.join(args.screenshots, "dashboard-nosim-phone-portrait.png"))
        standin.state = "running"
        programs.start_sim()
        report(wait_until(lambda: page(browser)["state"] is None, 15) and wait_until(lambda: dim() > 0.9, 3),
               "live again when vantor-sim is back")
        if made:  # a simulator that vantor still takes for there, but sends nothing
            standin.paused = True
            programs.stop_sim()
            report(wait_until(lambda: page(browser)["state"] == "No data from the simulator", 5),
                   "\"No data from the simulator\" while no sample comes", page(browser)["state"])
            standin.paused = False
            programs.start_sim()
            wait_until(live, 15)
        programs.stop_vantor()
        report(wait_until(lambda: page(browser)["state"] == "Vantor not reachable", 5),
               "\"Vantor not reachable\" when vantor ends", page(browser)["state"])
        programs.write_settings("any")
        programs.start_vantor()
        report(wait_until(live, 30), "the page reconnects by itself after vantor restarts", page(browser))

        # Vantor takes commands while the simulator is gone, and drops them.
        programs.stop_sim()
        standin.state = "gone"
        wait_until(lambda: page(browser)["state"] == "Simulator not running", 5)
        click(browser, '#tabs [data-view="pit"]')
        click(browser, '[data-pit="tearoff"]')
        report(wait_until(lambda: result('[data-pit="tearoff"]') == ["error", "! simulator not running"], 5),
               "a command while the simulator is gone says it did not reach it", result('[data-pit="tearoff"]'))
        click(browser, '#tabs [data-view="dash"]')
        standin.state = "running"
        programs.start_sim()

        # On a LAN address the page is no secure context, and has no Wake Lock API.
        browser.open(f"http://{browsers.LAN_NAME}:{standin.port}/")
        awake = ("const v = document.querySelector('video.wake'); return {secure: isSecureContext, "
                 "wake: document.body.dataset.wake, playing: !!v && !v.paused, time: v ? v.currentTime : null};")
        first = {}
        wait_until(lambda: first.update(browser.run(awake)) or first["wake"] in ("video", "none"), 10)
        time.sleep(1.5)
        later = browser.run(awake)
        report(first["secure"] is False and later["wake"] == "video" and later["playing"]
               and later["time"] > first["time"],
               "without a secure context, a muted inline video plays to keep the screen on", [first, later])

        if args.lighthouse and args.node_modules:
            result, log = lighthouse(args, base, root)
            if result is None:
                report(False, "Lighthouse ran", log)
            else:
                a11y = result["categories"]["accessibility"]["score"]
                practices = result["categories"]["best-practices"]["score"]
                report(a11y >= 0.95, f"Lighthouse mobile accessibility {a11y * 100:.0f} (95 or more)",
                       [k for k, v in result["audits"].items() if v.get("score") == 0])
                lost = [f"{k}: {v['title']}" for k, v in result["audits"].items()
                        if v.get("score") is not None and v["score"] < 1
                        and k in {r["id"] for r in result["categories"]["best-practices"]["auditRefs"]}]
                print(f"# Lighthouse best practices {practices * 100:.0f}; points lost on: {lost}")
    finally:
        if browser:
            browser.quit()
        if standin:
            standin.close()
        programs.end()
        if failures:
            for log in ("vantor.err", "sim.err", "firefox.err"):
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
