#!/bin/bash
# SPDX-License-Identifier: MIT
# The window's costs, ours beside another commit's (by default the one before
# ours) and, on Linux, beside a minimal SDL2 window (bench/sdl_window_peer.c):
# start to first frame (with a saved state in ASCII and one in CJK) with the
# memory then, and the CPU of an untouched window on each screen, under Xvfb,
# and with --wine the same of the Windows build under Wine.
# The other commit's files are exported (git archive) into a folder of their
# own under $UI_BENCH_WORK (default /tmp/recomp-ui-bench) and built there,
# kept for the next run.
# usage: bench/ui_window_bench.sh [--wine] [REV]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
wine=false
[ "${1:-}" = "--wine" ] && { wine=true; shift; }
rev=$(git -C "$root" rev-parse --short "${1:-HEAD~1}")
work=${UI_BENCH_WORK:-/tmp/recomp-ui-bench}
base=$work/$rev

if [ ! -d "$base" ]; then
  mkdir -p "$base.part"
  git -C "$root" archive "$rev" | tar -x -C "$base.part"
  mv "$base.part" "$base"
fi
build() {  # build SOURCE PRESET BINARY_DIR TARGET...
  local src=$1 preset=$2 dir=$3
  shift 3
  (cd "$src" && cmake --preset "$preset" >/dev/null)
  ninja -C "$src/$dir" -j2 "$@" >/dev/null
}
build "$base" default build tests/e2e/recomp-installer-e2e
build "$root" default build tests/e2e/recomp-installer-e2e bench/first_frame_shim.so bench/sdl_window_peer
RECOMP_COMMIT=$(sed -n 's/^RECOMP_COMMIT:STRING=//p' "$root/build/CMakeCache.txt")
export RECOMP_COMMIT

ours=$(git -C "$root" rev-parse --short HEAD)
if git -C "$root" diff --quiet HEAD; then label=$ours; else label="$ours+changes"; fi
bench=(python3 "$here/ui_window_bench.py")
if ! $wine; then
  peer=(--peer "$root/build/bench/sdl_window_peer")
  "${bench[@]}" first-frame "${peer[@]}" --shim "$root/build/bench/first_frame_shim.so" --languages en,ja \
    "$rev=$base/build/tests/e2e/recomp-installer-e2e" "$label=$root/build/tests/e2e/recomp-installer-e2e"
  echo
  "${bench[@]}" idle "${peer[@]}" "$rev=$base/build/tests/e2e/recomp-installer-e2e" \
    "$label=$root/build/tests/e2e/recomp-installer-e2e"
  exit
fi

build "$base" windows build-windows tests/windows/recomp-installer-e2e.exe
build "$root" windows build-windows tests/windows/recomp-installer-e2e.exe
WINEPREFIX=$(mktemp -d /tmp/recomp-ui-bench-wine.XXXXXX)
export WINEPREFIX WINEDEBUG=-all
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
trap 'timeout 30 "$wineserver" -k >/dev/null 2>&1 || true; rm -rf "$WINEPREFIX"' EXIT
"$root/scripts/wine-prefix.sh"
"${bench[@]}" first-frame --wine --shim "$root/build/bench/first_frame_shim.so" --languages en,ja \
  "$rev=$base/build-windows/tests/windows/recomp-installer-e2e.exe" \
  "$label=$root/build-windows/tests/windows/recomp-installer-e2e.exe"
echo
"${bench[@]}" idle --wine "$rev=$base/build-windows/tests/windows/recomp-installer-e2e.exe" \
  "$label=$root/build-windows/tests/windows/recomp-installer-e2e.exe"
