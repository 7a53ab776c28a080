#!/usr/bin/env bash
# index.html in headless Chromium: every picture loads, and a screenshot is kept.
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
"$pack" --sample "$work/CM01.CMP"
"$pack" unpack "$work/CM01.CMP" "$work/sheet"

# A page beside index.html that loads it in a frame and says which images failed.
cat >"$work/sheet/check.html" <<'HTML'
<!DOCTYPE html><html><body><iframe id="sheet" src="index.html" width="1200" height="900"></iframe>
<script>
const sheet = document.getElementById('sheet');
sheet.onload = () => {
  const images = [...sheet.contentDocument.images];
  const report = () => {
    if (!images.every(i => i.complete)) return setTimeout(report, 50);
    const broken = images.filter(i => i.naturalWidth === 0).map(i => i.getAttribute('src'));
    document.body.setAttribute('data-result',
        'images ' + images.length + ' broken ' + broken.length + ' ' + broken.join(' '));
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
[ "$result" = "data-result=\"images $expected broken 0 \"" ] || { echo "expected $expected images, none broken" >&2; exit 1; }

mkdir -p "$artefacts"
"$browser" "${flags[@]}" --screenshot="$artefacts/contact-sheet.png" --window-size=1200,900 \
  "file://$work/sheet/index.html" >/dev/null 2>&1
[ -s "$artefacts/contact-sheet.png" ] || { echo "no screenshot" >&2; exit 1; }
echo "screenshot: $artefacts/contact-sheet.png"
