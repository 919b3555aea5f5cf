#!/usr/bin/python3
"""Draws the seven icons as PNG files.

    make_icons.py OUTPUT_DIR      writes icon1.png .. icon7.png

Size and colour depth follow the places the dialogs use them:

    1  64 x 64, 24 bits      the application: a picture whose lower corner turns into pixels
    2  64 x 64, 32 bits      the vote dialog: a golden cup with a star
    3  15 x 15, 4 bits       refusing buttons: a white cross on red
    4  15 x 15, 4 bits       accepting buttons: a white tick on green
    5  15 x 15, 4 bits       the riddle: a question mark on blue
    6  16 x 29, 32 bits      the heroes of the day: a medal on its ribbon
    7  15 x 15, 8 bits       quitting: a power switch

24 bits is a plain RGB picture; 32 bits adds smooth alpha; 4 and 8 bits are palette pictures of
16 and 256 colours with one transparent entry. Each is drawn eight times larger and
scaled down, so the small ones keep smooth edges inside their outline.
"""

import math
import os
import random
import struct
import sys
import zlib

from PIL import Image, ImageDraw, ImageFont

SUPER = 8
FONT = '/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf'


def canvas(w, h, background=(0, 0, 0, 0)):
    image = Image.new('RGBA', (w * SUPER, h * SUPER), background)
    return image, ImageDraw.Draw(image)


def s(*values):
    """Coordinates in final pixels to drawing pixels."""
    return [round(v * SUPER) for v in values]


def finish(image, w, h):
    return image.resize((w, h), Image.LANCZOS)


