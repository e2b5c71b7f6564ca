#!/bin/bash
# The downloads benchmarks in one command: extraction of the shared
# 20,000-file archive against Info-ZIP and bsdtar, and a 500 MiB download
# against curl. usage: bench/downloads_bench.sh [BUILD_DIR] [RUNS]
# The archive is made once under $DL_BENCH_WORK (default /tmp/recomp-dl-bench).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${1:-$here/../build-dl}")
runs=${2:-5}
work=${DL_BENCH_WORK:-/tmp/recomp-dl-bench}
zip=$work/bench.zip
mkdir -p "$work"
if [ ! -s "$zip" ]; then
  bash /work/shared/bench-inputs/make_zip.sh "$work/tree" "$zip.part" >/dev/null
  mv "$zip.part" "$zip"
  rm -rf "$work/tree"
fi
ninja -C "$build" downloads_unzip_bench downloads_fetch_bench >/dev/null
"$build/bench/downloads_unzip_bench" "$zip" "$runs"
"$build/bench/downloads_fetch_bench" 500 "$runs"
