"""Runs the benchmarks and prints one table. Called by scripts/bench.

Usage: run_bench.py BUILD-FOLDER CORPUS-FOLDER ROUNDS [--tmpfs] [--cores LIST]
With --tmpfs the whole-set rows read and write in /dev/shm, where no disk's
writeback stands between runs. With --cores (as taskset takes it: 0-3 or
0,2,4-5) every run is held to those processors, as on a machine that has
only them.
"""
import json
import os
import pty
import threading
import shutil
import statistics
import subprocess
import sys
import time

build, corpus, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
tmpfs = "--tmpfs" in sys.argv[4:]


def processors(listed):
    """The processor numbers of a list such as 0-3 or 0,2,4-5."""
    chosen = set()
    for part in listed.split(","):
        first, _, last = part.partition("-")
        chosen.update(range(int(first), int(last or first) + 1))
    return chosen


if "--cores" in sys.argv[4:]:
    os.sched_setaffinity(0, processors(sys.argv[sys.argv.index("--cores") + 1]))
cores = len(os.sched_getaffinity(0))
tool = os.path.join(build, "cmp2bmp")
baseline = os.path.join(build, "bench", "io_baseline")
micro = os.path.join(build, "bench", "micro_bench")
work = os.path.join(build, "bench-run")


def fresh(folder):
    """An empty folder, with the writes of earlier runs on disk, so no run pays for another's."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    os.sync()
    return folder


def run(argv, cwd, stdout=subprocess.DEVNULL):
    """Wall seconds and peak resident KiB of one run."""
    start = time.perf_counter()
    child = subprocess.Popen(argv, cwd=cwd, stdout=stdout)
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.perf_counter() - start
    if status != 0:
        sys.exit("%s failed with status %d" % (argv[0], status))
    return seconds, usage.ru_maxrss


def on_terminal(argv, cwd, pipe=False):
    """Wall seconds of a run whose standard output is a pseudo-terminal (or a pipe) read as it comes."""
    master, slave = os.pipe() if pipe else pty.openpty()
    drained = threading.Thread(target=lambda: _drain(master))
    drained.start()
    seconds, _ = run(argv, cwd, stdout=slave)
    os.close(slave)
    drained.join()
    os.close(master)
    return seconds


def _drain(fd):
    try:
        while os.read(fd, 65536):
            pass
    except OSError:
        pass


def extract(pattern, base=None, output=None):
    """Extracts with the tool placed in a fresh folder, its standard output /dev/null, a
    "terminal" or a "pipe"; returns wall seconds and the files written."""
    folder = fresh(os.path.join(base or work, "tool"))
    shutil.copy(tool, folder)
    argv = [os.path.join(folder, "cmp2bmp"), pattern]
    seconds = on_terminal(argv, folder, output == "pipe") if output else run(argv, folder)[0]
    files = [name for name in os.listdir(folder) if name.endswith(".BMP")]
    size = sum(os.path.getsize(os.path.join(folder, name)) for name in files)
    return seconds, len(files), size


def peak_kib(pattern):
    """The tool's peak resident memory, measured by a small process that starts it."""
    folder = fresh(os.path.join(work, "tool"))
    shutil.copy(tool, folder)
    result = subprocess.run([os.path.join(build, "bench", "peak_memory"), os.path.join(folder, "cmp2bmp"), pattern],
                            cwd=folder, stdout=subprocess.PIPE, text=True, check=True)
    return int(result.stdout.split()[-1])


def io_limit(source, base, writers=False):
    """The I/O baseline's wall seconds: one file after the other, or through the tool's writers."""
    folder = fresh(os.path.join(base, "baseline"))
    return run([baseline] + (["--writers"] if writers else []) + [os.path.join(corpus, "manifest"), source, folder],
               folder)[0]


def spread(times):
    """The median and the range of a list of seconds."""
    return "%.2f s (%.2f-%.2f)" % (statistics.median(times), min(times), max(times))


