// Vantor's browser dashboard: one WebSocket to the page's own host, a
// subscription to the variables shown here, the session text for shift
// points and names, and every shown value in an element with a data-field.
"use strict";

(function () {
  const VARS = [
    "Speed", "RPM", "Gear", "Lap", "LapCompleted", "SessionLapsRemainEx", "SessionLapsRemain",
    "SessionTimeRemain", "PlayerCarPosition", "PlayerCarClassPosition", "PlayerCarIdx",
    "LapCurrentLapTime", "LapLastLapTime", "LapBestLapTime", "FuelLevel", "SessionFlags",
    "EngineWarnings", "AirTemp", "TrackTempCrew", "TrackTemp", "DisplayUnits",
    "CarIdxPosition", "CarIdxClassPosition", "CarIdxLap", "CarIdxF2Time", "OnPitRoad",
  ];
  const STALE_MS = 1000;
  const RECONNECT_MS = [500, 1000, 2000];
  const PIT_LIMITER = 0x10; // EngineWarnings bit
  // SessionFlags bits, highest priority first.
  const FLAGS = [
    ["checkered", 0x1, "CHECKERED"],
    ["red", 0x10, "RED FLAG"],
    ["black", 0x10000 | 0x20000, "BLACK FLAG"],
    ["meatball", 0x100000, "MEATBALL"],
    ["caution", 0x4000 | 0x8000, "CAUTION"],
    ["yellow", 0x8 | 0x100, "YELLOW"],
    ["blue", 0x20, "BLUE FLAG"],
    ["white", 0x2, "WHITE FLAG"],
    ["green", 0x4 | 0x400, "GREEN"],
  ];

  const fields = {};
  for (const el of document.querySelectorAll("[data-field]")) fields[el.dataset.field] = el;
  const lights = Array.from(fields["shift-lights"].children);
  const rpmFill = document.getElementById("rpm-fill");

  let socket = null;
  let attempt = 0;
  let lastSampleAt = 0;
  let sessionUpdate = -1;
  let shift = { first: 0, shift: 0, last: 0, blink: 0 };
  let drivers = new Map(); // CarIdx -> { number, name }
  let fuelAtLap = []; // [lap, fuel] at each lap crossing
  let lastLap = null;
  let nextId = 1;

  function show(name, text) {
    const el = fields[name];
    if (el && el.textContent !== text) el.textContent = text;
  }

  function number(v, digits) {
    return typeof v === "number" && isFinite(v) ? v.toFixed(digits) : "–";
  }

  function lapTime(seconds) {
    if (typeof seconds !== "number" || !(seconds > 0)) return "–:––.–––";
    const m = Math.floor(seconds / 60);
    const s = seconds - 60 * m;
    return m + ":" + (s < 10 ? "0" : "") + s.toFixed(3);
  }

  function gearText(g) {
    if (typeof g !== "number") return "–";
    return g < 0 ? "R" : g === 0 ? "N" : String(g);
  }

  function duration(seconds) {
    if (typeof seconds !== "number" || seconds < 0 || seconds >= 604800) return "";
    const h = Math.floor(seconds / 3600);
    const m = Math.floor((seconds % 3600) / 60);
    const s = Math.floor(seconds % 60);
    return (h ? h + ":" + String(m).padStart(2, "0") : m) + ":" + String(s).padStart(2, "0");
  }

  function showFlag(bits) {
    const el = fields.flags;
    let kind = "none";
    let text = "";
    if (typeof bits === "number") {
      for (const [name, mask, label] of FLAGS) {
        if (bits & mask) { kind = name; text = label; break; }
      }
    }
    if (el.dataset.flag !== kind) {
      el.dataset.flag = kind;
      el.className = "banner flag " + kind;
    }
    show("flags", text);
  }

  function showRpm(rpm) {
    show("rpm", number(rpm, 0));
    const top = shift.blink || shift.last || 8000;
    rpmFill.style.width = (typeof rpm === "number" ? Math.min(100, Math.max(0, (100 * rpm) / top)) : 0) + "%";
    let state = "off";
    let lit = 0;
    if (typeof rpm === "number" && shift.first > 0 && shift.last > shift.first) {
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

  // Litres per lap from the fuel at each lap crossing; refuelling starts over.
  function trackFuel(lap, fuel) {
    if (typeof lap !== "number" || typeof fuel !== "number") return;
    if (lastLap !== null && lap > lastLap) {
      const previous = fuelAtLap[fuelAtLap.length - 1];
      if (previous && fuel > previous[1]) fuelAtLap = [];
      fuelAtLap.push([lap, fuel]);
      if (fuelAtLap.length > 6) fuelAtLap.shift();
    } else if (lastLap !== null && lap < lastLap) {
      fuelAtLap = [];
    }
    lastLap = lap;
  }

  function fuelPerLap() {
    if (fuelAtLap.length < 2) return null;
    const first = fuelAtLap[0];
    const last = fuelAtLap[fuelAtLap.length - 1];
    const laps = last[0] - first[0];
    const used = first[1] - last[1];
    return laps > 0 && used > 0 ? used / laps : null;
  }

  function showSample(v, update) {
    lastSampleAt = performance.now();
    setStale(false);
    const metric = v.DisplayUnits !== 0;
    const speed = typeof v.Speed === "number" ? v.Speed * (metric ? 3.6 : 2.2369363) : null;
    show("gear", gearText(v.Gear));
    show("speed", number(speed, 0));
    show("speed-unit", metric ? "km/h" : "mph");
    showRpm(v.RPM);
    show("lap", typeof v.Lap === "number" ? String(v.Lap) : "–");
    const lapsLeft = typeof v.SessionLapsRemainEx === "number" ? v.SessionLapsRemainEx : v.SessionLapsRemain;
    const timeLeft = duration(v.SessionTimeRemain);
    show("remaining", typeof lapsLeft === "number" && lapsLeft >= 0 && lapsLeft < 32767
      ? lapsLeft + " to go" : timeLeft ? timeLeft + " left" : "–");
    show("position", v.PlayerCarPosition > 0 ? "P" + v.PlayerCarPosition : "–");
    show("class-position", v.PlayerCarClassPosition > 0 ? "P" + v.PlayerCarClassPosition : "–");
    show("lap-current", lapTime(v.LapCurrentLapTime));
    show("lap-last", lapTime(v.LapLastLapTime));
    show("lap-best", lapTime(v.LapBestLapTime));

    trackFuel(typeof v.LapCompleted === "number" ? v.LapCompleted : v.Lap, v.FuelLevel);
    const gallons = metric ? 1 : 0.264172;
    const perLap = fuelPerLap();
    show("fuel", typeof v.FuelLevel === "number" ? (v.FuelLevel * gallons).toFixed(1) : "–");
    show("fuel-unit", metric ? "l" : "gal");
    show("fuel-per-lap", perLap ? (perLap * gallons).toFixed(2) : "–");
    show("fuel-laps", perLap && typeof v.FuelLevel === "number" ? (v.FuelLevel / perLap).toFixed(1) : "–");

    const limiter = typeof v.EngineWarnings === "number" && (v.EngineWarnings & PIT_LIMITER) !== 0;
    fields["pit-limiter"].hidden = !limiter;
    fields["pit-limiter"].dataset.on = String(limiter);
    showFlag(v.SessionFlags);
    const temp = (c) => typeof c === "number" ? (metric ? c.toFixed(1) + " °C" : (c * 1.8 + 32).toFixed(0) + " °F") : "–";
    show("air-temp", temp(v.AirTemp));
    show("track-temp", temp(typeof v.TrackTempCrew === "number" ? v.TrackTempCrew : v.TrackTemp));

    if (!document.getElementById("view-standings").hidden) showStandings(v);
    if (typeof update === "number" && update !== sessionUpdate) {
      sessionUpdate = update;
      send({ session: "" });
    }
  }

  function showStandings(v) {
    const body = fields.standings;
    const positions = v.CarIdxPosition;
    if (!Array.isArray(positions)) return;
    const player = v.PlayerCarIdx;
    const cars = [];
    positions.forEach((pos, idx) => { if (pos > 0) cars.push({ idx, pos }); });
    cars.sort((a, b) => a.pos - b.pos);
    const at = cars.findIndex((c) => c.idx === player);
    const from = Math.max(0, Math.min(at < 0 ? 0 : at - 4, cars.length - 9));
    const shown = cars.slice(from, from + 9);
    const gaps = Array.isArray(v.CarIdxF2Time) ? v.CarIdxF2Time : [];
    const base = at >= 0 && typeof gaps[player] === "number" ? gaps[player] : 0;
    const rows = shown.map((c) => {
      const d = drivers.get(c.idx) || { number: "", name: "Car " + c.idx };
      const gap = c.idx === player ? "" : typeof gaps[c.idx] === "number" ? (gaps[c.idx] - base >= 0 ? "+" : "") + (gaps[c.idx] - base).toFixed(1) : "";
      return [c.idx === player, "P" + c.pos, d.number, d.name, gap];
    });
    while (body.rows.length > rows.length) body.deleteRow(-1);
    rows.forEach((r, i) => {
      const tr = body.rows[i] || body.insertRow();
      tr.className = r[0] ? "player" : "";
      for (let k = 1; k < r.length; ++k) {
        const td = tr.cells[k - 1] || tr.insertCell();
        if (td.textContent !== r[k]) td.textContent = r[k];
      }
    });
  }

  // The few session values the page needs, from the whole session text.
  function readSession(text) {
    const value = (key) => {
      const m = new RegExp("^\\s*" + key + ":\\s*(.*)$", "m").exec(text);
      return m ? m[1].trim() : null;
    };
    shift = {
      first: parseFloat(value("DriverCarSLFirstRPM")) || 0,
      shift: parseFloat(value("DriverCarSLShiftRPM")) || 0,
      last: parseFloat(value("DriverCarSLLastRPM")) || 0,
      blink: parseFloat(value("DriverCarSLBlinkRPM")) || 0,
    };
    const list = new Map();
    const block = /^ Drivers:\n([\s\S]*?)(?=^\S|^ \S)/m.exec(text + "\nEnd:");
    if (block) {
      for (const entry of block[1].split(/^ - /m).slice(1)) {
        const get = (key) => { const m = new RegExp("(?:^|\\n)\\s*" + key + ":\\s*(.*)").exec(entry); return m ? m[1].trim() : ""; };
        const idx = parseInt(get("CarIdx"), 10);
        if (!isNaN(idx)) list.set(idx, { number: get("CarNumber").replace(/"/g, ""), name: get("UserName") });
      }
    }
    drivers = list;
  }

  let inputAllowed = false; // until the server says this device may send commands

  function showMacros(texts) {
    const box = fields.macros;
    box.textContent = "";
    texts.forEach((text, i) => {
      const label = text.replace(/\$$/, "").trim();
      if (!label) return;
      const button = document.createElement("button");
      button.type = "button";
      button.textContent = label;
      button.dataset.macro = String(i + 1);
      button.addEventListener("click", () => send({ macro: i + 1 }));
      box.appendChild(button);
    });
    addPitButtons(box);
    showCommands();
  }

  // Pit service, as a button box would send it: the name and, for fuel, litres.
  function addPitButtons(box) {
    const row = document.createElement("div");
    row.className = "pit";
    const litres = document.createElement("input");
    litres.type = "number";
    litres.min = "0";
    litres.max = "999";
    litres.value = "20";
    litres.setAttribute("aria-label", "Litres to add");
    const pit = [["Fuel", () => ({ pit: "fuel", value: Math.max(0, Math.min(65535, parseInt(litres.value, 10) || 0)) })],
                 ["Tear-off", () => ({ pit: "tearoff" })], ["Fast repair", () => ({ pit: "fastrepair" })],
                 ["No tyres", () => ({ pit: "cleartires" })], ["Clear all", () => ({ pit: "clear" })]];
    row.appendChild(litres);
    for (const [label, message] of pit) {
      const button = document.createElement("button");
      button.type = "button";
      button.textContent = label;
      button.dataset.pit = label.toLowerCase();
      button.addEventListener("click", () => send(message()));
      row.appendChild(button);
    }
    box.appendChild(row);
  }

  // Commands are offered only to a device the input setting lets in.
  function showCommands() {
    const toggle = document.getElementById("macro-toggle");
    toggle.hidden = !inputAllowed || fields.macros.children.length === 0;
    if (toggle.hidden) fields.macros.hidden = true;
  }

  function setStale(stale) {
    fields.stale.hidden = !stale || !fields.connection.hidden;
  }

  function send(message) {
    if (socket && socket.readyState === WebSocket.OPEN) {
      message.id = nextId++;
      socket.send(JSON.stringify(message));
    }
  }

  function onMessage(event) {
    let m;
    try { m = JSON.parse(event.data); } catch (e) { return; }
    switch (m.type) {
      case "sample":
        document.body.dataset.tick = String(m.tick); // the sample shown, for tests and tools
        showSample(m.values || {}, m.update);
        break;
      case "session": if (typeof m.text === "string") readSession(m.text); break;
      case "autochat": showMacros(m.texts || []); break;
      case "input": inputAllowed = m.allowed === true; showCommands(); break;
      default: break;
    }
  }

  function connect() {
    const url = (location.protocol === "https:" ? "wss://" : "ws://") + location.host + "/";
    socket = new WebSocket(url);
    socket.onopen = () => {
      attempt = 0;
      fields.connection.hidden = true;
      sessionUpdate = -1;
      send({ subscribe: { vars: VARS, hz: 0 } }); // every sample the simulator makes
      send({ input: true });
      send({ autochat: true });
    };
    socket.onmessage = onMessage;
    socket.onclose = () => {
      socket = null;
      fields.connection.hidden = false;
      fields.stale.hidden = true;
      setTimeout(connect, RECONNECT_MS[Math.min(attempt++, RECONNECT_MS.length - 1)]);
    };
  }

  setInterval(() => {
    if (fields.connection.hidden) setStale(performance.now() - lastSampleAt > STALE_MS);
  }, 250);

  for (const button of document.querySelectorAll("#tabs [data-view]")) {
    button.addEventListener("click", () => {
      for (const b of document.querySelectorAll("#tabs [data-view]")) {
        const on = b === button;
        b.setAttribute("aria-pressed", String(on));
        document.getElementById("view-" + b.dataset.view).hidden = !on;
      }
    });
  }
  document.getElementById("macro-toggle").addEventListener("click", (e) => {
    const open = fields.macros.hidden;
    fields.macros.hidden = !open;
    e.currentTarget.setAttribute("aria-pressed", String(open));
  });

  fields.connection.hidden = false;
  connect();
})();
