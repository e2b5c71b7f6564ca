#!/bin/bash
# SPDX-License-Identifier: MIT
# The downloads benchmarks in one command: extraction of the shared
# 20,000-file archive against Info-ZIP and bsdtar, and a 500 MiB download
# against curl. usage: bench/downloads_bench.sh [BUILD_DIR] [RUNS]
# BUILD_DIR defaults to the default preset's build/. The archive is made once
# under $DL_BENCH_WORK (default /tmp/recomp-dl-bench) by the shared generator
# in ../shared/bench-inputs beside the repository.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${1:-$here/../build}")
inputs=$(realpath "$here/../../shared/bench-inputs")
runs=${2:-5}
work=${DL_BENCH_WORK:-/tmp/recomp-dl-bench}
zip=$work/bench.zip
mkdir -p "$work"
if [ ! -s "$zip" ]; then
  bash "$inputs/make_zip.sh" "$work/tree" "$zip.part" >/dev/null
  mv "$zip.part" "$zip"
  rm -rf "$work/tree"
fi
ninja -C "$build" downloads_extract_bench slow_close_shim downloads_fetch_bench >/dev/null
"$build/bench/downloads_extract_bench" "$zip" "$runs"
LD_PRELOAD="$build/bench/slow_close_shim.so" "$build/bench/downloads_extract_bench" --slow-close "$zip" "$runs"
"$build/bench/downloads_fetch_bench" 500 "$runs"
