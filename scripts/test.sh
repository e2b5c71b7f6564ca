#!/bin/bash
# Installs what is missing, builds, and runs every test with CTest.
# --linux-only skips the Windows build and its run under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
linux_only=false
[ "${1:-}" = "--linux-only" ] && linux_only=true

./scripts/setup.sh default
# No message box may wait for a click while the tests run.
unset DISPLAY WAYLAND_DISPLAY
ctest --preset default -j "$(nproc 2>/dev/null || echo 2)"
