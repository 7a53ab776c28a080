"""index.html in headless Chromium: a sheet of the sample's pictures and a
2040 x 8 strip, an archive of 652 entries, and a whole disc's sheet. Each
picture loads and none is a line; the page is a grid no wider than its
window; the 652-entry sheet stays small in bytes and in elements.
Usage: contact_sheet_test.py CMP_PACK ARTEFACT_DIR"""
import os
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench"))
from page_check import Checks, browser, facts_of, screenshot  # noqa: E402

pack, artefacts = sys.argv[1], sys.argv[2]
browser()
checks = Checks()
expect = checks.expect


def run(*args):
    subprocess.run([pack] + list(args), check=True, stdout=subprocess.DEVNULL)


def strip_bmp(path):
    """A 2040 x 8 8-bit BMP of 256 colours."""
    width, height = 2040, 8
    table = b"".join(bytes((i // 2, 255 - i, i, 0)) for i in range(256))
    rows = b"".join(bytes(x % 256 for x in range(width)) for _ in range(height))
    offset = 14 + 40 + len(table)
    with open(path, "wb") as bmp:
        bmp.write(b"BM" + struct.pack("<IHHI", offset + len(rows), 0, 0, offset))
        bmp.write(struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, len(rows), 2835, 2835, 256, 0))
        bmp.write(table + rows)


def pictures_in(folder):
    return sorted(n for n in os.listdir(folder) if n.upper().endswith(".BMP"))


def laid_out_as_a_grid(facts, what, pictures):
    expect(facts["pictures"] == pictures, "%s: %d pictures shown, %d in the folder" % (what, facts["pictures"], pictures))
    expect(facts["lazy"] == pictures, "%s: %d of %d pictures load lazily" % (what, facts["lazy"], pictures))
    expect(not facts["broken"], "%s: broken pictures %s" % (what, facts["broken"]))
    expect(facts["page_width"] <= facts["view_width"], "%s: the page is %d px wide in a window of %d" % (
        what, facts["page_width"], facts["view_width"]))
    expect(facts["widest_box"] <= facts["view_width"], "%s: a picture box %d px wide" % (what, facts["widest_box"]))
    expect(facts["thinnest_picture"] >= 32, "%s: a picture shown %d px across" % (what, facts["thinnest_picture"]))
    expect(facts["not_pixelated"] == 0, "%s: %d pictures smoothed when enlarged" % (what, facts["not_pixelated"]))
    expect(not facts["outside"] and facts["scripts"] == 0, "%s: fetches %s or runs a script" % (what, facts["outside"]))


with tempfile.TemporaryDirectory() as work:
    # The sample's pictures and a strip, in an archive of their own.
    run("sample", os.path.join(work, "CM09.CMP"))
    run("unpack", os.path.join(work, "CM09.CMP"), os.path.join(work, "parts"))
    strip_bmp(os.path.join(work, "wide.bmp"))
    p = os.path.join(work, "parts", "CM09")
    run("build", os.path.join(work, "CM01.CMP"), "ss:%s0000.BMP" % p, "lz:%s0001.BMP" % p, "seg:%s0002.BMP" % p,
        "pac:%s0300.BMP,%s0301.BMP,%s0302.BMP" % (p, p, p), "scb8:%s0004.BMP" % p, "scb8:" + os.path.join(work, "wide.bmp"))
    sheet = os.path.join(work, "sheet")
    run("unpack", os.path.join(work, "CM01.CMP"), sheet)
    facts = facts_of(os.path.join(sheet, "index.html"), work)
    laid_out_as_a_grid(facts, "the small sheet", len(pictures_in(sheet)))
    screenshot(os.path.join(sheet, "index.html"), work, os.path.join(artefacts, "contact-sheet.png"))

    # 652 entries: bytes, elements, columns at 1,400 px and in a narrow window.
    subprocess.run([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench",
                    "sheet_archive.py"), pack, os.path.join(work, "CM652.CMP")], check=True)
    big = os.path.join(work, "big")
    run("unpack", os.path.join(work, "CM652.CMP"), big)
    size = os.path.getsize(os.path.join(big, "index.html"))
    expect(size <= 1_500_000, "the 652-entry sheet is %d bytes" % size)
    pictures = len(pictures_in(big))
    facts = facts_of(os.path.join(big, "index.html"), work)
    laid_out_as_a_grid(facts, "the 652-entry sheet", pictures)
    # Each picture is a figure, a box, an image and a caption of a few parts;
    # a palette drawn entry by entry would be hundreds of elements an entry.
    expect(facts["elements"] <= 10 * pictures, "the 652-entry sheet has %d elements" % facts["elements"])
    expect(facts["images"] - pictures == 40, "%d palette pictures for 40 palettes" % (facts["images"] - pictures))
    expect(facts["columns"] > 1, "one column at 1,400 px")
    narrow = facts_of(os.path.join(big, "index.html"), work, width=360)
    expect(narrow["page_width"] <= narrow["view_width"] and narrow["widest_box"] <= narrow["view_width"],
           "at 360 px the page is %d px wide, a box %d" % (narrow["page_width"], narrow["widest_box"]))
    screenshot(os.path.join(big, "index.html"), work, os.path.join(artefacts, "contact-sheet-652.png"))

    # A disc of both: a section per archive with its first pictures.
    disc = os.path.join(work, "disc")
    run("unpack", os.path.join(work, "CM01.CMP"), os.path.join(work, "CM652.CMP"), disc)
    facts = facts_of(os.path.join(disc, "index.html"), work)
    expect(facts["sections"] == 2, "%d sections on the disc's sheet" % facts["sections"])
    expect(facts["pictures"] == 8 and facts["lazy"] == 8 and not facts["broken"],
           "the disc's sheet shows %d pictures (%d lazy, broken %s), not 4 of each archive" % (
               facts["pictures"], facts["lazy"], facts["broken"]))
    expect(facts["page_width"] <= facts["view_width"], "the disc's sheet is wider than its window")
    screenshot(os.path.join(disc, "index.html"), work, os.path.join(artefacts, "disc-sheet.png"))
checks.finish()
