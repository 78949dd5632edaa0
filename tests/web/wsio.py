"""The little of the WebSocket protocol (RFC 6455) the page tests need, on
plain sockets: reading and writing frames, and a client for a local server
(WebDriver BiDi of Firefox)."""
import base64
import json
import os
import socket
import struct


def read_exact(sock, count, buffered=b""):
    data = buffered
    while len(data) < count:
        chunk = sock.recv(max(65536, count - len(data)))
        if not chunk:
            raise ConnectionError("closed")
        data += chunk
    return data


class FrameReader:
    """Frames from a stream of bytes: (fin, opcode, payload, raw bytes)."""

    def __init__(self, sock, buffered=b""):
        self.sock = sock
        self.buffer = buffered

    def _take(self, count):
        self.buffer = read_exact(self.sock, count, self.buffer)
        taken, self.buffer = self.buffer[:count], self.buffer[count:]
        return taken

    def frame(self):
        head = self._take(2)
        fin, opcode = head[0] & 0x80, head[0] & 0x0F
        masked, size = head[1] & 0x80, head[1] & 0x7F
        raw = head
        if size == 126:
            extra = self._take(2)
            raw += extra
            size = struct.unpack(">H", extra)[0]
        elif size == 127:
            extra = self._take(8)
            raw += extra
            size = struct.unpack(">Q", extra)[0]
        mask = b""
        if masked:
            mask = self._take(4)
            raw += mask
        payload = self._take(size)
        raw += payload
        if masked:
            payload = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        return bool(fin), opcode, payload, raw


def frame(opcode, payload, masked):
    head = bytes([0x80 | opcode])
    size = len(payload)
    bit = 0x80 if masked else 0
    if size < 126:
        head += bytes([bit | size])
    elif size < 65536:
        head += bytes([bit | 126]) + struct.pack(">H", size)
    else:
        head += bytes([bit | 127]) + struct.pack(">Q", size)
    if not masked:
        return head + payload
    mask = os.urandom(4)
    return head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload))


def text_frame(text, masked=False):
    return frame(0x1, text.encode(), masked)


def read_head(sock):
    """An HTTP head (up to the empty line) and the bytes read past it."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            raise ConnectionError("closed before the end of the head")
        data += chunk
    end = data.index(b"\r\n\r\n") + 4
    return data[:end], data[end:]


class Client:
    """A blocking WebSocket client of JSON text messages."""

    def __init__(self, host, port, path, timeout=30):
        self.sock = socket.create_connection((host, port), timeout=timeout)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET {path} HTTP/1.1\r\nHost: {host}:{port}\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                           "Sec-WebSocket-Version: 13\r\n\r\n").encode())
        head, rest = read_head(self.sock)
        if b" 101 " not in head.split(b"\r\n", 1)[0]:
            raise ConnectionError(head.decode(errors="replace"))
        self.reader = FrameReader(self.sock, rest)

    def send(self, message):
        self.sock.sendall(text_frame(json.dumps(message), masked=True))

    def receive_text(self):
        """The next whole text message; pings and pongs are passed over."""
        parts = b""
        while True:
            fin, opcode, payload, _ = self.reader.frame()
            if opcode == 0x8:
                raise ConnectionError("closed by the server")
            if opcode in (0x1, 0x0):
                parts += payload
                if fin:
                    return parts.decode()

    def receive(self):
        return json.loads(self.receive_text())

    def close(self):
        try:
            self.sock.sendall(frame(0x8, b"", masked=True))
        except OSError:
            pass
        self.sock.close()
