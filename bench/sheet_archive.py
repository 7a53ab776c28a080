"""Makes an archive of many entries for the contact sheet: pictures of many
sizes (a 16 x 16 tile, a 2040 x 8 strip, a tall 8 x 240 column, screens),
drawn on a few dozen palettes that entries share, as a game's archive has.

Usage: sheet_archive.py CMP-PACK OUTPUT.CMP [ENTRIES]   (652 entries by default)
Plain Python: the BMP files are written here, then cmp-pack build takes them.
"""
import os
import struct
import subprocess
import sys
import tempfile


def bmp_bytes(width, height, palette, pixel):
    """An 8-bit BMP file, bottom-up, of width x height; pixel(x, y) gives each index."""
    stride = (width + 3) & ~3
    rows = bytearray()
    for y in range(height - 1, -1, -1):
        row = bytes(pixel(x, y) for x in range(width))
        rows += row + bytes(stride - width)
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    offset = 14 + 40 + len(table)
    head = b"BM" + struct.pack("<IHHI", offset + len(rows), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, len(rows), 2835, 2835, 256, 0)
    return head + info + table + bytes(rows)


def palette_of(number):
    """The number'th of the shared palettes: 256 colours, a ramp turned by number."""
    return [((i * 7 + number * 37) % 256 & 0xF8, (i * 3 + number * 53) % 256 & 0xF8,
             (255 - i + number * 11) % 256 & 0xF8) for i in range(256)]


# (item kind, width, height) in turn: most entries screens and sprites, a few extremes.
SHAPES = [("lz", 320, 200), ("ss", 64, 48), ("lz", 160, 120), ("ss", 16, 16), ("lz", 96, 128),
          ("scb8", 2040, 8), ("ss", 8, 240), ("lz", 256, 64), ("ss", 32, 32), ("lz", 640, 48)]
PALETTES = 40


def main():
    pack, output = sys.argv[1], sys.argv[2]
    entries = int(sys.argv[3]) if len(sys.argv) > 3 else 652
    with tempfile.TemporaryDirectory() as work:
        items = []
        made = {}
        for entry in range(entries):
            kind, width, height = SHAPES[entry % len(SHAPES)]
            number = (entry * 7) % PALETTES
            key = (kind, width, height, number, entry % 3)
            if key not in made:
                path = os.path.join(work, "P%04d.BMP" % len(made))
                step = entry % 3 + 1
                with open(path, "wb") as bmp:
                    bmp.write(bmp_bytes(width, height, palette_of(number),
                                        lambda x, y: (x // step + y * 3) % 256))
                made[key] = path
            items.append("%s:%s" % (kind, made[key]))
        subprocess.run([pack, "build", output] + items, check=True, stdout=subprocess.DEVNULL)


main()
