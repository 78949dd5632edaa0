// Vantor's browser dashboard. Two WebSockets to the page's own host: one
// subscribed to the variables that change every sample (gear, speed, RPM,
// flags, the car's settings), one to the race record ten times a second
// (positions, laps, lap times, fuel, delta, the cars around). Every shown
// value sits in an element with a data-field; body's data-state says whether
// they are live.
"use strict";

(function () {
  const VARS = [
    "Speed", "RPM", "Gear", "Lap", "DisplayUnits", "SessionFlags", "EngineWarnings", "OnPitRoad",
    "LapCurrentLapTime", "LapLastLapTime", "LapBestLapTime", "PlayerCarPosition",
    "PlayerCarClassPosition", "FuelLevel", "PlayerCarMyIncidentCount", "dcBrakeBias",
    "dcTractionControl", "dcABS", "PitSvFlags", "PitSvFuel",
  ];
  const RACE_HZ = 10;
  const STALE_MS = 1000;
  const ANSWER_MS = 4000;
  const RECONNECT_MS = [500, 1000, 2000];
  const PIT_LIMITER = 0x10; // EngineWarnings bit
  const GALLONS_PER_LITRE = 0.264172;
  // SessionFlags bits, highest priority first, with the name shown.
  const FLAGS = [
    ["checkered", 0x1, "CHECKERED"],
    ["red", 0x10, "RED FLAG"],
    ["black", 0x10000 | 0x20000, "BLACK FLAG"],
    ["meatball", 0x100000, "MEATBALL"],
    ["yellow", 0x8 | 0x100 | 0x4000 | 0x8000, "YELLOW"],
    ["blue", 0x20, "BLUE FLAG"],
    ["white", 0x2, "WHITE FLAG"],
    ["green", 0x4 | 0x400, "GREEN"],
  ];
  // PitSvFlags bits, by the name the pit view's list uses.
  const SERVICES = { lf: 0x01, rf: 0x02, lr: 0x04, rr: 0x08, fuel: 0x10, tearoff: 0x20, repair: 0x40 };
  const STATE_TEXT = {
    offline: "Vantor not reachable", nosim: "Simulator not running", stale: "No data from the simulator",
  };

  const fields = {};
  for (const el of document.querySelectorAll("[data-field]")) fields[el.dataset.field] = el;
  const lights = Array.from(fields["shift-lights"].children);
  const body = document.body;

  // Remembered on this device: the view, night mode, the full-screen flag.
  const saved = {
    get(key, fallback) {
      try { const v = localStorage.getItem("vantor." + key); return v === null ? fallback : v; } catch (e) { return fallback; }
    },
    set(key, value) { try { localStorage.setItem("vantor." + key, String(value)); } catch (e) { /* private mode */ } },
  };

  let sample = {};       // the newest sample's values
  let race = null;       // the newest race record, null until one came
  let lastSampleAt = -Infinity;
  let inputAllowed = false; // until Vantor says this device may send commands
  let metric = true;
  let shift = { first: 0, shift: 0, last: 0, blink: 0 };
  let sessionUpdate = -1;
  let lastRaceAsk = -Infinity;

  // ---- formatting -------------------------------------------------------
  const known = (v) => typeof v === "number" && isFinite(v);
  const fixed = (v, digits) => known(v) ? v.toFixed(digits) : "–";

  function lapTime(seconds) {
    if (!known(seconds) || !(seconds > 0)) return "–:––.–––";
    const m = Math.floor(seconds / 60);
    const s = seconds - 60 * m;
    return m + ":" + (s < 10 ? "0" : "") + s.toFixed(3);
  }

  function duration(seconds) {
    if (!known(seconds) || seconds < 0 || seconds >= 604800) return "";
    const h = Math.floor(seconds / 3600);
    const m = Math.floor((seconds % 3600) / 60);
    const s = Math.floor(seconds % 60);
    return (h ? h + ":" + String(m).padStart(2, "0") : m) + ":" + String(s).padStart(2, "0");
  }

  const gearText = (g) => !known(g) ? "–" : g < 0 ? "R" : g === 0 ? "N" : String(g);
  const place = (p) => known(p) && p > 0 ? "P" + p : "–";
  const fuelUnit = () => metric ? "l" : "gal";
  const fuelShown = (litres, digits) => known(litres) ? (litres * (metric ? 1 : GALLONS_PER_LITRE)).toFixed(digits) : "–";

  function show(name, text) {
    const el = fields[name];
    if (el && el.textContent !== text) el.textContent = text;
  }

  function showIf(name, on) {
    for (const el of document.querySelectorAll('[data-car="' + name + '"]')) el.hidden = !on;
  }

  // ---- the sample: what changes every frame -----------------------------
  function showSample(v) {
    sample = v;
    lastSampleAt = performance.now();
    metric = v.DisplayUnits !== 0;
    const speed = known(v.Speed) ? v.Speed * (metric ? 3.6 : 2.2369363) : null;
    show("gear", gearText(v.Gear));
    show("speed", fixed(speed, 0));
    show("speed-unit", metric ? "km/h" : "mph");
    showRpm(v.RPM);
    show("lap-current", lapTime(v.LapCurrentLapTime));
    show("fuel", fuelShown(v.FuelLevel, 1));
    show("fuel-unit", fuelUnit());
    show("pit-fuel-unit", metric ? "litres" : "gallons");
    fields["pit-limiter"].hidden = !(known(v.EngineWarnings) && (v.EngineWarnings & PIT_LIMITER));
    fields["pit-road"].hidden = v.OnPitRoad !== true;
    show("incidents", known(v.PlayerCarMyIncidentCount) ? v.PlayerCarMyIncidentCount + "x" : "–");
    showIf("bias", known(v.dcBrakeBias));
    show("brake-bias", fixed(v.dcBrakeBias, 1) + " %");
    showIf("tc", known(v.dcTractionControl));
    show("traction", fixed(v.dcTractionControl, 0));
    showIf("abs", known(v.dcABS));
    show("abs", fixed(v.dcABS, 0));
    showPitRequested(v.PitSvFlags, v.PitSvFuel);
    if (!race) { // without the race record, what the variables tell
      show("position", place(v.PlayerCarPosition));
      show("class-position", place(v.PlayerCarClassPosition));
      show("lap", known(v.Lap) ? String(v.Lap) : "–");
      show("lap-last", lapTime(v.LapLastLapTime));
      show("lap-best", lapTime(v.LapBestLapTime));
    }
    updateState();
  }

  function showRpm(rpm) {
    show("rpm", fixed(rpm, 0));
    const top = shift.blink || shift.last || 8000;
    document.getElementById("rpm-fill").style.width =
      (known(rpm) ? Math.min(100, Math.max(0, (100 * rpm) / top)) : 0) + "%";
    let state = "off";
    let lit = 0;
    if (known(rpm) && shift.first > 0 && shift.last > shift.first) {
      if (shift.blink > 0 && rpm >= shift.blink) state = "blink";
      else if (shift.shift > 0 && rpm >= shift.shift) state = "shift";
      else if (rpm >= shift.first) {
        state = "on";
        lit = Math.ceil((lights.length * (rpm - shift.first)) / (shift.last - shift.first));
      }
    }
    fields["shift-lights"].dataset.state = state;
    lights.forEach((light, i) => light.classList.toggle("on", state === "on" && i < lit));
  }

  function flagOf(bits) {
    if (known(bits)) for (const [kind, mask, label] of FLAGS) if (bits & mask) return [kind, label];
    return ["none", ""];
  }

  function showFlag() {
    const [kind, label] = body.dataset.state === "live" ? flagOf(sample.SessionFlags) : ["none", ""];
    const banner = fields.flags;
    if (banner.dataset.flag !== kind) banner.dataset.flag = kind;
    show("flags", label);
    const full = document.getElementById("flag-full");
    full.dataset.flag = kind;
    full.hidden = !(body.dataset.flagmode === "on" && kind !== "none");
    show("flag-full", label);
  }

  function showPitRequested(flags, fuel) {
    for (const li of fields["pit-requested"].children) {
      const on = known(flags) && (flags & SERVICES[li.dataset.service]) !== 0;
      li.classList.toggle("on", on);
    }
    show("pit-fuel-requested", known(fuel) && (flags & SERVICES.fuel) ? fuelShown(fuel, 1) + " " + fuelUnit() : "");
  }

  // ---- the race record: positions, laps, fuel, delta, other cars --------
  function showRace(r) {
    race = r;
    body.dataset.raceTick = String(r.tick);
    body.dataset.race = "yes";
    const p = r.player || {};
    const s = r.session || {};
    const f = r.fuel || {};
    show("session", [s.type, r.track && r.track.name].filter(Boolean).join(" · ") || "Vantor");
    show("position", place(p.position));
    show("class-position", place(p.classPosition));
    show("lap", known(p.lap) ? String(p.lap) : "–");
    show("laps-total", known(s.laps) ? "/ " + s.laps : "");
    const time = duration(s.timeRemain);
    show("remaining", known(s.lapsRemain) ? s.lapsRemain + " to go" : time ? time + " left" : "–");
    show("lap-last", lapTime(p.lastLap));
    show("lap-best", lapTime(p.bestLap));
    show("fuel-per-lap", known(f.perLap) ? fuelShown(f.perLap, 2) + " " + fuelUnit() : "–");
    show("fuel-laps", fixed(f.lapsInTank, 1));
    show("fuel-to-finish", known(f.toFinish) ? fuelShown(f.toFinish, 1) + " " + fuelUnit() : "–");
    show("to-add", known(f.toAdd) ? fuelShown(f.toAdd, 1) + " " + fuelUnit() : "–");
    fields["fill-to-finish"].disabled = !inputAllowed || !known(f.toAdd);
    showDelta(r.delta || {});
    showRelative(r);
    showStandings(r);
  }

  function showDelta(d) {
    const value = d.bestOk !== false && known(d.best) ? d.best : null;
    const el = fields.delta;
    el.dataset.sign = value === null ? "none" : value <= 0 ? "faster" : "slower";
    show("delta", value === null ? "–" : (value > 0 ? "+" : value < 0 ? "−" : "±") + Math.abs(value).toFixed(2));
    const fill = document.getElementById("delta-fill");
    const part = value === null ? 0 : Math.min(1, Math.abs(value) / 2) * 50;
    fill.style.width = part + "%";
    fill.style.left = value !== null && value < 0 ? 50 - part + "%" : "50%";
    fill.dataset.sign = el.dataset.sign;
  }

  function carsById(r) {
    const map = new Map();
    for (const c of r.cars || []) map.set(c.carIdx, c);
    return map;
  }

  // Replaces a list's children with the rows only where they changed.
  function fillRows(parent, rows, make) {
    while (parent.children.length > rows.length) parent.lastElementChild.remove();
    rows.forEach((row, i) => {
      const key = JSON.stringify(row);
      let el = parent.children[i];
      if (el && el.dataset.key === key) return;
      const fresh = make(row);
      fresh.dataset.key = key;
      if (el) parent.replaceChild(fresh, el); else parent.appendChild(fresh);
    });
  }

  function cell(tag, text, className) {
    const el = document.createElement(tag);
    el.textContent = text;
    if (className) el.className = className;
    return el;
  }

  function numberBadge(car) {
    const el = cell("span", "#" + (car.number || "?"), "num");
    if (car.classColor) el.style.setProperty("--class", car.classColor);
    return el;
  }

  function showRelative(r) {
    const cars = carsById(r);
    const me = r.player ? r.player.carIdx : -1;
    const entries = (r.relative || []).slice();
    if (!entries.some((e) => e.carIdx === me) && cars.has(me)) {
      const at = entries.findIndex((e) => e.gap < 0);
      entries.splice(at < 0 ? entries.length : at, 0, { carIdx: me, gap: 0, lapDiff: 0 });
    }
    const rows = entries.filter((e) => cars.has(e.carIdx)).map((e) => {
      const c = cars.get(e.carIdx);
      return { idx: e.carIdx, me: e.carIdx === me, pos: place(c.position), number: c.number, name: c.name,
               color: c.classColor, gap: e.carIdx === me ? "" : fixed(Math.abs(e.gap), 1),
               laps: e.lapDiff > 0 ? "+" + e.lapDiff + "L" : e.lapDiff < 0 ? "−" + -e.lapDiff + "L" : "",
               pit: c.onPitRoad === true };
    });
    fillRows(fields.relative, rows, (row) => {
      const li = document.createElement("li");
      li.dataset.car = String(row.idx);
      li.className = (row.me ? "player " : "") + (row.laps.startsWith("+") ? "lapping" : row.laps ? "lapped" : "");
      li.append(cell("span", row.pos, "pos"), numberBadge({ number: row.number, classColor: row.color }),
                cell("span", row.name || "", "name"), cell("span", row.pit ? "PIT" : "", "pit"),
                cell("span", row.laps, "laps"), cell("span", row.gap, "gap"));
      return li;
    });
  }

  function showStandings(r) {
    const raceSession = r.session && r.session.type === "Race";
    show("gap-head", raceSession ? "Gap" : "Best");
    const me = r.player ? r.player.carIdx : -1;
    const rows = (r.cars || []).filter((c) => !c.paceCar && !c.spectator).map((c) => ({
      idx: c.carIdx, me: c.carIdx === me, pos: place(c.position), number: c.number, name: c.name,
      cls: c.className || "", color: c.classColor,
      gap: raceSession ? (c.position === 1 ? "Leader" : known(c.gapToLeader) ? "+" + c.gapToLeader.toFixed(1) : "–")
        : lapTime(c.bestLap),
      last: lapTime(c.lastLap), pit: c.onPitRoad === true || c.inPitStall === true,
    }));
    fillRows(fields.standings, rows, (row) => {
      const tr = document.createElement("tr");
      tr.dataset.car = String(row.idx);
      if (row.me) tr.className = "player";
      const num = document.createElement("td");
      num.append(numberBadge({ number: row.number, classColor: row.color }));
      tr.append(cell("td", row.pos), num, cell("td", row.name || "", "name"), cell("td", row.cls, "cls"),
                cell("td", row.gap), cell("td", row.last), cell("td", row.pit ? "PIT" : "", "pit"));
      return tr;
    });
  }

  // Shift points from the session text.
  function readSession(text) {
    const value = (key) => {
      const m = new RegExp("^\\s*" + key + ":\\s*(.*)$", "m").exec(text);
      return m ? parseFloat(m[1]) || 0 : 0;
    };
    shift = { first: value("DriverCarSLFirstRPM"), shift: value("DriverCarSLShiftRPM"),
              last: value("DriverCarSLLastRPM"), blink: value("DriverCarSLBlinkRPM") };
  }

  // ---- the page's state: live, stale, no simulator, no Vantor -----------
  function updateState() {
    let state = "live";
    const now = performance.now();
    if (!main.isOpen()) state = "offline";
    else if (now - lastSampleAt > STALE_MS) {
      state = race && race.state !== "running" ? "nosim" : "stale";
      // Without samples nothing may be pushed: ask once a second whether the
      // simulator is there at all.
      if (now - lastRaceAsk > STALE_MS) {
        lastRaceAsk = now;
        raceLink.send({ race: true });
      }
    }
    if (body.dataset.state !== state) {
      body.dataset.state = state;
      fields.state.hidden = state === "live";
      show("state", STATE_TEXT[state] || "");
    }
    showFlag();
  }

  // ---- commands and their results ---------------------------------------
  const pending = new Map(); // id -> resolve

  // Sends one command; resolves with {ok, text} from Vantor's answer.
  function command(message) {
    return new Promise((resolve) => {
      const id = main.send(message);
      if (id === null) { resolve({ ok: false, text: "not connected" }); return; }
      const timer = setTimeout(() => { pending.delete(id); resolve({ ok: false, text: "no answer" }); }, ANSWER_MS);
      pending.set(id, (m) => {
        clearTimeout(timer);
        // Vantor takes a command while the simulator is gone, and drops it.
        if (m.type !== "error" && body.dataset.state === "nosim") resolve({ ok: false, text: STATE_TEXT.nosim.toLowerCase() });
        else if (m.type !== "error") resolve({ ok: true, text: "done" });
        else if (/not allowed/i.test(m.error || "")) {
          main.send({ input: true }); // the setting may have changed: ask again
          resolve({ ok: false, refused: true, text: "refused" });
        } else resolve({ ok: false, text: m.error || "error" });
      });
    });
  }

  // Shows the result in the button that was tapped.
  function showResult(button, result) {
    const out = button.querySelector(".result") || button.appendChild(cell("span", "", "result"));
    button.dataset.result = result.ok ? "ok" : result.refused ? "refused" : "error";
    out.textContent = result.ok ? "✓ " + result.text : (result.refused ? "✕ " : "! ") + result.text;
    clearTimeout(button.resultTimer);
    button.resultTimer = setTimeout(() => { delete button.dataset.result; out.textContent = ""; }, 5000);
  }

  async function run(button, messages) {
    button.dataset.result = "busy";
    const results = await Promise.all(messages.map(command));
    showResult(button, results.find((r) => !r.ok) || results[0]);
  }

  function fuelAmountLitres() {
    const shown = Math.max(0, parseFloat(document.getElementById("fuel-amount").value) || 0);
    return Math.min(999, Math.ceil(shown / (metric ? 1 : GALLONS_PER_LITRE) - 1e-9));
  }

  const PIT = {
    fuel: () => [{ pit: "fuel", value: fuelAmountLitres() }],
    tyres: () => ["lf", "rf", "lr", "rr"].map((t) => ({ pit: t, value: 0 })),
    cleartires: () => [{ pit: "cleartires" }],
    tearoff: () => [{ pit: "tearoff" }],
    fastrepair: () => [{ pit: "fastrepair" }],
    clear: () => [{ pit: "clear" }],
  };

  for (const button of document.querySelectorAll("[data-pit]")) {
    button.addEventListener("click", () => {
      const kind = button.dataset.pit;
      if (kind === "clear") {
        fields["clear-confirm"].hidden = true;
        run(fields["clear-ask"], PIT.clear());
      } else run(button, PIT[kind]());
    });
  }
  fields["clear-ask"].addEventListener("click", () => {
    fields["clear-confirm"].hidden = false;
    fields["clear-confirm"].querySelector("button").focus();
  });
  fields["clear-cancel"].addEventListener("click", () => { fields["clear-confirm"].hidden = true; });
  fields["fill-to-finish"].addEventListener("click", () => {
    const toAdd = race && race.fuel ? race.fuel.toAdd : null;
    if (known(toAdd)) document.getElementById("fuel-amount").value = String(Math.ceil(toAdd * (metric ? 1 : GALLONS_PER_LITRE)));
  });
  for (const button of document.querySelectorAll("[data-step]")) {
    button.addEventListener("click", () => {
      const input = document.getElementById("fuel-amount");
      input.value = String(Math.max(0, (parseFloat(input.value) || 0) + Number(button.dataset.step)));
    });
  }

  function showMacros(texts) {
    const box = fields.macros;
    box.textContent = "";
    texts.forEach((text, i) => {
      const label = text.replace(/\$$/, "").trim();
      if (!label) return;
      const button = cell("button", label, "cmd");
      button.type = "button";
      button.dataset.macro = String(i + 1);
      button.append(cell("span", "", "result"));
      button.addEventListener("click", () => run(button, [{ macro: i + 1 }]));
      box.appendChild(button);
    });
    if (!box.children.length) box.append(cell("p", "No chat macros are set in the simulator.", "notice"));
    showInput();
  }

  // Commands are offered only to a device the input setting lets in.
  function showInput() {
    fields["input-notice"].hidden = inputAllowed;
    fields["chat-notice"].hidden = inputAllowed;
    for (const b of document.querySelectorAll("#view-pit .cmd, #view-chat .cmd")) {
      if (b !== fields["fill-to-finish"]) b.disabled = !inputAllowed;
    }
    fields["fill-to-finish"].disabled = !inputAllowed || !(race && race.fuel && known(race.fuel.toAdd));
    body.dataset.input = inputAllowed ? "allowed" : "refused";
  }

  // ---- the connections --------------------------------------------------
  // A WebSocket to the page's own host that comes back by itself.
  function Link(onOpen, onMessage) {
    let socket = null;
    let attempt = 0;
    let nextId = 1;
    const open = () => {
      socket = new WebSocket((location.protocol === "https:" ? "wss://" : "ws://") + location.host + "/");
      socket.onopen = () => { attempt = 0; onOpen(); updateState(); };
      socket.onmessage = (event) => {
        let m;
        try { m = JSON.parse(event.data); } catch (e) { return; }
        if (m && typeof m === "object") onMessage(m);
      };
      socket.onclose = () => {
        socket = null;
        updateState();
        setTimeout(open, RECONNECT_MS[Math.min(attempt++, RECONNECT_MS.length - 1)]);
      };
    };
    this.open = open;
    this.isOpen = () => socket !== null && socket.readyState === WebSocket.OPEN;
    this.send = (message) => {
      if (!this.isOpen()) return null;
      message.id = nextId++;
      socket.send(JSON.stringify(message));
      return message.id;
    };
  }

  const main = new Link(() => {
    sessionUpdate = -1;
    main.send({ subscribe: { vars: VARS, hz: 0 } }); // every sample the simulator makes
    main.send({ input: true });
    main.send({ autochat: true });
  }, (m) => {
    if (m.id !== undefined && pending.has(m.id)) {
      const done = pending.get(m.id);
      pending.delete(m.id);
      done(m);
      return;
    }
    switch (m.type) {
      case "sample":
        body.dataset.tick = String(m.tick); // the sample shown, for tests and tools
        showSample(m.values || {});
        if (typeof m.update === "number" && m.update !== sessionUpdate) {
          sessionUpdate = m.update;
          main.send({ session: "DriverInfo:" });
        }
        break;
      case "session": if (typeof m.text === "string") readSession(m.text); break;
      case "autochat": showMacros(Array.isArray(m.texts) ? m.texts : []); break;
      case "input": inputAllowed = m.allowed === true; showInput(); break;
      default: break;
    }
  });

  const raceLink = new Link(() => raceLink.send({ subscribe: { race: true, hz: RACE_HZ } }), (m) => {
    if (m.type === "race") showRace(m);
  });

  // ---- views and switches -----------------------------------------------
  const VIEWS = ["dash", "relative", "standings", "pit", "chat"];

  function selectView(view) {
    if (!VIEWS.includes(view)) view = "dash";
    body.dataset.view = view;
    for (const b of document.querySelectorAll("#tabs [data-view]")) b.setAttribute("aria-pressed", String(b.dataset.view === view));
    saved.set("view", view);
  }

  for (const b of document.querySelectorAll("#tabs [data-view]")) b.addEventListener("click", () => selectView(b.dataset.view));

  function setToggle(name, on) {
    body.dataset[name] = on ? "on" : "off";
    document.querySelector('[data-toggle="' + name + '"]').setAttribute("aria-pressed", String(on));
    if (name !== "fullscreen") saved.set(name, on ? "on" : "off");
    showFlag();
  }

  const root = document.documentElement;
  const enterFullscreen = root.requestFullscreen || root.webkitRequestFullscreen;
  const fullscreenElement = () => document.fullscreenElement || document.webkitFullscreenElement;
  const fullButton = document.querySelector('[data-toggle="fullscreen"]');
  fullButton.hidden = !enterFullscreen;
  for (const b of document.querySelectorAll("[data-toggle]")) {
    b.addEventListener("click", () => {
      const name = b.dataset.toggle;
      if (name !== "fullscreen") { setToggle(name, body.dataset[name] !== "on"); return; }
      if (fullscreenElement()) (document.exitFullscreen || document.webkitExitFullscreen).call(document);
      else Promise.resolve(enterFullscreen.call(root)).catch(() => {});
    });
  }
  for (const event of ["fullscreenchange", "webkitfullscreenchange"])
    document.addEventListener(event, () => setToggle("fullscreen", !!fullscreenElement()));

  // ---- keeping the screen on --------------------------------------------
  // The Wake Lock API where the page is a secure context; on a LAN address it
  // is not, so there a muted inline video loops while the page is visible,
  // which phone browsers take as a reason not to dim the screen. The video is
  // recorded here from a canvas: nothing is downloaded.
  const wake = {
    lock: null,
    video: null,
    async keep() {
      if (document.visibilityState !== "visible") return;
      if (navigator.wakeLock && window.isSecureContext) {
        try {
          if (!this.lock) {
            this.lock = await navigator.wakeLock.request("screen");
            this.lock.addEventListener("release", () => { this.lock = null; });
          }
          body.dataset.wake = "lock";
          return;
        } catch (e) { /* refused: the video below */ }
      }
      try {
        if (!this.video) this.video = await loopVideo();
        await this.video.play();
        body.dataset.wake = "video";
      } catch (e) {
        body.dataset.wake = "none";
      }
    },
  };

  function loopVideo() {
    const canvas = document.createElement("canvas");
    canvas.width = canvas.height = 16;
    const paint = canvas.getContext("2d");
    let frame = 0;
    const draw = () => { paint.fillStyle = frame++ % 2 ? "#0b0d10" : "#0c0e11"; paint.fillRect(0, 0, 16, 16); };
    draw();
    const stream = canvas.captureStream(10);
    const timer = setInterval(draw, 100);
    const video = document.createElement("video");
    video.muted = true;
    video.loop = true;
    video.setAttribute("muted", "");
    video.setAttribute("playsinline", "");
    video.setAttribute("aria-hidden", "true");
    video.className = "wake";
    document.body.appendChild(video);
    if (!window.MediaRecorder) { video.srcObject = stream; return Promise.resolve(video); }
    // A recorded clip loops as a file would; a live stream is the fallback.
    return new Promise((resolve) => {
      const chunks = [];
      const recorder = new MediaRecorder(stream);
      recorder.ondataavailable = (e) => { if (e.data.size) chunks.push(e.data); };
      recorder.onstop = () => {
        clearInterval(timer);
        if (chunks.length) video.src = URL.createObjectURL(new Blob(chunks, { type: recorder.mimeType }));
        else video.srcObject = stream;
        resolve(video);
      };
      recorder.start();
      setTimeout(() => recorder.stop(), 1000);
    });
  }

  document.addEventListener("visibilitychange", () => wake.keep());
  // A browser that plays video only after a tap gets it at the first tap.
  document.addEventListener("pointerdown", () => { if (body.dataset.wake !== "lock" && body.dataset.wake !== "video") wake.keep(); });

  // ---- start ------------------------------------------------------------
  selectView(saved.get("view", "dash"));
  setToggle("night", saved.get("night", "off") === "on");
  setToggle("flagmode", saved.get("flagmode", "off") === "on");
  setToggle("fullscreen", false);
  showInput();
  setInterval(updateState, 250);
  main.open();
  raceLink.open();
  wake.keep();
})();
