#!/bin/bash
# SPDX-License-Identifier: MIT
# Checks that each Windows program given imports eagerly only DLLs on
# Windows' KnownDLLs list (tests/windows/known_dlls.txt), which the loader
# takes from the system folder whatever lies beside the program; any other
# system DLL is delay-loaded and comes from the system folder alone
# (cmake/delayload.cmake, base::limitDllSearch). Prints each import list.
# Usage: scripts/check-imports.sh PROGRAM.exe...
set -euo pipefail
known=$(dirname "$0")/../tests/windows/known_dlls.txt
objdump=$(command -v x86_64-w64-mingw32-objdump || true)
[ -n "$objdump" ] || { echo "check-imports: x86_64-w64-mingw32-objdump is needed" >&2; exit 1; }
[ $# -gt 0 ] || { echo "usage: $0 PROGRAM.exe..." >&2; exit 2; }
status=0
for exe in "$@"; do
  dlls=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
  if [ -z "$dlls" ]; then
    echo "check-imports: $exe: no import table" >&2
    status=1
    continue
  fi
  echo "$(basename "$exe") imports:" $dlls
  for dll in $dlls; do
    if ! grep -v '^#' "$known" | grep -qixF -- "$dll"; then
      echo "check-imports: $exe imports $dll, which is not a KnownDLL: delay-load it (cmake/delayload.cmake)" >&2
      status=1
    fi
  done
done
exit $status
