#!/usr/bin/env python3
"""Writes one X window's picture as a PNG file: grab-window.py WINDOW_ID OUT.png

Reads the window through Xlib (libX11 is there wherever Vantor builds), so no
image tool is needed. Expects a 24- or 32-bit TrueColor display, as Xvfb's.
"""
import ctypes
import ctypes.util
import struct
import sys
import zlib


class XImage(ctypes.Structure):
    # The leading fields of Xlib's XImage, up to the colour masks.
    _fields_ = [(name, ctypes.c_int) for name in (
        "width", "height", "xoffset", "format")] + [("data", ctypes.c_void_p)] + [
        (name, ctypes.c_int) for name in (
            "byte_order", "bitmap_unit", "bitmap_bit_order", "bitmap_pad", "depth",
            "bytes_per_line", "bits_per_pixel")] + [
        (name, ctypes.c_ulong) for name in ("red_mask", "green_mask", "blue_mask")]


class XWindowAttributes(ctypes.Structure):
    # The leading fields of XWindowAttributes: position and size.
    _fields_ = [(name, ctypes.c_int) for name in ("x", "y", "width", "height")]


def png(width, height, rows):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    raw = b"".join(b"\x00" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: grab-window.py WINDOW_ID OUT.png")
    window = int(sys.argv[1], 0)
    xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
    xlib.XGetImage.restype = ctypes.POINTER(XImage)
    xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                               ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    display = xlib.XOpenDisplay(None)
    if not display:
        sys.exit("grab-window.py: cannot open the display")
    attributes = ctypes.create_string_buffer(256)  # more than XWindowAttributes needs
    if not xlib.XGetWindowAttributes(display, window, attributes):
        sys.exit("grab-window.py: no such window")
    size = XWindowAttributes.from_buffer(attributes)
    z_pixmap, all_planes = 2, 0xFFFFFFFF
    image = xlib.XGetImage(display, window, 0, 0, size.width, size.height, all_planes, z_pixmap)
    if not image or image.contents.bits_per_pixel != 32 or image.contents.byte_order != 0:
        sys.exit("grab-window.py: only 32-bit little-endian pixels are read")
    picture = image.contents
    data = ctypes.string_at(picture.data, picture.bytes_per_line * picture.height)
    rows = []
    for y in range(picture.height):
        line = data[y * picture.bytes_per_line:][:picture.width * 4]
        rgb = bytearray(picture.width * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = line[2::4], line[1::4], line[0::4]
        rows.append(bytes(rgb))
    with open(sys.argv[2], "wb") as out:
        out.write(png(picture.width, picture.height, rows))


if __name__ == "__main__":
    main()
