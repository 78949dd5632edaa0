#!/usr/bin/python3
"""A minimal WebSocket client (standard library only) for whole-program
tests: subscribes to variables on the dashboard's WebSocket and prints each
pushed sample's JSON on a line of its own.

    ws_probe.py --port P [--host H] [--count N] [--timeout S] VAR...

Exits 0 once N samples came, 1 if they did not within the timeout.
"""
import argparse
import base64
import json
import os
import socket
import struct
import sys
import time


def handshake(sock, host, port):
    key = base64.b64encode(os.urandom(16)).decode()
    sock.sendall((f"GET / HTTP/1.1\r\nHost: {host}:{port}\r\nUpgrade: websocket\r\n"
                  f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                  "Sec-WebSocket-Version: 13\r\n\r\n").encode())
    head = b""
    while b"\r\n\r\n" not in head:
        chunk = sock.recv(4096)
        if not chunk:
            raise ConnectionError("closed during the handshake")
        head += chunk
    status, _, rest = head.partition(b"\r\n")
    if b" 101 " not in status:
        raise ConnectionError(status.decode(errors="replace"))
    return rest.partition(b"\r\n\r\n")[2]


def send_text(sock, text):
    data = text.encode()
    mask = os.urandom(4)
    head = bytes([0x81])
    if len(data) < 126:
        head += bytes([0x80 | len(data)])
    elif len(data) < 65536:
        head += bytes([0x80 | 126]) + struct.pack("!H", len(data))
    else:
        head += bytes([0x80 | 127]) + struct.pack("!Q", len(data))
    sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))


class Frames:
    def __init__(self, sock, buffered):
        self.sock = sock
        self.buf = buffered

    def need(self, n):
        while len(self.buf) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError("closed")
            self.buf += chunk

    def take(self, n):
        self.need(n)
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def message(self):
        """The next whole text message (server frames are not masked)."""
        parts = []
        while True:
            b0, b1 = self.take(2)
            size = b1 & 0x7F
            if size == 126:
                size = struct.unpack("!H", self.take(2))[0]
            elif size == 127:
                size = struct.unpack("!Q", self.take(8))[0]
            payload = self.take(size)
            opcode = b0 & 0x0F
            if opcode == 0x8:
                raise ConnectionError("closed by the server")
            if opcode in (0x9, 0xA):
                continue  # ping, pong
            parts.append(payload)
            if b0 & 0x80:
                return b"".join(parts).decode()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--count", type=int, default=10)
    parser.add_argument("--timeout", type=float, default=10)
    parser.add_argument("vars", nargs="*")
    args = parser.parse_args()

    deadline = time.monotonic() + args.timeout
    try:
        sock = socket.create_connection((args.host, args.port), timeout=args.timeout)
        frames = Frames(sock, handshake(sock, args.host, args.port))
        send_text(sock, json.dumps({"subscribe": {"vars": args.vars, "hz": 0}}))
        got = 0
        while got < args.count:
            sock.settimeout(max(0.1, deadline - time.monotonic()))
            text = frames.message()
            if json.loads(text).get("type") == "sample":
                print(text, flush=True)
                got += 1
    except (OSError, ConnectionError, ValueError) as error:
        print(f"ws_probe: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
