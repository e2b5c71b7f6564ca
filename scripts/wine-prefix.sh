#!/bin/bash
# SPDX-License-Identifier: MIT
# Makes a fresh Wine prefix in the given (empty or missing) folder for the
# Windows tests: Wine's own set-up, then no crash dialog that would wait for
# a click. Every Wine program runs under timeout with its output in files:
# a pipe from Wine can hang after the program ends.
# Usage: WINEPREFIX=DIR scripts/wine-prefix.sh
set -euo pipefail
: "${WINEPREFIX:?set WINEPREFIX to the folder for the new prefix}"
export WINEPREFIX WINEDEBUG=-all
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
mkdir -p "$WINEPREFIX"
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

run() {
  if ! timeout --kill-after=10 300 "$wine" "$@" >"$logs/out" 2>"$logs/err" </dev/null; then
    echo "wine $*: failed" >&2
    cat "$logs/out" "$logs/err" >&2
    return 1
  fi
}
run wineboot --init
run reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f
# Let the set-up's session end: the next program starts one of its own, on
# the display it is given.
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
timeout --kill-after=10 120 "$wineserver" -w
