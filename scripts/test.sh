#!/bin/bash
# Installs what is missing, builds, and runs every test with CTest: the Linux
# build first, then the Windows build (mingw-w64) under Wine in a fresh prefix.
# --linux-only skips the Windows build and its run under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
linux_only=false
[ "${1:-}" = "--linux-only" ] && linux_only=true

./scripts/setup.sh default
# No message box may wait for a click while the tests run.
unset DISPLAY WAYLAND_DISPLAY
status=0
ctest --preset default -j "$(nproc 2>/dev/null || echo 2)" || status=$?
$linux_only && exit $status

# The Windows stage. Its program checks run their own Xvfb display.
started=$(date +%s)
./scripts/setup.sh --windows windows
WINEPREFIX=$(mktemp -d /tmp/recomp-wine-prefix.XXXXXX)
export WINEPREFIX WINEDEBUG=-all
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
# Only this prefix's processes end here: each prefix has its own server.
trap 'timeout 30 "$wineserver" -k >/dev/null 2>&1 || true; rm -rf "$WINEPREFIX"' EXIT
./scripts/wine-prefix.sh
echo "Windows build and Wine prefix: $(($(date +%s) - started)) s"
# One Wine program at a time: each start of Wine is heavy, and the time-limit
# tests need the time they ask for.
ctest --preset windows || status=$?
exit $status