def icon_application():
    w = h = 64
    image, draw = canvas(w, h, (24, 26, 48, 255))
    # the picture: sky, sun and two hills inside a light frame
    inner = (9, 11, 55, 53)
    scene, scene_draw = canvas(inner[2] - inner[0], inner[3] - inner[1])
    sky_top, sky_bottom = (40, 110, 220), (150, 210, 255)
    for y in range(scene.height):
        t = y / scene.height
        colour = tuple(round(a + (b - a) * t) for a, b in zip(sky_top, sky_bottom))
        scene_draw.line([(0, y), (scene.width - 1, y)], fill=colour + (255,))
    scene_draw.ellipse(s(27, 5, 39, 17), fill=(255, 214, 60, 255))
    scene_draw.ellipse(s(-14, 24, 30, 62), fill=(60, 160, 70, 255))
    scene_draw.ellipse(s(12, 28, 60, 66), fill=(40, 125, 55, 255))
    # the lower right corner dissolves into coloured pixels: a file seen as a picture
    rng = random.Random(5)
    palette = [(230, 60, 60), (250, 170, 40), (250, 240, 90), (80, 200, 90), (60, 170, 230),
               (120, 90, 220), (240, 240, 240), (30, 30, 30)]
    for gy in range(6):
        for gx in range(6):
            if gx + gy < 5 or rng.random() < 0.15:
                continue
            x, y = 22 + gx * 4, 18 + gy * 4
            scene_draw.rectangle(s(x, y, x + 4, y + 4), fill=rng.choice(palette) + (255,))
    draw.rounded_rectangle(s(5, 7, 59, 57), radius=2 * SUPER, fill=(235, 228, 210, 255),
                           outline=(120, 100, 70, 255), width=SUPER)
    image.paste(scene, (inner[0] * SUPER, inner[1] * SUPER))
    draw.rectangle(s(*inner), outline=(150, 130, 100, 255), width=SUPER // 2)
    return finish(image, w, h).convert('RGB')


def icon_vote():
    w = h = 64
    image, draw = canvas(w, h)
    gold, dark = (245, 190, 40, 255), (150, 95, 10, 255)
    outline = (90, 55, 0, 255)
    # handles, cup, stem, base
    draw.ellipse(s(6, 12, 22, 34), outline=outline, width=5 * SUPER // 2)
    draw.ellipse(s(42, 12, 58, 34), outline=outline, width=5 * SUPER // 2)
    draw.ellipse(s(7, 13, 21, 33), outline=gold, width=SUPER)
    draw.ellipse(s(43, 13, 57, 33), outline=gold, width=SUPER)
    draw.chord(s(12, -14, 52, 44), 0, 180, fill=gold, outline=outline, width=SUPER)
    draw.rectangle(s(12, 7, 52, 15), fill=gold, outline=outline, width=SUPER)
    draw.polygon(s(28, 43, 36, 43, 38, 51, 26, 51), fill=dark, outline=outline)
    draw.rounded_rectangle(s(18, 50, 46, 59), radius=2 * SUPER, fill=(110, 60, 30, 255),
                           outline=outline, width=SUPER)
    draw.rectangle(s(24, 53, 40, 56), fill=gold)
    # shine and star
    draw.line(s(18, 17, 20, 30), fill=(255, 245, 200, 255), width=2 * SUPER)
    star = []
    for k in range(10):
        r = 8 if k % 2 == 0 else 3.4
        a = -math.pi / 2 + k * math.pi / 5
        star += [32 + r * math.cos(a), 25 + r * math.sin(a)]
    draw.polygon(s(*star), fill=(255, 255, 255, 255), outline=outline)
    return finish(image, w, h)


def round_badge(colour, rim):
    image, draw = canvas(15, 15)
    draw.ellipse(s(0.2, 0.2, 14.8, 14.8), fill=rim)
    draw.ellipse(s(1.3, 1.3, 13.7, 13.7), fill=colour)
    return image, draw


def icon_no():
    image, draw = round_badge((220, 40, 40, 255), (110, 10, 10, 255))
    white = (255, 255, 255, 255)
    draw.line(s(4.5, 4.5, 10.5, 10.5), fill=white, width=round(2.2 * SUPER))
    draw.line(s(10.5, 4.5, 4.5, 10.5), fill=white, width=round(2.2 * SUPER))
    return finish(image, 15, 15)


def icon_yes():
    image, draw = round_badge((50, 170, 60, 255), (10, 80, 20, 255))
    draw.line(s(3.8, 7.8, 6.5, 10.5, 11.2, 4.5), fill=(255, 255, 255, 255),
              width=round(2.2 * SUPER), joint='curve')
    return finish(image, 15, 15)


def icon_riddle():
    image, draw = round_badge((50, 100, 220, 255), (10, 30, 110, 255))
    # Drawn rather than typed: at this size a font's dot runs into the hook.
    white = (255, 255, 255, 255)
    draw.arc(s(4.6, 2.6, 10.4, 8.4), 180, 90, fill=white, width=round(1.9 * SUPER))
    draw.line(s(7.5, 7.6, 7.5, 9.2), fill=white, width=round(1.9 * SUPER))
    draw.rectangle(s(6.55, 10.6, 8.45, 12.4), fill=white)
    return finish(image, 15, 15)


def icon_hero():
    w, h = 16, 29
    image, draw = canvas(w, h)
    # ribbon: two bands crossing into a V above the medal
    draw.polygon(s(1, 0, 7, 0, 10, 16, 5, 17), fill=(200, 30, 40, 255), outline=(90, 0, 10, 255))
    draw.polygon(s(15, 0, 9, 0, 6, 16, 11, 17), fill=(30, 70, 200, 255), outline=(0, 20, 90, 255))
    draw.line(s(4, 0, 7.5, 16), fill=(255, 255, 255, 255), width=SUPER)
    # medal
    draw.ellipse(s(1, 13, 15, 27.5), fill=(245, 190, 40, 255), outline=(110, 70, 0, 255),
                 width=SUPER)
    draw.ellipse(s(4, 16, 12, 24.5), outline=(200, 140, 20, 255), width=SUPER)
    draw.ellipse(s(5.5, 16.5, 8, 19), fill=(255, 250, 210, 255))
    return finish(image, w, h)


def icon_quit():
    image, draw = round_badge((235, 120, 30, 255), (120, 50, 0, 255))
    white = (255, 255, 255, 255)
    width = round(1.8 * SUPER)
    draw.arc(s(3.5, 3.8, 11.5, 11.8), 300, 240, fill=white, width=width)
    draw.line(s(7.5, 2.5, 7.5, 7.5), fill=white, width=width)
    return finish(image, 15, 15)


def png_chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))


def to_palette(image, colours, path):
    """Saves an RGBA picture as a palette PNG of exactly `colours` entries, the last one
    transparent; partly transparent pixels count as opaque from half up. Indices are stored
    8 bits a pixel even for 16 colours, since some PNG readers (the one inside SOIL among
    them) take no less, so the file is written here rather than by PIL."""
    solid = image.convert('RGB')
    indexed = solid.quantize(colors=colours - 1, method=Image.Quantize.MEDIANCUT,
                             dither=Image.Dither.NONE)
    palette = indexed.getpalette()[:3 * (colours - 1)]
    palette += [0] * (3 * (colours - 1) - len(palette)) + [0, 0, 0]
    alpha = image.getchannel('A').load()
    pixels = indexed.load()
    rows = bytearray()
    for y in range(image.height):
        rows.append(0)  # filter: none
        for x in range(image.width):
            rows.append(pixels[x, y] if alpha[x, y] >= 128 else colours - 1)
    png = b'\x89PNG\r\n\x1a\n'
    png += png_chunk(b'IHDR', struct.pack('>IIBBBBB', image.width, image.height,
                                          8,   # bits per index
                                          3,   # colour type: palette
                                          0, 0, 0))  # deflate, no filter method, no interlace
    png += png_chunk(b'PLTE', bytes(palette))
    png += png_chunk(b'tRNS', bytes([255] * (colours - 1) + [0]))
    png += png_chunk(b'IDAT', zlib.compress(bytes(rows), 9))
    png += png_chunk(b'IEND', b'')
    with open(path, 'wb') as f:
        f.write(png)


def main():
    if len(sys.argv) != 2:
        sys.exit('usage: make_icons.py OUTPUT_DIR')
    out = sys.argv[1]
    icon_application().save(os.path.join(out, 'icon1.png'))
    icon_vote().save(os.path.join(out, 'icon2.png'))
    to_palette(icon_no(), 16, os.path.join(out, 'icon3.png'))
    to_palette(icon_yes(), 16, os.path.join(out, 'icon4.png'))
    to_palette(icon_riddle(), 16, os.path.join(out, 'icon5.png'))
    icon_hero().save(os.path.join(out, 'icon6.png'))
    to_palette(icon_quit(), 256, os.path.join(out, 'icon7.png'))


if __name__ == '__main__':
    main()