def expected_output():
    sizes = []
    with open(os.path.join(corpus, "manifest")) as manifest:
        for line in manifest:
            sizes += [int(field) for field in line.split()[1:]]
    return len(sizes), sum(sizes)


rows = []
disc_folder = os.path.join(corpus, "disc")
whole_work = work
if tmpfs:
    whole_work = os.path.join("/dev/shm", "cmp2bmp-bench-%d" % os.getpid())
    shutil.rmtree(whole_work, ignore_errors=True)
    shutil.copytree(disc_folder, os.path.join(whole_work, "disc"))
    disc_folder = os.path.join(whole_work, "disc")
disc = os.path.join(disc_folder, "CM*")
input_bytes = sum(os.path.getsize(os.path.join(disc_folder, name)) for name in os.listdir(disc_folder))
tool_times, baseline_times, writers_times = [], [], []
output_times = {None: [], "terminal": [], "pipe": []}
# The runs of each round in the order of the round before reversed, so that
# what the previous run left behind weighs on every side alike.
for round_number in range(rounds):
    for which in (0, 1, 2) if round_number % 2 == 0 else (2, 1, 0):
        if which == 0:
            seconds, files, size = extract(disc, whole_work)
            tool_times.append(seconds)
        elif which == 1:
            baseline_times.append(io_limit(disc_folder, whole_work))
        else:
            writers_times.append(io_limit(disc_folder, whole_work, writers=True))
if (files, size) != expected_output():
    sys.exit("the extraction wrote %d files of %d bytes; the manifest says %d of %d" % ((files, size) + expected_output()))
for round_number in range(rounds):
    outputs = (None, "terminal", "pipe")
    for output in outputs if round_number % 2 == 0 else outputs[::-1]:
        output_times[output].append(extract(disc, whole_work, output=output)[0])
tool_median = statistics.median(tool_times)
where = "tmpfs" if tmpfs else "disk"
rows.append(("whole set on %s: %d MB in, %d files, %d MB out" % (where, input_bytes >> 20, files, size >> 20),
             "cmp2bmp %s, I/O baseline %s (medians of %d, ranges)" % (spread(tool_times), spread(baseline_times), rounds),
             "%.2f x baseline" % (tool_median / statistics.median(baseline_times)), "<= 1.05"))
rows.append(("whole set against the baseline through the tool's writers",
             "cmp2bmp %s, I/O baseline with writers %s" % (spread(tool_times), spread(writers_times)),
             "%.2f x baseline" % (tool_median / statistics.median(writers_times)), "<= 1.15" if tmpfs else "<= 1.05"))
null_median = statistics.median(output_times[None])
for output in ("terminal", "pipe"):
    rows.append(("whole set, standard output a %s" % output,
                 "%s %s, /dev/null %s" % (output, spread(output_times[output]), spread(output_times[None])),
                 "%+.1f %%" % (100.0 * (statistics.median(output_times[output]) / null_median - 1)), ""))


def pack_extract(pattern, png):
    """cmp-pack extract of the pattern into a fresh folder; returns wall seconds and the files written."""
    folder = fresh(os.path.join(work, "pack"))
    argv = [os.path.join(build, "cmp-pack"), "extract", "-q", "-o", folder] + (["--png"] if png else []) + [pattern]
    seconds = run(argv, work)[0]
    files = os.listdir(folder)
    return seconds, len(files), sum(os.path.getsize(os.path.join(folder, name)) for name in files)


pack_times = {False: [], True: []}
pack_output = {}
for round_number in range(rounds):
    for png in (False, True) if round_number % 2 == 0 else (True, False):
        seconds, files, size = pack_extract(os.path.join(corpus, "disc", "CM*"), png)
        pack_times[png].append(seconds)
        pack_output[png] = (files, size)
