#!/bin/bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds, and runs every test: the Linux suite with
# CTest, the same suite under AddressSanitizer with UBSan and under
# ThreadSanitizer, the clang build (the thread-safety analysis), a short run
# of every fuzz target, then the Windows build under Wine in a fresh prefix,
# and the release (scripts/release-check.sh).
# --linux-only skips the Windows build, its run under Wine and the release.
set -euo pipefail
cd "$(dirname "$0")/.."
# The tools the build and the tests run (python3, unzip, zip, curl, ...) are
# the Debian packages' that setup.sh installs, even where another copy comes
# first on the caller's PATH.
export PATH="/usr/sbin:/usr/bin:/sbin:/bin:$PATH"
linux_only=false
[ "${1:-}" = "--linux-only" ] && linux_only=true
jobs=$(nproc 2>/dev/null || echo 2)

# No message box may wait for a click while the tests run.
unset DISPLAY WAYLAND_DISPLAY
status=0
times=()
stage_start=0
begin() { stage_start=$(date +%s); echo "=== $1" >&2; }
end() { times+=("$1: $(($(date +%s) - stage_start)) s"); }

begin "default"
./scripts/setup.sh default
ctest --preset default -j "$jobs" || status=$?
end "default build and tests"

# The six screenshots in every language (scripts/shots.sh), to look at:
# build/shots/<language>/. English's are docs/screen-N.png.
begin "shots"
scripts/shots.sh build/recomp-installer build/shots || status=$?
end "screenshots in every language"

# The sanitizer presets set their options (halt on the first report) in
# CMakePresets.json.
begin "asan"
./scripts/setup.sh asan
ctest --preset asan -j "$jobs" || status=$?
end "asan build and tests"

begin "tsan"
./scripts/setup.sh tsan
# ThreadSanitizer needs a memory layout that more address randomisation
# (vm.mmap_rnd_bits above 28) breaks: the run goes without randomisation
# where setarch can turn it off (this machine's kernel works either way).
norandom=()
setarch "$(uname -m)" -R true 2>/dev/null && norandom=(setarch "$(uname -m)" -R)
"${norandom[@]}" ctest --preset tsan -j "$jobs" || status=$?
end "tsan build and tests"

begin "clang"
./scripts/setup.sh clang
end "clang build (thread-safety analysis)"

begin "fuzz"
FUZZ_JOBS=$jobs fuzz/run.sh 20 || status=$?
end "fuzz build and 20 s per target"

if ! $linux_only; then
  # The Windows stage. Its program checks run their own Xvfb display.
  begin "windows"
  ./scripts/setup.sh --windows windows
  WINEPREFIX=$(mktemp -d /tmp/recomp-wine-prefix.XXXXXX)
  export WINEPREFIX WINEDEBUG=-all
  wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
  # Only this prefix's processes end here: each prefix has its own server.
  trap 'timeout 30 "$wineserver" -k >/dev/null 2>&1 || true; rm -rf "$WINEPREFIX"' EXIT
  ./scripts/wine-prefix.sh
  echo "Windows build and Wine prefix: $(($(date +%s) - stage_start)) s"
  # One Wine program at a time: each start of Wine is heavy, and the time-limit
  # tests need the time they ask for.
  ctest --preset windows || status=$?
  end "windows build and tests under Wine"

  # The release: built twice from two clones and compared, then each
  # artifact unpacked or installed and started (the .exe in this prefix).
  begin "release"
  ./scripts/release-check.sh || status=$?
  end "release built twice, compared and checked"
fi

echo "Stage times:"
printf '  %s\n' "${times[@]}"
exit $status
