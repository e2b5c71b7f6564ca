#!/bin/bash
# SPDX-License-Identifier: MIT
# The downloads benchmarks in one command: extraction of a 20,000-file
# archive against Info-ZIP and bsdtar, a 500 MiB download against curl, and
# the download and extraction of the archive against curl piped to bsdtar.
# usage: bench/downloads_bench.sh [BUILD_DIR] [RUNS]
# BUILD_DIR defaults to the default preset's build/. The archive is made once
# under $DL_BENCH_WORK (default /tmp/recomp-dl-bench): by the shared
# generator where one lies beside the repository ($BENCH_INPUTS, default
# ../shared/bench-inputs: the archive the peers' listed figures are of), else
# by bench/make_archive.py; DL_BENCH_ZIP names another archive instead.
# bench/downloads_bench.sh --wine [RUNS]: the extraction's Windows build
# (build-windows/) under Wine in a fresh prefix, removed after: fresh, and
# with a 1 ms close (the program's own wrapper of CloseHandle), each on the
# default workers against one; no peers.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
wine=false
if [ "${1:-}" = "--wine" ]; then
  wine=true
  shift
  set -- "$here/../build-windows" "$@"
fi
build=$(realpath "${1:-$here/../build}")
inputs=${BENCH_INPUTS:-$here/../../shared/bench-inputs}
runs=${2:-5}
work=${DL_BENCH_WORK:-/tmp/recomp-dl-bench}
mkdir -p "$work"
if [ -n "${DL_BENCH_ZIP:-}" ]; then
  zip=$(realpath "$DL_BENCH_ZIP")
elif [ -f "$inputs/make_zip.sh" ]; then
  source "$here/shared_zip.sh"
  shared_zip "$work" "$inputs"
  zip=$work/bench.zip
else
  zip=$work/own.zip
  if [ ! -s "$zip" ]; then
    python3 "$here/make_archive.py" "$zip.part"
    mv "$zip.part" "$zip"
  fi
fi
echo "archive: $zip"
if $wine; then
  ninja -C "$build" downloads_extract_bench >/dev/null
  WINEPREFIX=$(mktemp -d /tmp/recomp-bench-wine.XXXXXX)
  export WINEPREFIX WINEDEBUG=-all WINE_TIMEOUT=3600
  wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
  trap 'timeout 60 "$wineserver" -k >/dev/null 2>&1 || true; rm -rf "$WINEPREFIX"' EXIT
  "$here/../scripts/wine-prefix.sh"
  winzip="Z:${zip//\//\\}"
  "$here/../scripts/wine-run.sh" "$build/bench/downloads_extract_bench.exe" "$winzip" "$runs"
  "$here/../scripts/wine-run.sh" "$build/bench/downloads_extract_bench.exe" --slow-close "$winzip" "$runs"
  exit 0
fi
ninja -C "$build" downloads_extract_bench slow_close_shim downloads_fetch_bench >/dev/null
"$build/bench/downloads_extract_bench" "$zip" "$runs"
LD_PRELOAD="$build/bench/slow_close_shim.so" "$build/bench/downloads_extract_bench" --slow-close "$zip" "$runs"
"$build/bench/downloads_fetch_bench" 500 "$runs" "$zip"
