"""status --html in headless Chromium: a folder with an edit of pixels, one
of pixels and palette (an entry changed to a new colour, one to a colour the
palette has elsewhere), one of size, and a file whose name is markup; then
the same refused; then a disc of two archives.
Usage: review_page_test.py CMP_PACK ARTEFACT_DIR"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from page_check import Checks, browser, facts_of, screenshot  # noqa: E402
from PIL import Image  # noqa: E402

pack, artefacts = sys.argv[1], sys.argv[2]
browser()
checks = Checks()
expect = checks.expect
MARKUP = '<img src=x onerror="alert(1)">.BMP'


def status(*args):
    return subprocess.run([pack, "status"] + list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def edit(path, change):
    with Image.open(path) as original:
        picture = original.copy()
    change(picture)
    picture.save(path)


def pixels_and_palette(picture):
    for x in range(10, 40):
        for y in range(5, 15):
            picture.putpixel((x, y), 3)
    palette = picture.getpalette()
    palette[15:18] = [255, 0, 0]       # entry 5: a colour the palette lacks
    palette[18:21] = palette[0:3]      # entry 6: entry 0's colour
    picture.putpalette(palette)


def one_pixel(picture):
    picture.putpixel((0, 0), (picture.getpixel((0, 0)) + 1) % 16)



def changed_pixels(before_path, after_path):
    """Pixels whose index or 15-bit colour differs, and their bounds, as Pillow reads both files."""
    with Image.open(before_path) as before, Image.open(after_path) as after:
        a, b = before.load(), after.load()
        pa, pb = before.getpalette(), after.getpalette()
        colour = lambda palette, i: tuple(c >> 3 for c in palette[3 * i:3 * i + 3])
        changed = [(x, y) for y in range(before.size[1]) for x in range(before.size[0])
                   if a[x, y] != b[x, y] or colour(pa, a[x, y]) != colour(pb, b[x, y])]
    xs, ys = [x for x, _ in changed], [y for _, y in changed]
    return "%d pixels changed, in red, within (%d, %d) to (%d, %d)" % (len(changed), min(xs), min(ys), max(xs), max(ys))


def edit_folder(folder, name):
    edit(os.path.join(folder, name + "0000.BMP"), pixels_and_palette)
    edit(os.path.join(folder, name + "0001.BMP"), one_pixel)
    with Image.open(os.path.join(folder, name + "0004.BMP")) as scb8:
        scb8.resize((scb8.size[0] + 8, scb8.size[1])).save(os.path.join(folder, name + "0004.BMP"))


with tempfile.TemporaryDirectory() as work:
    archive = os.path.join(work, "CM01.CMP")
    subprocess.run([pack, "sample", archive], check=True, stdout=subprocess.DEVNULL)
    folder = os.path.join(work, "CM01-work")
    subprocess.run([pack, "unpack", archive, folder], check=True, stdout=subprocess.DEVNULL)
    original_first = os.path.join(work, "first.bmp")
    with open(os.path.join(folder, "CM010000.BMP"), "rb") as first, open(original_first, "wb") as kept:
        kept.write(first.read())
    edit_folder(folder, "CM01")
    first_changes = changed_pixels(original_first, os.path.join(folder, "CM010000.BMP"))
    with open(os.path.join(folder, MARKUP), "wb") as stray:
        stray.write(b"BM")

    page = os.path.join(work, "review.html")
    told = status("--new-palette", folder, "--html", page)
    expect(told.returncode == 1, "status --html of edits ends with %d: %s" % (told.returncode, told.stderr))
    facts = facts_of(page, work, width=1200)
    # Three pictures each as the archive has it and as the file does; the two
    # of the same size with their changed pixels beside them.
    expect(facts["images"] == 8 and facts["pictures"] == 0, "%d pictures in the page, %d fetched" % (
        facts["images"], facts["pictures"]))
    expect(not facts["broken"], "broken pictures %s" % facts["broken"])
    expect(not facts["outside"] and facts["scripts"] == 0, "fetches %s or runs a script" % facts["outside"])
    expect(facts["page_width"] <= facts["view_width"], "the page is wider than its window")
    expect(facts["new_swatches"] == 1 and facts["borrowed_swatches"] == 1,
           "swatches marked new %d, borrowed %d" % (facts["new_swatches"], facts["borrowed_swatches"]))
    captions = " | ".join(facts["captions"])
    for said in (first_changes, "1 pixel changed, in red, within (0, 0) to (0, 0)",
                 "the archive's · 256 × 128", "the file's · 264 × 128"):
        expect(said in captions, "no caption says %r: %s" % (said, captions))
    headings = " | ".join(facts["headings"])
    for said in ("CM010000.BMP: entry 0 (a plain picture): pixels, palette changed", "CM010004.BMP: entry 4"):
        expect(said in headings, "no heading says %r: %s" % (said, headings))
    expect(any(MARKUP in w for w in facts["warnings"]), "the markup name is not among the warnings as text: %s" % facts["warnings"])
    expect(not facts["refusals"], "refusals in a page of edits repack takes: %s" % facts["refusals"])
    narrow = facts_of(page, work, width=360)
    expect(narrow["page_width"] <= narrow["view_width"], "at 360 px the page is %d px wide" % narrow["page_width"])
    screenshot(page, work, os.path.join(artefacts, "review-page.png"), 1200, 1400)

    # Without the flag the palette edit is refused: in red, with its reason.
    refused = os.path.join(work, "refused.html")
    told = status(folder, "--html", refused)
    expect(told.returncode == 2, "status --html of a refused folder ends with %d" % told.returncode)
    facts = facts_of(refused, work, width=1200)
    expect(any("CM010000.BMP: palette entry 5 is #f80000" in r for r in facts["refusals"]),
           "the refusal is not on the page: %s" % facts["refusals"])

    # A page that would be a file of the folder is refused, and nothing changes.
    with open(os.path.join(folder, "index.html"), "rb") as sheet:
        before = sheet.read()
    told = status(folder, "--html", os.path.join(folder, "index.html"))
    with open(os.path.join(folder, "index.html"), "rb") as sheet:
        after = sheet.read()
    expect(told.returncode == 2 and "which status reads" in told.stderr and before == after,
           "a page over the folder's index.html: %d %s" % (told.returncode, told.stderr))
    told = status(folder, "--html", os.path.join(work, "no-such-folder", "page.html"))
    expect(told.returncode == 2 and "page.html: cannot be written" in told.stderr,
           "a page in a missing folder: %d %s" % (told.returncode, told.stderr))

    # A disc: one page, a section per archive.
    second = os.path.join(work, "CM02.CMP")
    subprocess.run([pack, "sample", second], check=True, stdout=subprocess.DEVNULL)
    disc = os.path.join(work, "disc")
    subprocess.run([pack, "unpack", "-q", archive, second, disc], check=True, stdout=subprocess.DEVNULL)
    edit_folder(os.path.join(disc, "CM02"), "CM02")
    page = os.path.join(work, "disc.html")
    told = status("-q", "--new-palette", disc, "--html", page)
    expect(told.returncode == 1, "status --html of a disc ends with %d: %s" % (told.returncode, told.stderr))
    facts = facts_of(page, work, width=1200)
    expect(facts["sections"] == 2 and facts["images"] == 8 and not facts["broken"],
           "the disc's page: %d sections, %d pictures" % (facts["sections"], facts["images"]))
    expect(facts["headings"][:1] == ["CM01.CMP (CM01)"], "the disc's first section: %s" % facts["headings"][:1])
checks.finish()
