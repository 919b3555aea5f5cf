#!/usr/bin/python3
"""Pictures of the assets for resources/README.md.

    make_previews.py ASSETS_DIR DOCS_DIR

font_strip_preview.png: the font strip on a dark ground, twice its size, cut in two rows.
icons_preview.png: the seven icons side by side, four times their size, on a light ground.
"""

import os
import sys

from PIL import Image


def main():
    if len(sys.argv) != 3:
        sys.exit('usage: make_previews.py ASSETS_DIR DOCS_DIR')
    assets, docs = sys.argv[1:]

    strip = Image.open(os.path.join(assets, 'font_strip.png')).convert('RGBA')
    half = strip.width // 2
    sheet = Image.new('RGBA', (half, 2 * strip.height + 4), (28, 28, 52, 255))
    sheet.alpha_composite(strip.crop((0, 0, half, strip.height)), (0, 0))
    sheet.alpha_composite(strip.crop((half, 0, strip.width, strip.height)), (0, strip.height + 4))
    sheet = sheet.resize((sheet.width * 2, sheet.height * 2), Image.NEAREST)
    sheet.convert('RGB').save(os.path.join(docs, 'font_strip_preview.png'), optimize=True)

    icons = [Image.open(os.path.join(assets, f'icon{i}.png')).convert('RGBA') for i in range(1, 8)]
    zoom, gap = 4, 6
    width = sum(icon.width for icon in icons) + gap * (len(icons) + 1)
    height = max(icon.height for icon in icons) + 2 * gap
    sheet = Image.new('RGBA', (width, height), (210, 210, 210, 255))
    x = gap
    for icon in icons:
        sheet.alpha_composite(icon, (x, gap))
        x += icon.width + gap
    sheet = sheet.resize((width * zoom, height * zoom), Image.NEAREST)
    sheet.convert('RGB').save(os.path.join(docs, 'icons_preview.png'), optimize=True)


if __name__ == '__main__':
    main()
