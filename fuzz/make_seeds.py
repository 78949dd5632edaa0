#!/usr/bin/env python3
"""Writes the fuzz targets' seed inputs into fuzz/corpus/<target>/.

    fuzz/make_seeds.py [FIXTURES_DIR]

FIXTURES_DIR defaults to $VANTOR_FIXTURES. The memory images and recordings
are re-laid out compactly (the same header values, text, variable headers and
sample buffers, without the empty room between them) so that the committed
seeds stay small; session texts are cut down to a few entries per list.
Running it again gives the same files.
"""

import os
import struct
import sys
from pathlib import Path

HEADER = 112
VAR_HEADER = 144
DISK_HEADER = 32

PROGRAM_PATHS = [
    "WeekendInfo:TrackName:",
    "SessionInfo:Sessions:SessionNum:{0}SessionType:",
    "SessionInfo:Sessions:SessionNum:{1}SessionLaps:",
    "SessionInfo:Sessions:SessionNum:{2}SessionTime:",
    "DriverInfo:DriverCarFuelKgPerLtr:",
    "DriverInfo:DriverCarFuelMaxLtr:",
    "DriverInfo:DriverCarMaxFuelPct:",
]

# The telemetry variables the program reads.
PROGRAM_VARS = {
    "SessionTime", "SessionNum", "SessionLapsRemain", "DisplayUnits", "PlayerCarPosition",
    "PlayerCarClassPosition", "PlayerCarIdx", "RaceLaps", "WeatherType", "Skies",
    "SessionFlags", "IsOnTrack", "IsReplayPlaying", "TrackTempCrew", "AirTemp", "AirDensity",
    "AirPressure", "WindVel", "WindDir", "RelativeHumidity", "FogLevel", "FuelLevel",
    "FuelLevelPct", "FuelUsePerHour",
}

EXAMPLE_SESSION = (
    "---\n"
    "WeekendInfo:\n"
    " TrackName: roadatlanta full\n"
    " TrackID: 127\n"
    "SessionInfo:\n"
    " Sessions:\n"
    " - SessionNum: 0\n"
    "   SessionLaps: unlimited\n"
    "   SessionTime: 600.0000 sec\n"
    "   SessionType: Practice\n"
    " - SessionNum: 1\n"
    "   SessionLaps: 12\n"
    "   SessionTime: unlimited\n"
    "   SessionType: Race\n"
    "DriverInfo:\n"
    " DriverCarIdx: 3\n"
    " DriverCarFuelKgPerLtr: 0.750\n"
    " DriverCarFuelMaxLtr: 72.000\n"
    " DriverCarMaxFuelPct: 1.000\n"
    "...\n"
).encode()


def ints(data, offset, count):
    return list(struct.unpack_from("<%di" % count, data, offset))


class Image:
    """The parts of a memory image or recording, as laid out by the simulator."""

    def __init__(self, data, disk=False):
        self.data = data
        self.disk = disk
        h = ints(data, 0, 10)
        self.head = bytearray(data[:HEADER])
        self.disk_head = bytearray(data[HEADER:HEADER + DISK_HEADER]) if disk else b""
        self.text_len, self.text_off, self.num_vars, self.var_off, self.num_buf, self.buf_len = h[4:10]
        raw = data[self.text_off:self.text_off + self.text_len]
        self.text = raw.split(b"\0", 1)[0]
        self.vars = [data[self.var_off + i * VAR_HEADER:self.var_off + (i + 1) * VAR_HEADER]
                     for i in range(self.num_vars)]
        self.buffers = []
        for i in range(self.num_buf if not disk else 1):
            off = ints(data, 48 + 16 * i, 2)[1]
            self.buffers.append(off)

    def var_name(self, header):
        return header[16:48].split(b"\0", 1)[0].decode("latin-1")

    def memory_image(self, vars=None, text=None):
        """A compact memory image: header, text, variable headers, buffers."""
        vars = self.vars if vars is None else vars
        text = self.text if text is None else text
        head = bytearray(self.head)
        text_room = len(text) + 64
        var_off = HEADER + text_room
        buf_off = var_off + len(vars) * VAR_HEADER
        struct.pack_into("<4i", head, 16, text_room, HEADER, len(vars), var_off)
        body = bytearray()
        for i, off in enumerate(self.buffers):
            struct.pack_into("<i", head, 48 + 16 * i + 4, buf_off + i * self.buf_len)
            body += self.data[off:off + self.buf_len]
        return bytes(head) + text.ljust(text_room, b"\0") + b"".join(vars) + bytes(body)

    def recording(self, records, claimed=None):
        """A compact recording: header, disk header, variable headers, text, records."""
        head = bytearray(self.head)
        disk = bytearray(self.disk_head)
        var_off = HEADER + DISK_HEADER
        text_off = var_off + len(self.vars) * VAR_HEADER
        text_room = len(self.text) + 1
        rec_off = text_off + text_room
        struct.pack_into("<4i", head, 16, text_room, text_off, len(self.vars), var_off)
        struct.pack_into("<i", head, 48 + 4, rec_off)
        struct.pack_into("<i", disk, 28, records if claimed is None else claimed)
        first = self.buffers[0]
        body = self.data[first:first + records * self.buf_len]
        return bytes(head) + bytes(disk) + b"".join(self.vars) + self.text + b"\0" + body


