#!/usr/bin/env bash
# The Windows executable carries its manifest: it runs as the user who starts
# it, so that a write the user may not make fails instead of landing unseen in
# the VirtualStore. Usage: manifest_test.sh PROGRAM.EXE
set -euo pipefail
if ! strings -a "$1" | grep -F '<requestedExecutionLevel level="asInvoker"' >/dev/null; then
  echo "$1 has no manifest asking to run as the invoking user"
  exit 1
fi
