#!/usr/bin/env bash
# The release packages that scripts/release made, as a user gets them:
#  - each holds exactly the expected files;
#  - the zip, unpacked into a fresh folder of a fresh Wine prefix, runs the
#    translator's workflow from its own files alone; its README.txt, the
#    README's parts for Windows users as plain text, REFERENCE.txt and
#    LICENSE.txt have CR LF lines;
#  - the tarball's executables, unpacked into a temporary folder, run the
#    same workflow natively and need no library beyond the C library.
#  - with the Linux build folder given, `cmake --install` into a prefix puts
#    there what the tarball holds.
# Usage: release_test.sh PACKAGE-FOLDER VERSION [LINUX-BUILD-FOLDER]
set -euo pipefail
packages=$1
version=$2
linux_build=${3:-}
zip="$packages/cmp2bmp-$version-win32.zip"
tarball="$packages/cmp2bmp-$version-linux-x86_64.tar.gz"
scratch=$(mktemp -d)
cleanup() {
  if [ -n "${WINEPREFIX:-}" ]; then wineserver -k 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

expect_listing() {  # WHAT ACTUAL EXPECTED
  if [ "$2" != "$3" ]; then
    fail "$1 holds"
    diff <(echo "$3") <(echo "$2") | sed 's/^/    /'
  fi
}

top="cmp2bmp-$version-win32"
expect_listing "$zip" "$(unzip -Z1 "$zip" | sort)" \
  "$(printf '%s\n' "$top/LICENSE.txt" "$top/README.txt" "$top/REFERENCE.txt" "$top/cmp-pack.exe" \
    "$top/cmp2bmp.exe")"
top="cmp2bmp-$version-linux-x86_64"
expect_listing "$tarball" "$(tar tzf "$tarball" | grep -v '/$' | sort)" "$(printf '%s\n' \
  "$top/bin/cmp-pack" "$top/bin/cmp2bmp" "$top/share/doc/cmp2bmp/LICENSE" \
  "$top/share/doc/cmp2bmp/README.md" "$top/share/doc/cmp2bmp/reference.md" \
  "$top/share/man/man1/cmp-pack.1" \
  "$top/share/man/man1/cmp2bmp.1")"

if [ -n "$linux_build" ]; then
  cmake --install "$linux_build" --prefix "$scratch/prefix" >/dev/null
  expect_listing "cmake --install's prefix" "$(cd "$scratch/prefix" && find . -type f | sed 's|^\./||' | sort)" \
    "$(tar tzf "$tarball" | grep -v '/$' | sed "s|^$top/||" | sort)"
fi

# The workflow in FOLDER, with the tools run as RUN TOOL ARGS...: a sample
# archive, its pictures beside cmp2bmp, a work folder, one pixel edited, the
# archive put back, checked, and extracted again with the edit in it.
workflow() {  # WHAT FOLDER CMP2BMP CMP-PACK RUN...
  local what=$1 folder=$2 cmp2bmp=$3 cmp_pack=$4
  shift 4
  local run=("$@") said
  (
    cd "$folder"
    step() { # DESCRIPTION COMMAND...
      local description=$1
      shift
      "${run[@]}" "$@" >"$scratch/out" 2>&1 || { echo "FAILED: $what: $description:"; cat "$scratch/out"; exit 1; }
    }
    step "sample" "$cmp_pack" sample CM01.CMP
    step "cmp2bmp" "$cmp2bmp" CM01.CMP
    [ -f CM010000.BMP ] || { echo "FAILED: $what: no CM010000.BMP beside cmp2bmp"; exit 1; }
    step "unpack" "$cmp_pack" unpack CM01.CMP work
    cmp -s CM010000.BMP work/CM010000.BMP || { echo "FAILED: $what: unpack and cmp2bmp differ"; exit 1; }
    # A pixel of the plain picture takes another palette index.
    python3 -c 'import sys
f = open(sys.argv[1], "r+b"); f.seek(1078); b = f.read(1); f.seek(1078); f.write(bytes([b[0] ^ 1]))' \
      work/CM010000.BMP
    step "repack" "$cmp_pack" repack work CM01-new.CMP
    step "verify" "$cmp_pack" verify work CM01-new.CMP
    grep -q "verify: all agree" "$scratch/out" || { echo "FAILED: $what: verify says"; cat "$scratch/out"; exit 1; }
    cp work/CM010000.BMP edited.BMP
    step "cmp2bmp of the new archive" "$cmp2bmp" CM01-new.CMP
    cmp -s CM010000.BMP edited.BMP || { echo "FAILED: $what: the edit is not in the new archive"; exit 1; }
    step "extract" "$cmp_pack" extract -q --png -o pictures CM01-new.CMP
    [ -f pictures/CM010000.PNG ] || { echo "FAILED: $what: extract --png wrote no CM010000.PNG"; exit 1; }
  ) || failures=$((failures + 1))
}

# Windows: a fresh prefix, a fresh folder, the zip's files alone.
export WINEPREFIX="$scratch/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot -i >/dev/null 2>&1
mkdir "$scratch/windows"
unzip -q "$zip" -d "$scratch/windows"
windows="$scratch/windows/cmp2bmp-$version-win32"
for text in README.txt REFERENCE.txt LICENSE.txt; do
  if grep -q $'[^\r]$' "$windows/$text" || grep -q $'^$' "$windows/$text"; then
    fail "$text has lines without CR LF"
  fi
done
# README.txt says what the tarball's README.md says in the parts marked for
# it, as plain text, and points only at sections the zip's REFERENCE.txt has.
doc="cmp2bmp-$version-linux-x86_64/share/doc/cmp2bmp"
tar xzf "$tarball" -C "$scratch" "$doc/README.md" "$doc/reference.md"
python3 "$(dirname "$0")/readme_txt_check.py" "$scratch/$doc/README.md" "$windows/REFERENCE.txt" \
  "$windows/README.txt" || fail "README.txt is not README.md's parts for it"
cmp -s <(tail -c +4 "$windows/REFERENCE.txt" | tr -d '\r') "$scratch/$doc/reference.md" ||
  fail "REFERENCE.txt is not the tarball's reference.md"
workflow "the zip under Wine" "$windows" ./cmp2bmp.exe ./cmp-pack.exe wine
# Again in a Japanese locale (ANSI code page 932), from a folder of a Japanese name.
mkdir "$scratch/作業 フォルダ"
unzip -q "$zip" -d "$scratch/作業 フォルダ"
japanese="$scratch/作業 フォルダ/cmp2bmp-$version-win32"
workflow "the zip under Wine in a Japanese locale" "$japanese" ./cmp2bmp.exe ./cmp-pack.exe \
  env LANG=ja_JP.UTF-8 wine
version_line=$(wine "$windows/cmp-pack.exe" --version | tr -d '\r')
[ "$version_line" = "cmp-pack $version" ] || fail "cmp-pack.exe --version says $version_line"

# Linux: the tarball's executables from a temporary folder.
mkdir "$scratch/linux"
tar xzf "$tarball" -C "$scratch/linux"
linux="$scratch/linux/cmp2bmp-$version-linux-x86_64"
workflow "the tarball" "$linux/bin" ./cmp2bmp ./cmp-pack env
for program in cmp2bmp cmp-pack; do
  others=$(readelf -d "$linux/bin/$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' |
    grep -vxE 'libc\.so\.6|libm\.so\.6|ld-linux-x86-64\.so\.2' || true)
  [ -z "$others" ] || fail "$program needs $others"
done
# Installed in a folder the user cannot write, cmp2bmp says so at its first
# picture and ends with status 1; cmp-pack extract writes where it is told.
if command -v setpriv >/dev/null && [ "$(id -u)" -eq 0 ]; then
  chmod 755 "$scratch" "$scratch/linux" "$linux"
  chmod -R a+rX,a-w "$linux"
  mkdir -m 777 "$scratch/user"
  "$linux/bin/cmp-pack" sample "$scratch/user/CM01.CMP"
  as_user() { (cd "$scratch/user" && setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"); }
  status=0
  as_user "$linux/bin/cmp2bmp" CM01.CMP >"$scratch/out" 2>"$scratch/err" || status=$?
  expected_out=$(printf 'CM01.CMP\n  6\rfile create errror.[%s]' "$linux/bin/CM010000.BMP")
  expected_err="cmp2bmp: $linux/bin/CM010000.BMP: Permission denied"
  if [ "$status" -ne 1 ] || [ "$(cat "$scratch/out")" != "$expected_out" ] ||
    [ "$(cat "$scratch/err")" != "$expected_err" ]; then
    fail "cmp2bmp in a folder the user cannot write: status $status, said $(cat "$scratch/out" "$scratch/err")"
  fi
  as_user "$linux/bin/cmp-pack" extract -q -o pictures CM01.CMP ||
    fail "cmp-pack extract from the read-only installation"
  [ -f "$scratch/user/pictures/CM010000.BMP" ] || fail "cmp-pack extract wrote no CM010000.BMP"
  chmod -R u+w "$linux"
else
  echo "NOT TESTED: an installation the user cannot write (needs root and setpriv)"
fi

# Every command and option the tools' --help names is in their man page.
for program in cmp2bmp cmp-pack; do
  page=$(MANWIDTH=200 groff -man -Tascii -P-cbou "$linux/share/man/man1/$program.1" 2>/dev/null)
  words=$("$linux/bin/$program" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u)
  if [ "$program" = cmp-pack ]; then
    words+=$'\n'$("$linux/bin/$program" --help | sed -n 's/^\([a-z][a-z]*\)$/\1/p')
  fi
  for word in $words; do
    grep -qF -- "$word" <<<"$page" || fail "$program.1 does not mention $word"
  done
done
for page in cmp2bmp cmp-pack; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 groff -man -Tutf8 -ww -z "$linux/share/man/man1/$page.1" 2>&1)
  [ -z "$warnings" ] || fail "$page.1: $warnings"
done

echo "release packages: $failures failures"
[ "$failures" -eq 0 ]