bmp_median, png_median = statistics.median(pack_times[False]), statistics.median(pack_times[True])
png_peak = int(subprocess.run([os.path.join(build, "bench", "peak_memory"), os.path.join(build, "cmp-pack"), "extract",
                               "-q", "--png", "-o", fresh(os.path.join(work, "pack")),
                               os.path.join(corpus, "big", "CM01.CMP")],
                              stdout=subprocess.PIPE, text=True, check=True).stdout)
rows.append(("cmp-pack extract on %d cores, BMP vs --png (%d MB vs %d MB out)" % (cores, pack_output[False][1] >> 20, pack_output[True][1] >> 20),
             "BMP %s vs --png %s (medians of %d, ranges); --png peak %.1f MiB" % (
                 spread(pack_times[False]), spread(pack_times[True]), rounds, png_peak / 1024),
             "PNG takes %.2f x" % (png_median / bmp_median), "<= 1.5, <= 16 MiB"))

def pack_command(args, statuses=(0,)):
    """cmp-pack with args in the work folder, its output dropped; wall seconds and peak resident KiB."""
    start = time.perf_counter()
    child = subprocess.Popen([os.path.join(build, "cmp-pack")] + args, cwd=work,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) not in statuses:
        sys.exit("cmp-pack %s failed with status %d" % (" ".join(args), os.waitstatus_to_exitcode(status)))
    return seconds, usage.ru_maxrss


def edit_first_pixel(path):
    """An edit as an editor makes it: the first pixel takes the index of the first pixel that differs."""
    with open(path, "r+b") as bmp:
        data = bytearray(bmp.read())
        at = int.from_bytes(data[10:14], "little")
        other = next(i for i in range(at + 1, len(data)) if data[i] != data[at])
        data[at] = data[other]
        bmp.seek(0)
        bmp.write(data)


# A whole disc with cmp-pack: unpack, status, repack and verify of every
# archive, one picture edited in each, beside cmp-pack extract of the same.
# The quick corpus has one archive: two links to it make a disc there.
disc_archives = sorted(os.listdir(os.path.join(corpus, "disc")))
disc_source = os.path.join(corpus, "disc")
if len(disc_archives) < 2:
    disc_source = fresh(os.path.join(work, "disc-of-two"))
    for name in ("CM01.CMP", "CM02.CMP"):
        os.link(os.path.join(corpus, "disc", disc_archives[0]), os.path.join(disc_source, name))
disc_pattern = os.path.join(disc_source, "CM*")
disc_times = {name: [] for name in ("extract", "unpack", "status", "repack", "verify")}
disc_peaks = {name: 0 for name in disc_times}
for round_number in range(rounds):
    steps = []
    def extract_step():
        return pack_command(["extract", "-q", "-o", fresh(os.path.join(work, "pack")), disc_pattern])
    if round_number % 2 == 0:
        steps.append(("extract", extract_step))
    fresh(os.path.join(work, "disc-work"))
    fresh(os.path.join(work, "disc-out"))
    steps.append(("unpack", lambda: pack_command(["unpack", "-q", disc_pattern, "disc-work"])))
    steps.append(("edit", None))
    steps.append(("status", lambda: pack_command(["status", "-q", "disc-work"], statuses=(1,))))
    steps.append(("repack", lambda: pack_command(["repack", "-q", "disc-work", "disc-out"])))
    steps.append(("verify", lambda: pack_command(["verify", "-q", "disc-work", "disc-out"])))
    if round_number % 2 == 1:
        steps.append(("extract", extract_step))
    for name, step in steps:
        if step is None:
            for folder in sorted(os.listdir(os.path.join(work, "disc-work"))):
                pictures = os.path.join(work, "disc-work", folder)
                if os.path.isdir(pictures):
                    edit_first_pixel(os.path.join(pictures, sorted(n for n in os.listdir(pictures) if n.endswith(".BMP"))[0]))
            os.sync()
            continue
        seconds, peak = step()
        disc_times[name].append(seconds)
        disc_peaks[name] = max(disc_peaks[name], peak)
