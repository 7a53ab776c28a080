#!/usr/bin/env bash
# index.html in headless Chromium: every picture is lazy and loads when asked,
# the page is no wider than the window, and a screenshot is kept.
# Usage: contact_sheet_test.sh CMP_PACK ARTEFACT_DIR
# Without Chromium: fails under CI=true, otherwise skipped (status 77).
set -euo pipefail
pack=$1 artefacts=$2
browser=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$browser" ]; then
  echo "chromium is not installed" >&2
  [ -n "${CI:-}" ] && exit 1
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$pack" --sample "$work/CM09.CMP"
"$pack" unpack "$work/CM09.CMP" "$work/parts" >/dev/null
# The sample's pictures and one 2,040 wide, which must not widen the page.
/usr/bin/python3 -c 'import sys
from PIL import Image
picture = Image.new("P", (2040, 8))
picture.putpalette([v for i in range(256) for v in (i, 255 - i, i // 2)])
picture.putdata([x % 256 for y in range(8) for x in range(2040)])
picture.save(sys.argv[1])' "$work/wide.bmp"
p=$work/parts/CM09
"$pack" build "$work/CM01.CMP" ss:"${p}0000.BMP" lz:"${p}0001.BMP" seg:"${p}0002.BMP" \
  pac:"${p}0300.BMP,${p}0301.BMP,${p}0302.BMP" scb8:"${p}0004.BMP" scb8:"$work/wide.bmp" >/dev/null
"$pack" unpack "$work/CM01.CMP" "$work/sheet"

# A page beside index.html that loads it in a frame and says which images failed.
cat >"$work/sheet/check.html" <<'HTML'
<!DOCTYPE html><html><body><iframe id="sheet" src="index.html" width="1200" height="900"></iframe>
<script>
const sheet = document.getElementById('sheet');
sheet.onload = () => {
  const page = sheet.contentDocument;
  const images = [...page.images];
  const lazy = images.filter(i => i.getAttribute('loading') === 'lazy').length;
  const wide = page.documentElement.scrollWidth > sheet.clientWidth ? ' too wide' : '';
  images.forEach(i => { i.loading = 'eager'; });
  const report = () => {
    if (!images.every(i => i.complete)) return setTimeout(report, 50);
    const broken = images.filter(i => i.naturalWidth === 0).map(i => i.getAttribute('src'));
    document.body.setAttribute('data-result',
        'images ' + images.length + ' lazy ' + lazy + wide + ' broken ' + broken.length + ' ' +
        broken.join(' '));
  };
  report();
};
</script></body></html>
HTML
flags=(--headless --no-sandbox --disable-gpu --allow-file-access-from-files --user-data-dir="$work/profile")
result=$("$browser" "${flags[@]}" --virtual-time-budget=5000 --dump-dom "file://$work/sheet/check.html" \
  2>/dev/null | grep -o 'data-result="[^"]*"' || true)
echo "$result"
expected=$(find "$work/sheet" -name '*.BMP' | wc -l)
[ "$result" = "data-result=\"images $expected lazy $expected broken 0 \"" ] ||
  { echo "expected $expected images, all lazy, none broken, the page no wider than its window" >&2; exit 1; }

mkdir -p "$artefacts"
"$browser" "${flags[@]}" --screenshot="$artefacts/contact-sheet.png" --window-size=1200,900 \
  "file://$work/sheet/index.html" >/dev/null 2>&1
[ -s "$artefacts/contact-sheet.png" ] || { echo "no screenshot" >&2; exit 1; }
echo "screenshot: $artefacts/contact-sheet.png"
