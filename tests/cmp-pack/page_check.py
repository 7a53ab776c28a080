"""Pages cmp-pack writes, opened in headless Chromium: what the browser laid
out, as a check page beside the page reads it from a frame, and a screenshot.
Without Chromium a test fails under CI=true, otherwise it is skipped (77)."""
import html
import json
import os
import re
import shutil
import subprocess
import sys

# Measured in the frame once every picture has loaded: the page's facts as JSON.
CHECK_PAGE = """<!DOCTYPE html><html><body style="margin:0">
<iframe id="page" src="%(page)s" width="%(width)d" height="900" style="border:0"></iframe>
<script>
const frame = document.getElementById('page');
frame.onload = () => {
  const page = frame.contentDocument, view = frame.contentWindow;
  const images = [...page.images];
  const pictures = images.filter(i => !i.getAttribute('src').startsWith('data:'));
  const lazy = pictures.filter(i => i.getAttribute('loading') === 'lazy').length;
  images.forEach(i => { i.loading = 'eager'; });
  const report = () => {
    if (!images.every(i => i.complete)) return setTimeout(report, 50);
    const boxes = [...page.querySelectorAll('.box, .thumbs img, .trio img')];
    const grid = page.querySelector('.grid');
    const lefts = grid ? new Set([...grid.children].map(f => Math.round(f.getBoundingClientRect().left))) : new Set();
    const shown = pictures.map(i => i.getBoundingClientRect());
    const facts = {
      images: images.length,
      pictures: pictures.length,
      lazy: lazy,
      broken: images.filter(i => i.naturalWidth === 0).map(i => i.getAttribute('src').slice(0, 60)),
      elements: page.getElementsByTagName('*').length,
      columns: lefts.size,
      page_width: page.documentElement.scrollWidth,
      view_width: frame.clientWidth,
      widest_box: Math.max(0, ...boxes.map(b => b.getBoundingClientRect().width)),
      thinnest_picture: Math.min(1e9, ...shown.map(r => Math.min(r.width, r.height))),
      not_pixelated: images.filter(i => view.getComputedStyle(i).imageRendering !== 'pixelated').length,
      outside: [...page.querySelectorAll('[src],[href]')].map(e => e.getAttribute('src') || e.getAttribute('href'))
                 .filter(u => /^[a-z]+:/i.test(u) && !u.startsWith('data:')),
      scripts: page.scripts.length,
      refusals: [...page.querySelectorAll('.refusal')].map(e => e.textContent),
      warnings: [...page.querySelectorAll('.warning')].map(e => e.textContent),
      new_swatches: page.querySelectorAll('.swatches span.new').length,
      borrowed_swatches: page.querySelectorAll('.swatches span.borrowed').length,
      sections: page.querySelectorAll('section').length,
      headings: [...page.querySelectorAll('h2, h3')].map(e => e.textContent),
      captions: [...page.querySelectorAll('figcaption')].map(e => e.textContent),
    };
    document.body.setAttribute('data-result', JSON.stringify(facts));
  };
  report();
};
</script></body></html>
"""


def browser():
    found = shutil.which("chromium") or shutil.which("chromium-browser")
    if not found:
        print("chromium is not installed", file=sys.stderr)
        sys.exit(1 if os.environ.get("CI") else 77)
    return found


def flags(work):
    return ["--headless", "--no-sandbox", "--disable-gpu", "--allow-file-access-from-files",
            "--user-data-dir=" + os.path.join(work, "profile")]


def facts_of(page, work, width=1400):
    """What Chromium lays out of page (a file), in a frame width pixels wide."""
    check = os.path.join(os.path.dirname(page), "check-%d.html" % width)
    with open(check, "w") as out:
        out.write(CHECK_PAGE % {"page": os.path.basename(page), "width": width})
    dom = subprocess.run([browser()] + flags(work) + ["--virtual-time-budget=20000", "--window-size=%d,1000" % (width + 20),
                          "--dump-dom", "file://" + check],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=120).stdout
    os.remove(check)
    found = re.search(r'data-result="([^"]*)"', dom)
    if not found:
        sys.exit("%s: the check page reported nothing" % page)
    return json.loads(html.unescape(found.group(1)))


def screenshot(page, work, artefact, width=1400, height=900):
    os.makedirs(os.path.dirname(artefact), exist_ok=True)
    subprocess.run([browser()] + flags(work) + ["--screenshot=" + artefact, "--window-size=%d,%d" % (width, height),
                    "file://" + page], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    if not os.path.getsize(artefact):
        sys.exit("no screenshot of " + page)
    print("screenshot:", artefact)


class Checks:
    """Collects failed expectations; ends the test with all of them."""

    def __init__(self):
        self.failed = []

    def expect(self, ok, what):
        if not ok:
            self.failed.append(what)

    def finish(self):
        for what in self.failed:
            print("FAILED:", what, file=sys.stderr)
        sys.exit(1 if self.failed else 0)
