#!/usr/bin/env bash
# Installs the pinned Kaitai Struct compiler and runtime (formats/package-lock.json)
# into MODULES, makes the quick bench corpus when it is missing, and runs
# cmp_ksy_test.js. Without node and npm it is skipped (77), except in CI.
# Usage: cmp_ksy_test.sh MODULES CMP-PACK SOURCE-ROOT CORPUS-MAKER CORPUS WORK
set -euo pipefail
modules=$1 cmp_pack=$2 root=$3 corpus_maker=$4 corpus=$5 work=$6
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "node and npm are needed to compile and run formats/cmp.ksy"
  [ -n "${CI:-}" ] && exit 1
  exit 77
fi
# Node trusts its own list of authorities; a machine whose network presents
# one of its own adds it to the system's list, which is given to node too.
if [ -z "${NODE_EXTRA_CA_CERTS:-}" ] && [ -f /etc/ssl/certs/ca-certificates.crt ]; then
  export NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt
fi
mkdir -p "$modules"
if ! cmp -s "$root/formats/package-lock.json" "$modules/package-lock.json" ||
  [ ! -d "$modules/node_modules/kaitai-struct-compiler" ]; then
  cp "$root/formats/package.json" "$root/formats/package-lock.json" "$modules/"
  (cd "$modules" && npm ci --no-audit --no-fund --loglevel=error)
fi
if [ ! -f "$corpus/manifest" ]; then
  rm -rf "$corpus" "$corpus.tmp"
  "$corpus_maker" "$corpus.tmp" --quick
  mv "$corpus.tmp" "$corpus"
fi
exec node "$root/tests/formats/cmp_ksy_test.js" "$modules" "$cmp_pack" "$root" "$corpus" "$work"
