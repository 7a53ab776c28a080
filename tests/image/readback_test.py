"""Pictures made by an independent writer (Pillow) go through cmp-pack and the
extractor; what comes out is read back by Pillow and compared pixel by pixel
and colour by colour. Then the extracted files are packed and extracted again,
which must give the same files byte for byte. cmp-pack's PNG files are read
back by Pillow too: mode P, the BMP's palette and the BMP's indices.

Usage: readback_test.py CMP2BMP CMP_PACK [LAUNCHER [EXTRACTING_CMP_PACK]]
(LAUNCHER, such as wine, runs a Windows build of the extractor, and of the
cmp-pack that extracts when EXTRACTING_CMP_PACK names one.)
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest

from PIL import Image

CMP2BMP, CMP_PACK = sys.argv[1], sys.argv[2]
LAUNCHER = sys.argv[3:4]
EXTRACTING_CMP_PACK = os.path.abspath(sys.argv[4] if len(sys.argv) > 4 else CMP_PACK)


def picture(width, height, colours, seed):
    """A P-mode picture of smooth bands, edges and some noise."""
    rng = random.Random(seed)
    image = Image.new("P", (width, height))
    image.putpalette([rng.randrange(256) for _ in range(3 * colours)])
    image.putdata([((x // 9 + y // 7) + (rng.randrange(256) if rng.random() < 0.05 else 0)) % colours
                   for y in range(height) for x in range(width)])
    return image


def read_bytes(path):
    with open(path, "rb") as file:
        return file.read()


def output_palette(image, count):
    """Palette entries as the archive keeps them: each component's low 3 bits dropped."""
    flat = image.getpalette()[:3 * count]
    flat += [0] * (3 * count - len(flat))
    return [value & 0xF8 for value in flat]


