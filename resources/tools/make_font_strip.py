#!/usr/bin/python3
"""Draws the scroller's font strip: a 1024 x 32 RGBA PNG (colour type 6, not interlaced).

    make_font_strip.py OUTPUT.png

Each glyph stands in a cell 9 pixels wide at the left column the scroller's table gives it.
The scroller draws a cell's 9 columns on a quad 9 pixels wide with linear filtering, and a
pixel at the quad's edge mixes in up to half of the column just outside the cell: so the
first and last column of every cell stay empty, and where two cells lie only 8 columns apart
(! and ., u grave and e circumflex) each gives up one more column, the one next to the
other's edge, so that no glyph ever shows a stroke of its neighbour. Columns 942 to 1023
stay fully transparent: the scroller shows them for every character it has no glyph for.
The letters are tall and narrow, to fill the 9 x 32 quads the scroller draws, white at the
top warming to pale gold at the bottom, with smooth edges.
"""

import sys

from PIL import Image, ImageDraw, ImageFilter, ImageFont

WIDTH, HEIGHT = 1024, 32
CELL = 9
BLANK_COLUMN = 942
SCALE = 4  # drawing resolution over the final one
FONT = '/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf'
FONT_SIZE = 29 * SCALE  # capitals about 21 pixels tall
BASELINE = 26           # row the letters stand on; descenders reach row 31
ACCENTED = '\u00e9\u00e0\u00e8\u00f9\u00ea'
ACCENT_BOTTOM = 9       # accents of the lower-case letters sit above this row


def glyph_columns():
    """Character -> left column of its cell, the scroller's table."""
    table = {}
    for i in range(26):
        table[chr(0x61 + i)] = 9 * i
        table[chr(0x41 + i)] = 234 + 9 * i
    for i in range(10):
        table[chr(0x30 + i)] = 810 + 9 * i
    table.update({'(': 469, ')': 478, '/': 557, "'": 602, ':': 612, ',': 630, '?': 639,
                  '!': 648, '.': 656, '\u00e9': 666, '\u00e0': 675, '\u00e8': 684,
                  '\u00f9': 693, '\u00ea': 701, '%': 738, '&': 764, '\u2122': 901})
    return table


def ink_columns(lefts):
    """Left column of each cell -> the first column its ink may use and the column after the
    last: inside the cell but for its edge columns, and out of reach of every other cell's
    quad, which filtering extends one column beyond the cell on each side."""
    ink = {}
    for n in lefts:
        free = [x for x in range(n + 1, n + CELL - 1)
                if not any(m - 1 <= x <= m + CELL for m in lefts if m != n)]
        assert free == list(range(free[0], free[-1] + 1)), f'cell {n}: columns {free}'
        ink[n] = (free[0], free[-1] + 1)
    return ink


def draw_glyph(font, char, ink_width):
    """The glyph as an ink_width x 32 alpha mask: drawn large, narrowed to fit, scaled down."""
    ascent, _ = font.getmetrics()
    big = Image.new('L', (2 * FONT_SIZE, HEIGHT * SCALE), 0)
    # Place the baseline at BASELINE; the font's own origin is its ascent above that.
    origin_y = BASELINE * SCALE - ascent
    ImageDraw.Draw(big).text((FONT_SIZE // 2, origin_y), char, font=font, fill=255)
    if char in ACCENTED:
        # The narrowing below would leave an accent a hairline: thicken it first.
        top = big.crop((0, 0, big.width, ACCENT_BOTTOM * SCALE)).filter(ImageFilter.MaxFilter(7))
        big.paste(top, (0, 0))
    box = big.getbbox()
    if box is None:
        raise ValueError(f'no ink for {char!r}')
    left, _, right, _ = box
    ink = big.crop((left, 0, right, HEIGHT * SCALE))
    # Narrow every glyph by the same amount so strokes keep one weight, and squeeze the few
    # wide ones (m, w, %, ...) further to fit the cell.
    width = min(ink_width * SCALE, round(ink.width * 0.5))
    narrowed = ink.resize((max(SCALE, width), HEIGHT * SCALE), Image.LANCZOS)
    cell = Image.new('L', (ink_width * SCALE, HEIGHT * SCALE), 0)
    cell.paste(narrowed, ((ink_width * SCALE - narrowed.width) // 2, 0))
    return cell.resize((ink_width, HEIGHT), Image.BOX)


def colour_of_row(y):
    """White at the top of the letters, pale gold at the bottom."""
    t = min(1.0, max(0.0, (y - 5) / 24))
    return (255, round(255 - 25 * t), round(255 - 110 * t))


def main():
    if len(sys.argv) != 2:
        sys.exit('usage: make_font_strip.py OUTPUT.png')
    font = ImageFont.truetype(FONT, FONT_SIZE)
    # Transparent pixels keep the row's colour: a filtered texture then blends the edges of a
    # glyph with its own colour instead of darkening them.
    strip = Image.new('RGBA', (WIDTH, HEIGHT))
    pixels = strip.load()
    for y in range(HEIGHT):
        for x in range(WIDTH):
            pixels[x, y] = colour_of_row(y) + (0,)
    columns = glyph_columns()
    ink = ink_columns(sorted(set(columns.values())) + [BLANK_COLUMN])
    for char, column in columns.items():
        first, end = ink[column]
        mask = draw_glyph(font, char, end - first).load()
        for y in range(HEIGHT):
            for x in range(end - first):
                alpha = mask[x, y]
                if alpha:
                    pixels[first + x, y] = colour_of_row(y) + (alpha,)
    for y in range(HEIGHT):
        for x in range(BLANK_COLUMN, WIDTH):
            assert pixels[x, y][3] == 0
    strip.save(sys.argv[1], optimize=True)


if __name__ == '__main__':
    main()
