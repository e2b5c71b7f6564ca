#!/bin/bash
# SPDX-License-Identifier: MIT
# What making a build durable costs at its end, on the shared 20,000-file
# archive: bench/durable_bench.cpp on Linux, and under Wine when a Windows
# build is given. usage: bench/durable_bench.sh [BUILD_DIR] [RUNS] [WINDOWS_BUILD_DIR]
# The archive is made once under $DL_BENCH_WORK (default /tmp/recomp-dl-bench),
# as bench/downloads_bench.sh makes it. Under Wine, WINEPREFIX must name a
# prefix made by scripts/wine-prefix.sh. BENCH_INPUTS names the shared
# generators when they are not in ../shared/bench-inputs beside the repository.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${1:-$here/../build}")
runs=${2:-3}
windows=${3:-}
inputs=$(realpath "${BENCH_INPUTS:-$here/../../shared/bench-inputs}")
work=${DL_BENCH_WORK:-/tmp/recomp-dl-bench}
source "$here/shared_zip.sh"
shared_zip "$work" "$inputs"
zip=$work/bench.zip
ninja -C "$build" durable_bench >/dev/null
"$build/bench/durable_bench" "$zip" "$runs"
if [ -n "$windows" ]; then
  ninja -C "$windows" durable_bench >/dev/null
  wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
  WINEDEBUG=-all timeout 1800 "$wine" "$(realpath "$windows")/bench/durable_bench.exe" "Z:$zip" "$runs" </dev/null
fi