class ReadBack(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="cmp2bmp-readback-")
        self.bin = os.path.join(self.work, "bin")
        os.mkdir(self.bin)
        shutil.copy(CMP2BMP, self.bin)

    def tearDown(self):
        shutil.rmtree(self.work)

    def save(self, name, image):
        path = os.path.join(self.work, name)
        image.save(path, "BMP")
        return path

    def pack(self, archive, *items):
        subprocess.run([CMP_PACK, os.path.join(self.work, archive)] + list(items), check=True)

    def extract(self, archive):
        result = subprocess.run(LAUNCHER + [os.path.join(self.bin, os.path.basename(CMP2BMP)), archive],
                                cwd=self.work, check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.assertTrue(result.stdout.replace(b"\r\n", b"\n").endswith(b"\ncompleted!\n"))

    def extract_png(self, archive):
        launcher = LAUNCHER if len(sys.argv) > 4 else []
        subprocess.run(launcher + [EXTRACTING_CMP_PACK, "extract", "--png", "-q", "-o", "png", archive],
                       cwd=self.work, check=True)

    def assert_pngs_show_the_bmps(self):
        bmps = self.picture_files()
        pngs = sorted(os.listdir(os.path.join(self.work, "png")))
        self.assertEqual(pngs, [name[:-4] + ".PNG" for name in bmps])
        for bmp_name, png_name in zip(bmps, pngs):
            with Image.open(os.path.join(self.bin, bmp_name)) as bmp, \
                    Image.open(os.path.join(self.work, "png", png_name)) as png:
                self.assertEqual(png.format, "PNG", png_name)
                self.assertEqual(png.mode, "P", png_name)
                self.assertEqual(png.size, bmp.size, png_name)
                colours = int.from_bytes(read_bytes(os.path.join(self.bin, bmp_name))[46:50], "little")
                depth = read_bytes(os.path.join(self.work, "png", png_name))[24]
                self.assertEqual(depth, 8 if colours == 256 else 4, png_name)
                self.assertEqual(len(png.getpalette()), 3 * colours, png_name)
                self.assertEqual(png.getpalette(), bmp.getpalette()[:3 * colours], png_name)
                self.assertEqual(list(png.getdata()), list(bmp.getdata()), png_name)

    def picture_files(self):
        return sorted(name for name in os.listdir(self.bin) if name.endswith(".BMP"))

    def assert_same_picture(self, name, source, colours, palette=None):
        with Image.open(os.path.join(self.bin, name)) as out:
            self.assertEqual(out.mode, "P", name)
            self.assertEqual(out.size, source.size, name)
            self.assertEqual(list(out.getdata()), list(source.getdata()), name)
            self.assertEqual(out.getpalette()[:3 * colours],
                             palette if palette is not None else output_palette(source, colours), name)

    def test_every_kind_reads_back_and_repacks_to_the_same_files(self):
        plain = picture(333, 97, 256, 1)
        packed = picture(320, 200, 256, 2)
        screen = picture(512, 240, 256, 3)
        frames = [picture(288, 208, 16, 4)]
        for seed in (5, 6):
            frame = picture(288, 208, 16, seed)
            frame.putpalette(frames[0].getpalette())
            frames.append(frame)
        scb8 = picture(200, 50, 256, 7)
        self.pack("CM01.CMP", "ss:" + self.save("plain.bmp", plain), "lz:" + self.save("packed.bmp", packed),
                  "seg:" + self.save("screen.bmp", screen),
                  "pac:" + ",".join(self.save("frame%d.bmp" % i, f) for i, f in enumerate(frames)),
                  "scb8:" + self.save("scb8.bmp", scb8), "empty")
        self.extract("CM01.CMP")
        self.extract_png("CM01.CMP")
        self.assert_pngs_show_the_bmps()
        self.assertEqual(self.picture_files(), ["CM010000.BMP", "CM010001.BMP", "CM010002.BMP",
                                                "CM010004.BMP", "CM010300.BMP", "CM010301.BMP",
                                                "CM010302.BMP"])
        self.assert_same_picture("CM010000.BMP", plain, 256)
        self.assert_same_picture("CM010001.BMP", packed, 256)
        self.assert_same_picture("CM010002.BMP", screen, 256)
        for i, frame in enumerate(frames):
            self.assert_same_picture("CM01030%d.BMP" % i, frame, 16)
        self.assert_same_picture("CM010004.BMP", scb8, 256)

        first = {name: read_bytes(os.path.join(self.bin, name)) for name in self.picture_files()}
        moved = os.path.join(self.work, "first")
        os.mkdir(moved)
        for name in first:
            shutil.move(os.path.join(self.bin, name), moved)
        again = lambda name: os.path.join(moved, name)
        self.pack("CM01.CMP", "ss:" + again("CM010000.BMP"), "lz:" + again("CM010001.BMP"),
                  "seg:" + again("CM010002.BMP"),
                  "pac:" + ",".join(again("CM01030%d.BMP" % i) for i in range(3)),
                  "scb8:" + again("CM010004.BMP"), "empty")
        self.extract("CM01.CMP")
        second = {name: read_bytes(os.path.join(self.bin, name)) for name in self.picture_files()}
        self.assertEqual(second, first)

    def test_a_short_palette_is_filled_with_black(self):
        image = picture(40, 30, 16, 8)
        self.pack("CM02.CMP", "ss:" + self.save("short.bmp", image))
        self.extract("CM02.CMP")
        self.assert_same_picture("CM020000.BMP", image, 256, output_palette(image, 16) + [0] * (3 * 240))

    def test_odd_widths_read_back_with_their_pads(self):
        for width in (1, 2, 3, 5, 511):
            image = picture(width, 3, 256, width)
            self.pack("CM03.CMP", "ss:" + self.save("w.bmp", image))
            self.extract("CM03.CMP")
            self.assert_same_picture("CM030000.BMP", image, 256)
            self.extract_png("CM03.CMP")
            self.assert_pngs_show_the_bmps()


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
