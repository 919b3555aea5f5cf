#!/usr/bin/python3
"""Draws the panel's logo and writes it as a DXT1 DDS file (128 x 128, one-bit alpha, one mip).

    make_logo.py OUTPUT.dds [PREVIEW.png]

The logo is the program's name in chrome letters: "KT" big and slanted, "PICTURE" under it,
each with a dark outline and a drop shadow, and a few sparkles. It is drawn four times larger
than needed and scaled down, then every pixel is made either opaque or transparent (DXT1 keeps
one bit of alpha) and the picture is compressed block by block by the encoder below.
PREVIEW, when given, receives the decoded result enlarged, for the documentation.
"""

import struct
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

SIZE = 128
SCALE = 4  # drawing resolution over the final one
BIG = SIZE * SCALE
FONT = '/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf'


# --- drawing ---------------------------------------------------------------------------------

def text_mask(text, font_size, box, slant):
    """A mask of `text` fitted into `box` (left, top, right, bottom) and slanted to the right."""
    font = ImageFont.truetype(FONT, font_size)
    left, top, right, bottom = font.getbbox(text)
    plain = Image.new('L', (right - left + 8, bottom - top + 8), 0)
    ImageDraw.Draw(plain).text((4 - left, 4 - top), text, font=font, fill=255)
    # slant: x' = x + slant * (height - y), done as an affine transform of the whole mask
    w, h = plain.size
    extra = int(abs(slant) * h)
    slanted = plain.transform((w + extra, h), Image.AFFINE, (1, slant, -slant * h, 0, 1, 0),
                              resample=Image.BICUBIC)
    bx0, by0, bx1, by1 = box
    fitted = slanted.resize((bx1 - bx0, by1 - by0), Image.LANCZOS)
    mask = Image.new('L', (BIG, BIG), 0)
    mask.paste(fitted, (bx0, by0))
    return mask


def vertical_gradient(stops, top, bottom):
    """An RGB picture whose rows run through `stops` [(position 0..1, (r, g, b)), ...]
    between rows `top` and `bottom`."""
    picture = Image.new('RGB', (BIG, BIG))
    draw = ImageDraw.Draw(picture)
    for y in range(BIG):
        t = min(1.0, max(0.0, (y - top) / max(1, bottom - top)))
        for (p0, c0), (p1, c1) in zip(stops, stops[1:]):
            if p0 <= t <= p1:
                k = (t - p0) / max(1e-9, p1 - p0)
                colour = tuple(round(a + (b - a) * k) for a, b in zip(c0, c1))
                break
        draw.line([(0, y), (BIG - 1, y)], fill=colour)
    return picture


# Chrome: a cold sky above the horizon line, a hot ground below it, the demo-scene classic.
CHROME = [(0.00, (40, 70, 190)), (0.42, (225, 240, 255)), (0.50, (255, 255, 255)),
          (0.51, (110, 50, 20)), (0.62, (230, 130, 40)), (1.00, (255, 240, 150))]
OUTLINE = (12, 8, 40)
SHADOW = (60, 20, 110)


