#!/usr/bin/env python3
"""Makes the fuzz targets' seed corpora in tests/fuzz/corpus/ from pictures written by ktpic.

Usage: tests/fuzz/make_seeds.py KTPIC   (KTPIC: the path of a built ktpic program)

The seeds are committed; run this again only when the picture layout changes.
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")
MIN_WIDTH = 31   # picture_fuzz: byte 0 is the width - 31
MIN_HEIGHT = 3


def read_bmp(path):
    """Width, height and the red, green, blue bytes, top row first, of a 24-bit BMP."""
    data = open(path, "rb").read()
    offset, = struct.unpack_from("<I", data, 10)
    width, height = struct.unpack_from("<ii", data, 18)
    bits, = struct.unpack_from("<H", data, 28)
    assert bits == 24, path
    top_down = height < 0
    height = abs(height)
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(height):
        row = data[offset + y * stride: offset + y * stride + width * 3]
        rows.append(bytes(b for i in range(0, len(row), 3) for b in (row[i + 2], row[i + 1], row[i])))
    if not top_down:
        rows.reverse()
    return width, height, b"".join(rows)


def write_bmp(path, width, height, rgb):
    stride = (width * 3 + 3) & ~3
    pixels = bytearray()
    for y in reversed(range(height)):
        row = rgb[y * width * 3:(y + 1) * width * 3]
        pixels += bytes(b for i in range(0, len(row), 3) for b in (row[i + 2], row[i + 1], row[i]))
        pixels += b"\0" * (stride - width * 3)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    open(path, "wb").write(header + info + pixels)


def paletted_bmp(width, height):
    """An 8-bit BMP with a 4-colour palette: the path through stb_image rather than ours."""
    stride = (width + 3) & ~3
    pixels = bytearray()
    for y in range(height):
        pixels += bytes((x + y) % 4 for x in range(width)) + b"\0" * (stride - width)
    palette = bytes([0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0])  # blue, green, red, white
    offset = 54 + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, len(pixels), 2835, 2835, 4, 0)
    return header + info + palette + bytes(pixels)


def png_bytes(width, height, rgb, colour_type=2):
    """An 8-bit PNG: colour type 2 (RGB) or 0 (grey, from the red bytes)."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    channels = 3 if colour_type == 2 else 1
    raw = bytearray()
    for y in range(height):
        raw.append(1 if y % 2 else 0)  # filters "sub" and "none", both on the decoder's path
        row = rgb[y * width * 3:(y + 1) * width * 3]
        if channels == 1:
            row = row[0::3]
        if y % 2:
            row = bytes((row[i] - (row[i - channels] if i >= channels else 0)) & 0xFF for i in range(len(row)))
        raw += row
    ihdr = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(bytes(raw))) + chunk(b"IEND", b"")


def picture_seed(width, height, rgb, home_password=False):
    """picture_fuzz's layout; the picture is widened to at least 31 x 3 with white."""
    w = max(width, MIN_WIDTH)
    h = max(height, MIN_HEIGHT)
    assert w - MIN_WIDTH < 256
    out = bytearray(b"\xff" * (w * h * 3))
    for y in range(height):
        out[y * w * 3:y * w * 3 + width * 3] = rgb[y * width * 3:(y + 1) * width * 3]
    # Trailing white is what the fuzzer fills in anyway.
    return bytes([w - MIN_WIDTH, 1 if home_password else 0]) + bytes(out).rstrip(b"\xff")


def save(name, seed, data):
    os.makedirs(os.path.join(CORPUS, name), exist_ok=True)
    with open(os.path.join(CORPUS, name, seed), "wb") as f:
        f.write(data)


