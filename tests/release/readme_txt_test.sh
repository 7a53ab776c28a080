#!/usr/bin/env bash
# README.txt as the Windows package's configure makes it from README.md
# (cmake/plain-text-guide.cmake), checked by readme_txt_check.py; then what
# the conversion must refuse, each a small README of its own: a link to a
# file the zip does not hold, an anchor naming no heading of the reference,
# a part left open.
# Usage: readme_txt_test.sh SOURCE-FOLDER PYTHON
set -euo pipefail
source=$1
python=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

convert() {  # MARKDOWN OUTPUT: runs the conversion, its messages in $scratch/said
  cmake -DMARKDOWN="$1" -DREFERENCE="$source/docs/reference.md" -DOUTPUT="$2" \
    -P "$source/cmake/plain-text-guide.cmake" >"$scratch/said" 2>&1
}

if convert "$source/README.md" "$scratch/README.txt"; then
  "$python" "$source/tests/release/readme_txt_check.py" "$source/README.md" \
    "$source/docs/reference.md" "$scratch/README.txt" || fail "README.txt of README.md"
else
  fail "README.md does not convert: $(cat "$scratch/said")"
fi

# Each case: what, the README's lines, what the refusal must say.
cases=(
  "a link out of the zip|Tests: [development](docs/development.md).|links to docs/development.md, which the zip does not hold"
  "an anchor naming no heading|[more](docs/reference.md#no-such-part)|names no heading there"
  "a part left open|Some words.|is not closed"
)
for c in "${cases[@]}"; do
  IFS="|" read -r what body expected <<<"$c"
  {
    echo "<!-- README.txt: from here -->"
    echo "$body"
    [ "$what" = "a part left open" ] || echo "<!-- README.txt: to here -->"
  } >"$scratch/case.md"
  if convert "$scratch/case.md" "$scratch/case.txt"; then
    fail "$what: converted"
  elif ! tr -s ' \n' '  ' <"$scratch/said" | grep -qF -- "$expected"; then
    fail "$what: said $(cat "$scratch/said")"
  fi
done

echo "README.txt: $failures failures"
[ "$failures" -eq 0 ]
