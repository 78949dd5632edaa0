"""A stand-in in front of vantor's web port for the page tests, until vantor
serves the race record itself: it relays HTTP and the WebSocket to vantor as
they are, answers the race requests (`{"race": true}` and `{"subscribe": {"race":
true, "hz": N}}`) with race records of its own making, and can replace sample values
(display units, flags) on their way to the page. Every record it sent is kept
by tick, so a test can compare the page with the very record it shows."""
import json
import math
import socket
import threading
import time

import wsio

# carIdx, name, number, class id, class name, class colour
CARS = [
    (0, "Pace Car", "0", 11, "Safety", "#ffffff"),
    (1, "Ana Brevik", "7", 1, "GT3", "#ffda59"),
    (2, "Tomas Okafor", "12", 1, "GT3", "#ffda59"),
    (3, "Lena Marsh", "21", 2, "GT4", "#33ceff"),
    (4, "Raj Pillai", "3", 1, "GT3", "#ffda59"),
    (5, "Sam Driver", "44", 1, "GT3", "#ffda59"),
    (6, "Mia Kovacs", "88", 2, "GT4", "#33ceff"),
    (7, "Jon Ueda", "5", 1, "GT3", "#ffda59"),
]
PLAYER = 5


def race_record(tick, session_type="Race", state="running"):
    """The race record at a tick: every value moves with the tick, so two
    records a tenth of a second apart show differently."""
    racing = [c for c in CARS if c[0] != 0]
    shift = (tick // 20) % (len(racing) - 1)  # two neighbours swap places every 2 s
    order = [c[0] for c in racing]
    order[shift], order[shift + 1] = order[shift + 1], order[shift]
    wobble = (tick % 10) / 10
    cars = []
    for position, idx in enumerate(order, start=1):
        _, name, number, class_id, class_name, color = CARS[idx]
        class_position = 1 + sum(1 for other in order[:position - 1] if CARS[other][3] == class_id)
        cars.append({
            "carIdx": idx, "name": name, "abbrev": name[:3].upper(), "number": number,
            "classId": class_id, "className": class_name, "classColor": color, "team": name,
            "iRating": 1500 + 100 * idx, "licence": "A 3.21", "paceCar": False, "spectator": False,
            "position": position, "classPosition": class_position, "officialPosition": position,
            "lap": 7, "lapsCompleted": 6, "lapDistPct": 0.5 - position / 20,
            "gapToLeader": 0.0 if position == 1 else round(1.7 * (position - 1) + wobble, 3),
            "gapToAhead": None if position == 1 else round(1.7 + wobble / 3, 3),
            "onPitRoad": idx == 2 and (tick // 40) % 2 == 1, "inPitStall": False,
            "lastLap": round(90 + 0.37 * idx + 0.1 * ((tick // 50) % 3), 3),
            "bestLap": None if idx == 7 else round(89.5 + 0.31 * idx, 3),
        })
    cars.append({"carIdx": 0, "name": "Pace Car", "abbrev": "PC", "number": "0", "classId": 11,
                 "className": "Safety", "classColor": "#ffffff", "team": "", "iRating": 0, "licence": "",
                 "paceCar": True, "spectator": False, "position": 0, "classPosition": 0,
                 "officialPosition": None, "lap": 0, "lapsCompleted": 0, "lapDistPct": 0.9,
                 "gapToLeader": None, "gapToAhead": None, "onPitRoad": True, "inPitStall": False,
                 "lastLap": None, "bestLap": None})
    me = next(c for c in cars if c["carIdx"] == PLAYER)
    race = session_type == "Race"
    delta = round(0.8 * math.sin(tick / 7), 3)
    return {
        "type": "race", "state": state, "tick": tick,
        "track": {"name": "Stand-in Ring", "length": 4318.0},
        "session": {"num": 2 if race else 0, "type": session_type, "laps": 20 if race else None,
                    "time": None if race else 1800.0, "timeRemain": None if race else round(1500.5 - tick / 10, 1),
                    "lapsRemain": 13 - tick // 600 if race else None, "flag": "green"},
        "player": {"carIdx": PLAYER, "position": me["position"], "classPosition": me["classPosition"],
                   "lap": 7 + tick // 600, "lapsCompleted": 6 + tick // 600, "lapDistPct": 0.45,
                   "lastLap": me["lastLap"], "bestLap": me["bestLap"], "onPitRoad": False,
                   "inPitStall": False, "incidents": 2, "stintLaps": 4},
        "cars": cars,
        "relative": [
            {"carIdx": 4, "gap": round(3.4 + wobble, 3), "lapDiff": 1},
            {"carIdx": 2, "gap": round(1.25 + wobble / 2, 3), "lapDiff": 0},
            {"carIdx": 1, "gap": round(-0.8 - wobble / 4, 3), "lapDiff": 0},
            {"carIdx": 6, "gap": round(-2.55 - wobble, 3), "lapDiff": -1},
        ],
        "laps": [{"lap": n, "time": 91.0 + n / 10, "fuelUsed": 2.31, "clean": True} for n in range(1, 7)],
        "fuel": {"level": round(31.2 - tick / 1000, 3), "tankCapacity": 100.0, "perLap": 2.31,
                 "lapsInTank": round((31.2 - tick / 1000) / 2.31, 3), "lapsLeftInRace": 13.0 if race else None,
                 "toFinish": round(30.03 + tick / 1000, 3) if race else None,
                 "toAdd": round(1.2 + tick / 500, 3) if race else None, "stops": 0 if race else None,
                 "marginLaps": 1, "cleanLapsUsed": 5},
        "delta": {"best": delta, "bestOk": True, "sessionBest": 0.3, "sessionBestOk": True,
                  "optimal": 0.5, "optimalOk": False, "ownBest": -0.1},
    }


class RaceStandIn:
    """makes_records: answer the race requests here (vantor does not serve
    the race record); else pass them on and keep the records vantor sends."""

    def __init__(self, upstream_port, makes_records=True):
        self.upstream = ("127.0.0.1", upstream_port)
        self.makes_records = makes_records
        self.session_type = "Race"
        self.state = "running"
        self.overrides = {}   # sample values replaced on the way to the page
        self.records = {}     # tick -> the record sent
        self.from_page = []   # every JSON message the page sent
        self.allow_input_once = False  # tell the page once that input is allowed, whatever vantor says
        self.paused = False   # no race records while set
        self.lock = threading.Lock()
        self.tick = 0
        self.running = True
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self._accept, daemon=True).start()

    def close(self):
        self.running = False
        self.listener.close()

    def record(self, tick):
        with self.lock:
            return self.records.get(tick)

    def _next_record(self):
        with self.lock:
            self.tick += 1
            record = race_record(self.tick, self.session_type, self.state)
            self.records[self.tick] = record
            self.records.pop(self.tick - 3000, None)
            return record

    def _accept(self):
        while self.running:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(client,), daemon=True).start()

    def _serve(self, client):
        try:
            upstream = socket.create_connection(self.upstream, timeout=5)
            upstream.settimeout(None)
        except OSError:
            client.close()  # vantor is down: the page sees its socket fail
            return
        try:
            head, rest = wsio.read_head(client)
            upstream.sendall(head + rest)
            if b"upgrade: websocket" not in head.lower():
                self._relay_raw(client, upstream)
                return
            answer, early = wsio.read_head(upstream)
            client.sendall(answer)
            send_lock = threading.Lock()
            alive = threading.Event()
            alive.set()
            threading.Thread(target=self._to_page, args=(upstream, early, client, send_lock, alive),
                             daemon=True).start()
            self._from_page(client, rest, upstream, send_lock, alive)
        except (OSError, ConnectionError):
            pass
        finally:
            for s in (client, upstream):
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                s.close()

    def _relay_raw(self, client, upstream):
        def pump(a, b):
            try:
                while True:
                    data = a.recv(65536)
                    if not data:
                        break
                    b.sendall(data)
            except OSError:
                pass
            try:
                b.shutdown(socket.SHUT_WR)
            except OSError:
                pass
        other = threading.Thread(target=pump, args=(upstream, client), daemon=True)
        other.start()
        pump(client, upstream)
        other.join(10)

    def _to_page(self, upstream, early, client, send_lock, alive):
        reader = wsio.FrameReader(upstream, early)
        try:
            while True:
                fin, opcode, payload, raw = reader.frame()
                if opcode == 0x1 and fin and self.allow_input_once and b'"input"' in payload:
                    message = json.loads(payload)
                    if message.get("type") == "input":
                        self.allow_input_once = False
                        message["allowed"] = True
                        raw = wsio.text_frame(json.dumps(message))
                elif opcode == 0x1 and fin and not self.makes_records and b'"race"' in payload:
                    message = json.loads(payload)
                    if message.get("type") == "race" and isinstance(message.get("tick"), int):
                        with self.lock:
                            self.records[message["tick"]] = message
                            self.records.pop(message["tick"] - 3000, None)
                elif opcode == 0x1 and fin and self.overrides and b'"sample"' in payload:
                    message = json.loads(payload)
                    values = message.get("values", {})
                    values.update(self.overrides)
                    raw = wsio.text_frame(json.dumps(message))
                with send_lock:
                    client.sendall(raw)
                if opcode == 0x8:
                    break
        except (OSError, ConnectionError):
            pass
        alive.clear()
        try:
            client.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def _from_page(self, client, rest, upstream, send_lock, alive):
        reader = wsio.FrameReader(client, rest)
        while True:
            fin, opcode, payload, raw = reader.frame()
            if opcode == 0x1 and fin:
                try:
                    self.from_page.append(json.loads(payload))
                except ValueError:
                    pass
            if opcode == 0x1 and fin and self.makes_records and b'"race"' in payload:
                message = json.loads(payload)
                subscribe = message.get("subscribe")
                if isinstance(subscribe, dict) and subscribe.get("race") is True:
                    hz = max(1, min(60, int(subscribe.get("hz", 10))))
                    with send_lock:
                        client.sendall(wsio.text_frame(json.dumps({"type": "ok", "id": message.get("id")})))
                    threading.Thread(target=self._push, args=(client, hz, send_lock, alive),
                                     daemon=True).start()
                    continue
                if message.get("race") is True:
                    if not self.paused:
                        record = dict(self._next_record(), id=message.get("id"))
                        with send_lock:
                            client.sendall(wsio.text_frame(json.dumps(record)))
                    continue
            upstream.sendall(raw)
            if opcode == 0x8:
                return

    def _push(self, client, hz, send_lock, alive):
        while alive.is_set() and self.running:
            if self.paused:
                time.sleep(0.05)
                continue
            frame = wsio.text_frame(json.dumps(self._next_record()))
            try:
                with send_lock:
                    client.sendall(frame)
            except OSError:
                return
            time.sleep(1 / hz)