disc_pictures = sum(len([n for n in os.listdir(os.path.join(work, "disc-work", folder)) if n.endswith(".BMP")])
                    for folder in os.listdir(os.path.join(work, "disc-work"))
                    if os.path.isdir(os.path.join(work, "disc-work", folder)))
extract_median = statistics.median(disc_times["extract"])
for name in ("unpack", "status", "repack", "verify"):
    rows.append(("whole disc, cmp-pack %s (%d archives, %d pictures, one edit each)" % (name, len(os.listdir(disc_source)), disc_pictures),
                 "%s vs extract %s (medians of %d, ranges); peak %.0f MiB" % (
                     spread(disc_times[name]), spread(disc_times["extract"]), rounds, disc_peaks[name] / 1024),
                 "%.2f x extract" % (statistics.median(disc_times[name]) / extract_median), "<= 2"))
shutil.rmtree(os.path.join(work, "disc-work"), ignore_errors=True)
shutil.rmtree(os.path.join(work, "disc-out"), ignore_errors=True)

one_peak = peak_kib(os.path.join(corpus, "one", "CM01.CMP"))
big_peak = peak_kib(os.path.join(corpus, "big", "CM01.CMP"))
big_entries = subprocess.run([os.path.join(build, "cmp-pack"), "list", os.path.join(corpus, "big", "CM01.CMP")],
                             stdout=subprocess.PIPE, text=True, check=True).stdout.count("\n") - 1
rows.append(("peak resident memory",
             "one entry %.1f MiB, %d entries %.1f MiB" % (one_peak / 1024, big_entries, big_peak / 1024),
             "+%.1f %%" % (100.0 * (big_peak - one_peak) / one_peak), "<= 8 MiB, flat"))

scale_times = {1: [], 4: [], 16: []}
scale_folders = {}
for factor in scale_times:
    folder = fresh(os.path.join(whole_work, "scale%d" % factor))
    for copy in range(factor):
        os.link(os.path.join(disc_folder, "CM01.CMP"), os.path.join(folder, "S%03X.CMP" % copy))
    scale_folders[factor] = folder
for _ in range(rounds):
    for factor, folder in scale_folders.items():
        scale_times[factor].append(extract(os.path.join(folder, "*"), whole_work)[0])
scale_medians = {factor: statistics.median(times) for factor, times in scale_times.items()}
rows.append(("growth on %s: 1x, 4x, 16x one archive" % where,
             ", ".join(spread(scale_times[factor]) for factor in (1, 4, 16)) + " (medians of %d, ranges)" % rounds,
             "16x takes %.1f x" % (scale_medians[16] / scale_medians[1]), "<= 16.5"))
if tmpfs:
    shutil.rmtree(whole_work, ignore_errors=True)

many_seconds = extract(os.path.join(corpus, "many", "*"))[0]
rows.append(("1,000 one-entry archives", "%.2f s" % many_seconds, "%.0f us per archive" % (many_seconds * 1000), ""))

def micro_run(*options):
    argv = [micro, "--benchmark_format=json"] + list(options)
    report = json.loads(subprocess.run(argv, stdout=subprocess.PIPE, check=True, text=True).stdout)
    return {b["name"]: b for b in report["benchmarks"]}


# The expanders in alternated rounds: each round's ratios, then their medians.
expanders = ("BM_lz_expand", "BM_zlib_inflate", "BM_lz4_decompress_safe")
rates = {name: [] for name in expanders}
for _ in range(rounds):
    speed = micro_run("--benchmark_filter=^(%s)$" % "|".join(expanders),
                      "--benchmark_min_time=%s" % ("0.05" if rounds == 1 else "0.3"))
    for name in expanders:
        rates[name].append(speed[name]["bytes_per_second"] / 1e6)
