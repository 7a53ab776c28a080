#!/usr/bin/env bash
# The Windows build's file-open dialog for real, under Wine on a virtual X
# display driven by xdotool: typing an archive's name processes it; Escape
# ends the run with status 1 and nothing on standard output.
# Usage: wine_dialog_test.sh CMP2BMP.EXE CMP-PACK
set -euo pipefail
exe=$1 pack=$2
work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The display the test run shares (all Wine programs of one prefix need the
# same one), or one of its own.
if [ -z "${DISPLAY:-}" ]; then
  export DISPLAY=":$((200 + RANDOM % 600))"
  Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
fi
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
xdotool getdisplaygeometry >/dev/null

failures=0
check() {  # WHAT CONDITION...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

# Runs the tool with no argument in a folder holding CM01.CMP, answers its
# dialog with the given keys, and leaves output and status in the folder.
# LANG, when given, chooses the locale (and Wine the ANSI code page) of the run.
run_dialog() {  # FOLDER KEY-ACTION...
  local folder=$1
  shift
  mkdir -p "$folder"
  cp "$exe" "$folder/cmp2bmp.exe"
  "$pack" --sample "$folder/CM01.CMP"
  (
    cd "$folder"
    status=0
    timeout 60 wine cmp2bmp.exe </dev/null >out.txt 2>/dev/null || status=$?
    echo "$status" >status.txt
  ) &
  local runner=$!
  # A search can meet a window that goes as it looks (an earlier run's, or one
  # Wine makes for a moment), which X refuses: it is tried again.
  local window= try
  for try in 1 2 3 4 5; do
    window=$(timeout 60 xdotool search --sync --onlyvisible --name '^(Open|開く)$' 2>/dev/null |
      head -n 1) || true
    [ -n "$window" ] && xdotool windowfocus --sync "$window" 2>/dev/null && break
    sleep 0.5
  done
  "$@"
  wait "$runner"
}

type_name() { xdotool type --delay 50 CM01 && xdotool key Return; }
press_escape() { xdotool key Escape; }

run_dialog "$work/chosen" type_name
check "the chosen archive ends with status 0" [ "$(cat "$work/chosen/status.txt")" = 0 ]
windows_folder="Z:${work//\//\\}\\chosen"
check "its path line is the chosen folder's CM01.CMP" \
  [ "$(head -n 1 "$work/chosen/out.txt" | tr -d '\r')" = "$windows_folder\\CM01.CMP" ]
check "its closing line is printed" grep -q 'completed!' "$work/chosen/out.txt"
check "its pictures are written" [ -f "$work/chosen/CM010000.BMP" ]

# A folder whose name code page 932 cannot hold: the dialog's choice comes
# back whole, é and all, and the archive in it is found.
LANG=ja_JP.UTF-8 run_dialog "$work/José" type_name
check "a folder beyond the code page: status 0" [ "$(cat "$work/José/status.txt")" = 0 ]
check "a folder beyond the code page: its pictures are written" [ -f "$work/José/CM010000.BMP" ]

run_dialog "$work/cancelled" press_escape
check "a cancelled dialog ends with status 1" [ "$(cat "$work/cancelled/status.txt")" = 1 ]
check "a cancelled dialog prints nothing" [ ! -s "$work/cancelled/out.txt" ]
check "a cancelled dialog writes no picture" [ ! -e "$work/cancelled/CM010000.BMP" ]

[ "$failures" = 0 ]