def trim_lists(text, keep=2):
    """Keeps the first entries of every list (" - Key: value" lines and the
    lines that belong to them), so that all paths stay but the text shrinks."""
    out = []
    lists = []  # [indent of "-", entries seen, skipping]
    for line in text.splitlines(keepends=True):
        stripped = line.lstrip(b" ")
        indent = len(line) - len(stripped)
        is_item = stripped.startswith(b"- ") or stripped.rstrip(b"\r\n") == b"-"
        body = line.strip(b"\r\n ")
        if body:
            while lists and (indent < lists[-1][0] or (indent == lists[-1][0] and not is_item)):
                lists.pop()
        if is_item:
            if lists and lists[-1][0] == indent:
                lists[-1][1] += 1
            else:
                lists.append([indent, 1])
        if body and any(entries > keep for _, entries in lists):
            continue
        out.append(line)
    return b"".join(out)


def frame(command, client, payload):
    body = b"%03d;%06d;" % (command, client) + payload + b";"
    return b"@%06d;" % len(body) + body


def write(folder, name, data):
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


def protocol_seeds(out):
    seeds = {
        "built-202": frame(202, 5, b"abc"),
        "empty-payload": frame(202, 5, b""),
        "utf8-payload": frame(203, 7, "é".encode()),
        "telemetry-request": frame(207, 1, b""),
        "name-announce": frame(203, 42, b"Dash %1 ; @ %"),
        "short-18": b"@000015;202;000005",
        "no-start-mark": b"#000015;202;000005;abc;",
        "loose-separators": b"@000015x202x000005xabc;",
        "not-numbers": b"@ab0015;2x2;-00005;abc;",
        "wide-values": b"@999999;999;999999;",
        "signs": b"@+00015;-02;+00005;abc;",
        "invalid-utf8": frame(206, 3, b"\xff\xfe\xc3"),
    }
    for cmd in (201, 202, 203, 205, 206, 207, 208, 209):
        seeds["command-%d" % cmd] = frame(cmd, 12, b"3")
    for name, data in seeds.items():
        write(out, name, data)


def frame_reader_seeds(out):
    def raw(stream, sizes=(), flags=0):
        return bytes([flags, len(sizes)]) + b"".join(struct.pack("<H", s) for s in sizes) + stream

    def record(junk, payload, command, client):
        return bytes([len(junk)]) + junk + struct.pack("<H", len(payload)) + payload + \
            struct.pack("<H", command) + struct.pack("<I", client)[:3]

    f207 = frame(207, 1, b"")
    f203 = frame(203, 42, b"Dash;@000012;x")
    seeds = {
        "one-frame": raw(f207),
        "junk-then-frame": raw(b"hello\r\n" + f207),
        "junk-only": raw(b"no frame here"),
        "two-frames-one-piece": raw(f207 + f203),
        "header-in-pieces": raw(f207 + f203, (3, 4, 1, 9)),
        "body-in-pieces": raw(f203, (10, 5, 5, 5)),
        "zero-length-header": raw(b"@000000;" + f207),
        "rejected-at-then-frame": raw(b"@@0000x;" + f207, (2,)),
        "cut-short": raw(f207 + f203[:-3]),
        "long-length": raw(b"@999999;" + b"x" * 100),
        "built-frames": bytes([1, 2, 7, 0, 30, 0]) + record(b"", b"", 207, 1) +
        record(b"junk", b"Dash;@000012;x", 203, 42) + record(b"\r\n", "é".encode(), 208, 999999),
        "built-frames-cut": bytes([3, 1, 12, 0]) + record(b"", b"abc", 202, 5) +
        record(b"x", b"payload", 206, 3),
    }
    for name, data in seeds.items():
        write(out, name, data)


