#!/bin/bash
# SPDX-License-Identifier: MIT
# Runs one Windows program under Wine for CTest (the windows preset's
# CMAKE_CROSSCOMPILING_EMULATOR). scripts/test.sh prepares WINEPREFIX.
# Output goes through files: a pipe from Wine can hang after the program ends.
set -u
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
export WINEDEBUG=${WINEDEBUG:--all}
out=$(mktemp) err=$(mktemp)
timeout --kill-after=10 "${WINE_TIMEOUT:-600}" "$wine" "$@" >"$out" 2>"$err" </dev/null
rc=$?
cat "$out"
cat "$err" >&2
rm -f "$out" "$err"
exit $rc
