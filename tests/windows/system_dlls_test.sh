#!/usr/bin/env bash
# The Windows executable runs on its own: it imports system DLLs only.
# Usage: system_dlls_test.sh PROGRAM.EXE
set -euo pipefail
imports=$(i686-w64-mingw32-objdump -p "$1" | sed -n 's/^\tDLL Name: //p')
echo "$imports"
others=$(echo "$imports" | grep -viE '^(kernel32|comdlg32|msvcrt|user32|advapi32)\.dll$' || true)
if [ -n "$others" ]; then
  echo "imports more than system DLLs: $others"
  exit 1
fi