def simulator_command_seeds(out):
    # The first byte picks the parser: 0 pit command, 1 raw broadcast.
    pit = ["clear", "tearoff", "fuel 20", "fuel", "lf 180", "rr 65535", "compound 2",
           "tearoff 3", "fuel 65536", "Fuel 1", "  fuel\t 7  ", "fuel 1 2", ""]
    broadcast = ["10;1;0", "13;0;0", "12;65535;-2147483648", " 7 ; 0 ; 0 ", "14;0;0", "10;1",
                 "0;0;2147483648", "0;0;1\n2", ";;"]
    for i, text in enumerate(pit):
        write(out, "pit-%02d" % i, b"\x00" + text.encode())
    for i, text in enumerate(broadcast):
        write(out, "broadcast-%02d" % i, b"\x01" + text.encode())


def session_seeds(out, texts):
    write(out, "example-only-text", EXAMPLE_SESSION)
    for i, path in enumerate(PROGRAM_PATHS):
        write(out, "example-path-%d" % i, path.encode() + b"\0" + EXAMPLE_SESSION)
    edge = {
        "crlf-and-blanks": (b"SessionInfo:Sessions:SessionNum:{1}SessionType:",
                            EXAMPLE_SESSION.replace(b"\n", b"\r\n").replace(b"Race", b"Race  \"q\" ")),
        "brace-unclosed": (b"SessionInfo:Sessions:SessionNum:{1SessionType:", EXAMPLE_SESSION),
        "key-without-colon": (b"WeekendInfo:TrackName", EXAMPLE_SESSION),
        "empty-path": (b"", EXAMPLE_SESSION),
        "shallower-ends": (b"WeekendInfo:DriverCarIdx:", EXAMPLE_SESSION),
        "empty-value": (b"A:B:", b"A:\n B:\n"),
        "value-at-end": (b"A:B:", b"A:\n - B:   x y"),
    }
    for name, (path, text) in edge.items():
        write(out, name, path + b"\0" + text)
    for name, text in texts.items():
        write(out, "%s-text" % name, text)
        for i in (0, 1, 3, 5):
            write(out, "%s-path-%d" % (name, i), PROGRAM_PATHS[i].encode() + b"\0" + text)


def memory_seeds(out, fixtures):
    texts = {}
    for name in ("monza-testing-memory.bin", "sebring-testing-memory.bin"):
        image = Image((fixtures / name).read_bytes())
        stem = name.split("-")[0]
        texts[stem] = image.text
        full = image.memory_image()
        write(out, "%s-compact" % stem, full)
        few = [v for v in image.vars if image.var_name(v) in PROGRAM_VARS]
        write(out, "%s-program-vars" % stem, image.memory_image(few, trim_lists(image.text, 1)))
        write(out, "%s-header-only" % stem, full[:HEADER])
        write(out, "%s-cut-in-variables" % stem, full[:HEADER + len(image.text) + 64 + 40 * VAR_HEADER])
        disconnected = bytearray(image.memory_image(few, b""))
        struct.pack_into("<i", disconnected, 4, 0)
        write(out, "%s-disconnected" % stem, bytes(disconnected))

    recording = Image((fixtures / "redbullring-testing.ibt").read_bytes(), disk=True)
    texts["redbullring"] = recording.text
    write(out, "redbullring-recording", recording.recording(4))
    write(out, "redbullring-recording-cut-short", recording.recording(3, claimed=390))
    write(out, "cut-off-recording-head", (fixtures / "cut-off.ibt").read_bytes()[:4096])
    return texts


def main():
    fixtures = Path(sys.argv[1] if len(sys.argv) > 1 else os.environ.get("VANTOR_FIXTURES", ""))
    if not (fixtures / "monza-testing-memory.bin").is_file():
        sys.exit("usage: make_seeds.py FIXTURES_DIR (or set VANTOR_FIXTURES)")
    corpus = Path(__file__).resolve().parent / "corpus"

    protocol_seeds(corpus / "protocol_message")
    frame_reader_seeds(corpus / "frame_reader")
    simulator_command_seeds(corpus / "simulator_command")
    texts = memory_seeds(corpus / "telemetry_memory", fixtures)
    race = (fixtures / "watkinsglen-race-session.yaml").read_bytes()
    texts["watkinsglen"] = trim_lists(race, 3)
    for name in list(texts):
        if name != "watkinsglen":
            texts[name] = trim_lists(texts[name], 3)
    session_seeds(corpus / "session_info_path", texts)


if __name__ == "__main__":
    main()
