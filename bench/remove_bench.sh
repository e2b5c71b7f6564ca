#!/bin/bash
# SPDX-License-Identifier: MIT
# Removing the shared 20,000-file tree against rm -rf (and measuring it
# against du -s), in one run. usage: bench/remove_bench.sh [BUILD_DIR] [RUNS]
# BUILD_DIR defaults to the default preset's build/. The archive is made once
# under $REMOVE_BENCH_WORK (default /tmp/recomp-remove-bench-input) by the
# shared generator in ../shared/bench-inputs beside the repository (or in
# $BENCH_INPUTS).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${1:-$here/../build}")
inputs=$(realpath "${BENCH_INPUTS:-$here/../../shared/bench-inputs}")
runs=${2:-7}
work=${REMOVE_BENCH_WORK:-/tmp/recomp-remove-bench-input}
source "$here/shared_zip.sh"
shared_zip "$work" "$inputs"
zip=$work/bench.zip
ninja -C "$build" remove_bench >/dev/null
"$build/bench/remove_bench" "$zip" "$runs"
