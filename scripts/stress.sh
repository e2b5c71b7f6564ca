#!/bin/bash
# SPDX-License-Identifier: MIT
# Faults on purpose, by hand: COUNT builds cancelled at random moments and
# COUNT builds closed at random moments, both in the program's own record
# (tests/stress/app_stress.cpp) and COUNT closes of the real program by
# SIGTERM (tests/stress/close_program.py). Each run is bounded in time; no
# process of a setup may be left. CI runs the same with a count of 5.
#   scripts/stress.sh [COUNT] [PRESET]     (100 and default unless given)
set -euo pipefail
cd "$(dirname "$0")/.."
# The tools the build and the tests run (python3, unzip, zip, curl, ...) are
# the Debian packages' that setup.sh installs, even where another copy comes
# first on the caller's PATH.
export PATH="/usr/sbin:/usr/bin:/sbin:/bin:$PATH"
count=${1:-100}
preset=${2:-default}
./scripts/setup.sh "$preset"
build=build
case "$preset" in default) ;; *) build=build-$preset ;; esac
unset DISPLAY WAYLAND_DISPLAY
status=0
started=$(date +%s)
# A run takes a second or two; these bounds only stop a hang.
STRESS_COUNT=$count timeout $((count * 20 + 60)) "$build/tests/stress/app_stress" || status=$?
echo "app_stress: $(($(date +%s) - started)) s"
started=$(date +%s)
INSTALLER_E2E=$PWD/$build/tests/e2e/recomp-installer-e2e RECOMP_COMMIT=$(sed -n 's/^RECOMP_COMMIT:STRING=//p' "$build/CMakeCache.txt") \
  timeout $((count * 25 + 60)) python3 tests/stress/close_program.py "$count" || status=$?
echo "close_program: $(($(date +%s) - started)) s"
exit $status