def draw_logo():
    kt = text_mask('KT', 400, (40, 36, 472, 300), 0.22)
    picture = text_mask('PICTURE', 200, (20, 330, 492, 450), 0.22)

    canvas = Image.new('RGBA', (BIG, BIG), (0, 0, 0, 0))
    for mask, (top, bottom) in ((kt, (36, 300)), (picture, (330, 450))):
        outline = mask.filter(ImageFilter.MaxFilter(17))
        shadow = ImageChops.offset(outline, 10, 12)
        canvas.paste(Image.new('RGBA', (BIG, BIG), SHADOW + (255,)), (0, 0), shadow)
        canvas.paste(Image.new('RGBA', (BIG, BIG), OUTLINE + (255,)), (0, 0), outline)
        fill = vertical_gradient(CHROME, top, bottom).convert('RGBA')
        canvas.paste(fill, (0, 0), mask)

    # Sparkles: four-pointed stars on a few letter corners.
    draw = ImageDraw.Draw(canvas)
    for cx, cy, r in ((116, 52, 34), (430, 46, 26), (468, 350, 22)):
        draw.polygon([(cx, cy - r), (cx + r // 5, cy - r // 5), (cx + r, cy), (cx + r // 5, cy + r // 5),
                      (cx, cy + r), (cx - r // 5, cy + r // 5), (cx - r, cy), (cx - r // 5, cy - r // 5)],
                     fill=(255, 255, 255, 255))

    small = canvas.resize((SIZE, SIZE), Image.LANCZOS)
    # One bit of alpha: a pixel is either part of the logo or not.
    pixels = small.load()
    for y in range(SIZE):
        for x in range(SIZE):
            r, g, b, a = pixels[x, y]
            pixels[x, y] = (r, g, b, 255) if a >= 128 else (0, 0, 0, 0)
    return small


# --- DXT1 ------------------------------------------------------------------------------------

def pack565(c):
    r, g, b = c
    return (round(r * 31 / 255) << 11) | (round(g * 63 / 255) << 5) | round(b * 31 / 255)


def unpack565(v):
    r, g, b = (v >> 11) & 31, (v >> 5) & 63, v & 31
    return ((r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2))


def palette(c0, c1):
    """The four colours a block with endpoints c0, c1 (565 words) can show; None is the
    transparent entry of the three-colour mode (c0 <= c1)."""
    a, b = unpack565(c0), unpack565(c1)
    if c0 > c1:
        return [a, b, tuple((2 * x + y) // 3 for x, y in zip(a, b)),
                tuple((x + 2 * y) // 3 for x, y in zip(a, b))]
    return [a, b, tuple((x + y) // 2 for x, y in zip(a, b)), None]


def distance(p, q):
    return sum((x - y) ** 2 for x, y in zip(p, q))


def choose_indices(block, colours):
    indices, error = [], 0
    for pixel in block:
        if pixel is None:
            indices.append(3)
            continue
        best = min((i for i in range(4) if colours[i] is not None),
                   key=lambda i: distance(pixel, colours[i]))
        indices.append(best)
        error += distance(pixel, colours[best])
    return indices, error


def endpoint_candidates(opaque):
    """Pairs of colours worth trying as a block's endpoints: the ends of the block's main
    axis, the two pixels furthest apart, and the bounding box's corners."""
    n = len(opaque)
    mean = [sum(p[i] for p in opaque) / n for i in range(3)]
    cov = [[sum((p[i] - mean[i]) * (p[j] - mean[j]) for p in opaque) for j in range(3)] for i in range(3)]
    axis = [1.0, 1.0, 1.0]
    for _ in range(8):  # power iteration for the main axis
        axis = [sum(cov[i][j] * axis[j] for j in range(3)) for i in range(3)]
        norm = max(abs(v) for v in axis) or 1.0
        axis = [v / norm for v in axis]
    proj = [sum((p[i] - mean[i]) * axis[i] for i in range(3)) for p in opaque]
    lo, hi = opaque[proj.index(min(proj))], opaque[proj.index(max(proj))]
    far = max(((p, q) for p in opaque for q in opaque), key=lambda pq: distance(*pq))
    box = (tuple(min(p[i] for p in opaque) for i in range(3)),
           tuple(max(p[i] for p in opaque) for i in range(3)))
    return [(lo, hi), far, box]


def encode_block(block):
    """block: 16 pixels, row by row, each (r, g, b) or None for transparent. Returns 8 bytes."""
    opaque = [p for p in block if p is not None]
    transparent = len(opaque) < 16
    if not opaque:
        return struct.pack('<HHI', 0, 0xFFFF, 0xFFFFFFFF)  # three-colour mode, all transparent

    best = None
    for a, b in endpoint_candidates(opaque):
        c0, c1 = pack565(a), pack565(b)
        if transparent:
            modes = [(min(c0, c1), max(c0, c1))]  # c0 <= c1 gives the transparent entry
        else:
            modes = [(max(c0, c1), min(c0, c1)), (min(c0, c1), max(c0, c1))]
        for e0, e1 in modes:
            # choose_indices gives index 3 only to transparent pixels, so an opaque block
            # may use the three-colour mode too when its colours suit it better.
            indices, error = choose_indices(block, palette(e0, e1))
            if best is None or error < best[0]:
                best = (error, e0, e1, indices)
    _, e0, e1, indices = best
    bits = 0
    for i, index in enumerate(indices):
        bits |= index << (2 * i)
    return struct.pack('<HHI', e0, e1, bits)


def encode_dxt1(picture):
    pixels = picture.load()
    out = bytearray()
    for by in range(0, SIZE, 4):
        for bx in range(0, SIZE, 4):
            block = []
            for y in range(by, by + 4):
                for x in range(bx, bx + 4):
                    r, g, b, a = pixels[x, y]
                    block.append((r, g, b) if a else None)
            out += encode_block(block)
    return bytes(out)


def decode_dxt1(data):
    """The inverse, for the preview and as a check of the encoder."""
    picture = Image.new('RGBA', (SIZE, SIZE))
    pixels = picture.load()
    offset = 0
    for by in range(0, SIZE, 4):
        for bx in range(0, SIZE, 4):
            c0, c1, bits = struct.unpack_from('<HHI', data, offset)
            offset += 8
            colours = palette(c0, c1)
            for i in range(16):
                c = colours[(bits >> (2 * i)) & 3]
                pixels[bx + i % 4, by + i // 4] = (0, 0, 0, 0) if c is None else c + (255,)
    return picture


# --- DDS -------------------------------------------------------------------------------------

DDSD_CAPS = 0x1
DDSD_HEIGHT = 0x2
DDSD_WIDTH = 0x4
DDSD_PIXELFORMAT = 0x1000
DDSD_MIPMAPCOUNT = 0x20000
DDSD_LINEARSIZE = 0x80000
DDPF_FOURCC = 0x4
DDSCAPS_TEXTURE = 0x1000


def dds_header(width, height, linear_size):
    h = bytearray()
    h += b'DDS '                                                     # magic
    h += struct.pack('<I', 124)                                      # header size
    h += struct.pack('<I', DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT
                     | DDSD_MIPMAPCOUNT | DDSD_LINEARSIZE)           # flags
    h += struct.pack('<I', height)                                   # height
    h += struct.pack('<I', width)                                    # width
    h += struct.pack('<I', linear_size)                              # bytes of the top level
    h += struct.pack('<I', 0)                                        # depth
    h += struct.pack('<I', 1)                                        # mipmap count
    h += bytes(44)                                                   # reserved
    h += struct.pack('<I', 32)                                       # pixel format size
    h += struct.pack('<I', DDPF_FOURCC)                              # pixel format flags
    h += b'DXT1'                                                     # FourCC
    h += bytes(20)                                                   # bit count and masks
    h += struct.pack('<I', DDSCAPS_TEXTURE)                          # caps
    h += bytes(16)                                                   # caps 2..4, reserved
    assert len(h) == 128
    return bytes(h)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit('usage: make_logo.py OUTPUT.dds [PREVIEW.png]')
    blocks = encode_dxt1(draw_logo())
    assert len(blocks) == 8192
    with open(sys.argv[1], 'wb') as f:
        f.write(dds_header(SIZE, SIZE, len(blocks)) + blocks)
    if len(sys.argv) == 3:
        preview = decode_dxt1(blocks).resize((SIZE * 2, SIZE * 2), Image.NEAREST)
        backdrop = Image.new('RGBA', preview.size, (32, 32, 48, 255))
        Image.alpha_composite(backdrop, preview).convert('RGB').save(sys.argv[2], optimize=True)


if __name__ == '__main__':
    main()