def main():
    ktpic = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as work:
        def run(*args):
            subprocess.run([ktpic, *args], cwd=work, check=True, stdout=subprocess.DEVNULL)

        def put(name, data):
            open(os.path.join(work, name), "wb").write(data)
            return name

        put("secret.pw", b"secret\n")
        put("home.pw", b"Varuroz\n")
        put("hello.txt", b"Hello, little picture! Ends in zeros." + b"\0" * 7)
        put("parted.bin", bytes(range(1, 120)) + b"\0" * 100 + b"second part after the stub")
        put("crypted.txt", b"only with the password")
        put("home.txt", b"with the home key")
        put("prog.exe", b"MZ" + bytes(range(60)) + b"PE\0\0tail")
        put("game.bin", bytes(range(64)))
        # An IPS patch for game.bin: a copy record, a run-length record, a record past the end.
        os.mkdir(os.path.join(work, "p"))
        put("p/game.bin", b"PATCH" + b"\x00\x00\x04\x00\x03abc" + b"\x00\x00\x10\x00\x00\x00\x08\x7e"
            + b"\x00\x00\x48\x00\x02zz" + b"EOF")
        put("hidden.txt", b"in the low bits")
        put("carrier.bmp", b"")
        carrier = bytes((x * 37 + y * 11) & 0xFF for y in range(12) for x in range(40 * 3))
        write_bmp(os.path.join(work, "carrier.bmp"), 40, 12, carrier)

        run("generate", "hello.txt")
        run("generate", "-s", "80", "-W", "27", "parted.bin")
        run("generate", "--password-file", "secret.pw", "crypted.txt")
        run("generate", "--password-file", "home.pw", "home.txt")
        run("generate", "prog.exe")
        run("generate", "game.bin")
        run("generate", "-o", "patch", "p/game.bin")
        run("hide", "-o", "hidden.bmp", "hidden.txt", "carrier.bmp")
        run("tile", "-o", "parted.bmp", "parted.bin0.bmp", "parted.bin1.bmp")
        run("tile", "-o", "many.bmp", "hello.txt.bmp", "prog.exe.bmp", "home.txt.bmp")
        run("tile", "-o", "patched.bmp", "game.bin.bmp", "patch.bmp")

        singles = {"hello": "hello.txt.bmp", "parted": "parted.bmp", "crypted": "crypted.txt.bmp",
                   "home": "home.txt.bmp", "exe": "prog.exe.bmp", "ips": "patch.bmp", "patched": "patched.bmp",
                   "hidden": "hidden.bmp", "many": "many.bmp"}
        for seed, bmp in singles.items():
            w, h, rgb = read_bmp(os.path.join(work, bmp))
            save("picture_fuzz", seed, picture_seed(w, h, rgb, home_password=(seed == "home")))

        # Pictures to decode: ours as written, the same as PNG (colour and grey), a top-down BMP.
        w, h, rgb = read_bmp(os.path.join(work, "hello.txt.bmp"))
        save("load_fuzz", "writer.bmp", open(os.path.join(work, "hello.txt.bmp"), "rb").read())
        save("load_fuzz", "rgb.png", png_bytes(w, h, rgb))
        save("load_fuzz", "grey.png", png_bytes(w, h, rgb, colour_type=0))
        w, h, rgb = read_bmp(os.path.join(work, "carrier.bmp"))
        top_down = bytearray(open(os.path.join(work, "carrier.bmp"), "rb").read())
        struct.pack_into("<i", top_down, 22, -h)
        save("load_fuzz", "top_down.bmp", bytes(top_down))
        save("load_fuzz", "paletted.bmp", paletted_bmp(13, 5))

    # ips_fuzz: options byte, target length, patch (see ips_fuzz.cpp).
    records = b"\x00\x00\x04\x00\x03abc" + b"\x00\x00\x10\x00\x00\x00\x08\x7e"
    seeds = {
        "patch": (0x10, 32, b"PATCH" + records + b"EOF"),
        "no_magic": (0x18, 32, records + b"EOF"),
        "grow": (0x30, 8, b"PATCH" + b"\x00\x00\x40\x00\x02zz" + b"EOF"),
        "no_eof": (0x10, 16, b"PATCH" + records),
        "corrupted": (0x10, 16, b"PATCH" + records + b"\x00\x00\x02\x00\x09ab"),
        "absent": (0x00, 0, b"PATCH" + records + b"EOF"),
        "unsafe": (0x16, 16, b"PATCH" + records + b"EOF"),
    }
    for seed, (options, length, patch) in seeds.items():
        save("ips_fuzz", seed, bytes([options, length]) + patch)


if __name__ == "__main__":
    main()