for other, label, target in (("BM_zlib_inflate", "zlib inflate", ">= 4"),
                             ("BM_lz4_decompress_safe", "LZ4 safe decompression", ">= 1.0")):
    ratios = [lz / theirs for lz, theirs in zip(rates["BM_lz_expand"], rates[other])]
    rows.append(("lz_expand vs %s" % label,
                 "%.0f MB/s vs %.0f MB/s (medians of %d); ratios %.2f-%.2f" % (
                     statistics.median(rates["BM_lz_expand"]), statistics.median(rates[other]), rounds,
                     min(ratios), max(ratios)),
                 "%.2f x %s" % (statistics.median(ratios), label.split()[0]), target))
speed = micro_run("--benchmark_filter=^BM_(decode|encode)", "--benchmark_min_time=%s" % ("0.1" if rounds == 1 else "1"))
for name, what in (("BM_decode_seg", "decode_seg"), ("BM_decode_pac", "decode_pac, with its file"),
                   ("BM_decode_scb8", "decode_scb8"), ("BM_encode_bmp", "encode_bmp, 320 x 240"),
                   ("BM_encode_png", "encode_png, 320 x 240 of artwork")):
    rows.append((what, "%.1f us per picture" % (1e6 / speed[name]["items_per_second"]), "", ""))



def screenshot_seconds(page, profile, lazy=True):
    """Wall seconds of one headless Chromium screenshot of page at 1,400 x 900. Headless
    Chromium loads lazy pictures at once; lazy, it defers them as a desktop browser does."""
    browser = shutil.which("chromium") or shutil.which("chromium-browser")
    start = time.perf_counter()
    subprocess.run([browser, "--headless", "--no-sandbox", "--disable-gpu", "--user-data-dir=" + profile,
                    "--window-size=1400,900", "--screenshot=" + os.path.join(work, "sheet.png")] +
                   (["--blink-settings=lazyLoadEnabled=true"] if lazy else []) + ["file://" + page],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


# The contact sheet of an archive of 652 entries (bench/sheet_archive.py),
# beside a page of one line: what the browser takes to start and draw
# anything, which the sheet's time includes.
sheet_folder = fresh(os.path.join(work, "sheet"))
subprocess.run([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "sheet_archive.py"),
                os.path.join(build, "cmp-pack"), os.path.join(work, "CM652.CMP")], check=True)
pack_command(["unpack", "-q", os.path.join(work, "CM652.CMP"), sheet_folder])
blank_page = os.path.join(work, "blank.html")
with open(blank_page, "w") as blank:
    blank.write("<!DOCTYPE html><p>blank</p>\n")
sheet_page = os.path.join(sheet_folder, "index.html")
profile = fresh(os.path.join(work, "chromium-profile"))
screenshot_seconds(blank_page, profile)  # the profile made once, outside the measure
shots = {"sheet": [], "every picture": [], "blank": []}
takes = {"sheet": (sheet_page, True), "every picture": (sheet_page, False), "blank": (blank_page, True)}
for round_number in range(rounds):
    for name in list(takes) if round_number % 2 == 0 else list(takes)[::-1]:
        shots[name].append(screenshot_seconds(takes[name][0], profile, takes[name][1]))
rows.append(("contact sheet of 652 entries, headless Chromium screenshot (%d KB of HTML)" % (
                 os.path.getsize(sheet_page) >> 10),
             "index.html %s, every picture loaded at once %s, a blank page %s (medians of %d, ranges)" % (
                 spread(shots["sheet"]), spread(shots["every picture"]), spread(shots["blank"]), rounds),
             "%.2f s" % statistics.median(shots["sheet"]), "<= 2 s"))

shutil.rmtree(work, ignore_errors=True)
widths = [max(len(row[i]) for row in rows + [("measure", "figures", "result", "target")]) for i in range(4)]
for row in [("measure", "figures", "result", "target")] + rows:
    print(" | ".join(cell.ljust(width) for cell, width in zip(row, widths)).rstrip())
